// @vitest-environment jsdom
// @vitest-environment-options {"url": "http://127.0.0.1:1314/print.html#/DetailedTag"}
import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest'
import { mount, createLocalVue } from '@vue/test-utils'
import ElementUI from 'element-ui'
import DetailedTag from './DetailedTag.vue'
import { tag1, tag2 } from '../../utils/tags.js'
import * as postek from '../../utils/postek'
import { print } from '../../api/t'
import { canvasMeasurer } from '../../utils/labelFit.js'
import { confirmPrint } from '../../utils/confirmPrint.js'
import { codeHistory } from '../../api/jobs.js'
import { undrawableCharacters } from '../../api/printer.js'

const setting = vi.hoisted(() => ({ base: 'https://asset.korvane.cn' }))
vi.mock('../../config', async (importOriginal) => ({ ...(await importOriginal()), get ASSET_BASE_URL () { return setting.base } }))
vi.mock('../../api/t', () => ({ print: vi.fn() }))
vi.mock('../../utils/confirmPrint.js', () => ({ confirmPrint: vi.fn() }))
// The print service's printer: 12 dots a millimetre, no word on characters (the maker's service).
vi.mock('../../api/printer.js', () => ({ printerDotsPerMm: vi.fn(async () => 12), undrawableCharacters: vi.fn(async () => null) }))
vi.mock('../../api/jobs.js', async (importOriginal) => ({ ...(await importOriginal()), codeHistory: vi.fn() }))
vi.mock('../../utils/labelFit.js', async (importOriginal) => ({ ...(await importOriginal()), canvasMeasurer: vi.fn(() => null) }))

const localVue = createLocalVue()
localVue.use(ElementUI)

const ImportExcelStub = { name: 'ImportExcel', render: (h) => h('span', { class: 'import-stub' }) }
const opened = []
const DataTagStub = { name: 'DataTag', render: (h) => h('div'), methods: { open: (rows) => opened.push(rows), close: () => {} } }

// Pages are destroyed after each test, so that none of them hears the next one's events.
const pages = []

// jsdom lays nothing out: the boxes of each layout as the window measures them.
const WINDOW_BOXES = {
  tag1: { name: [158, 40, 200, 26], text1: [158, 128, 200, 18], text2: [158, 148, 200, 18], img: [20, 40, 126, 126], text: [158, 80, 220, 19], img2: [310, 130, 65, 40] },
  tag2: { name: [160, 20, 200, 26], img: [20, 60, 125, 125], img2: [100, 20, 50, 30], text1: [160, 60, 220, 18], text2: [160, 86, 220, 18], text3: [160, 112, 220, 18], text4: [160, 138, 220, 18], text5: [160, 164, 220, 18] }
}

// Mounts the page, measuring as the window would, and lets its 1 ms load timer run.
async function mountPage () {
  const router = { push: vi.fn() }
  const wrapper = mount(DetailedTag, {
    localVue,
    attachTo: document.body,
    stubs: { ImportExcel: ImportExcelStub, DataTag: DataTagStub },
    mocks: { $router: router }
  })
  pages.push(wrapper)
  const layout = sessionStorage.getItem('DetailedTag') === JSON.stringify(tag2()) ? 'tag2' : 'tag1'
  vi.spyOn(wrapper.vm, 'getPackageInfo').mockImplementation(() => {
    for (const [id, [x, y, width, height]] of Object.entries(WINDOW_BOXES[layout])) {
      if (wrapper.vm.packageInfo[id]) Object.assign(wrapper.vm.packageInfo[id], { x, y, width, height })
    }
  })
  await vi.advanceTimersByTimeAsync(1)
  return { wrapper, router }
}

const rowButtons = (wrapper) => wrapper.findAll('.detailed-tag__header button').wrappers
  .filter((b) => ['数据预览', '测试一张', '打印'].includes(b.text()))
const textOf = (id) => document.getElementById(id).textContent

const sampleRow = () => ({
  '医院名称@:0': '岚朔科技集团', 'RFID@:1': 'B00000945400001369FFFFFF', '出厂编号：@:2': 'SE-M21203400090',
  '资产名称：@:3': '低速离心机', '规格型号：@:4': 'KDC-1044', '归属科室：@:5': '总务办', '启用日期：@:6': '2013-03-02'
})

// The dark modules of the canvas's QR picture: the box's side in dots (the picture's view box)
// and where the modules lie in it.
function drawnModules (src) {
  const svg = decodeURIComponent(src.slice(src.indexOf(',') + 1))
  const [, boxDots] = /viewBox="0 0 (\d+) \d+"/.exec(svg)
  const xs = []
  const ys = []
  for (const [, x, y, w] of svg.matchAll(/M(\d+) (\d+)h(\d+)v/g)) {
    xs.push(+x, +x + +w)
    ys.push(+y)
  }
  const step = Math.min(...[...svg.matchAll(/v(\d+)h/g)].map(([, v]) => +v))
  return { boxDots: +boxDots, left: Math.min(...xs), top: Math.min(...ys), side: Math.max(Math.max(...xs), Math.max(...ys) + step) - Math.min(...xs) }
}

// The commands of every job posted, one list per job.
const posted = () => print.mock.calls.map(([request]) => JSON.parse(request.printparams))
const messages = () => [...document.querySelectorAll('.el-message')].map((m) => m.textContent.trim())
const button = (wrapper, text) => wrapper.findAll('.detailed-tag__header button').wrappers.find((b) => b.text() === text)

beforeEach(() => {
  vi.useFakeTimers()
  print.mockReset()
  print.mockResolvedValue({ status: 200, bodyBytes: 1 })
  confirmPrint.mockReset()
  codeHistory.mockReset()
  codeHistory.mockResolvedValue(null)
  canvasMeasurer.mockImplementation(() => null)
  sessionStorage.clear()
  postek.clean()
  opened.length = 0
})
afterEach(() => {
  pages.splice(0).forEach((page) => page.destroy())
  vi.useRealTimers()
  document.body.innerHTML = ''
})

describe('DetailedTag', () => {
  it('builds the canvas 1 ms after creation, in template order, with styles and texts', async () => {
    sessionStorage.setItem('DetailedTag', JSON.stringify(tag2()))
    const wrapper = mount(DetailedTag, { localVue, attachTo: document.body, stubs: { ImportExcel: ImportExcelStub, DataTag: DataTagStub } })
    pages.push(wrapper)
    expect(document.getElementById('tag').children).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    const children = [...document.getElementById('tag').children]
    expect(children.map((c) => c.id)).toEqual(['name', 'img', 'img2', 'text1', 'text2', 'text3', 'text4', 'text5'])
    expect(children.map((c) => c.tagName)).toEqual(['SPAN', 'IMG', 'IMG', 'SPAN', 'SPAN', 'SPAN', 'SPAN', 'SPAN'])
    expect(textOf('text1')).toBe('动态值1：Excel第3列数据')
    expect(textOf('img')).toBe('')
    const name = document.getElementById('name')
    expect(name.style.transform.replace(/\s/g, '')).toBe('translate3d(160px,20px,1px)')
    expect(name.style.width).toBe('200px')
    expect(document.getElementById('img').draggable).toBe(false)
    expect(wrapper.vm.package).toEqual(children.map((c) => c.id))
    expect(rowButtons(wrapper).every((b) => b.attributes('disabled') === 'disabled')).toBe(true)
  })

  it('draws the canvas as the 65 × 35 mm label at 6 px a millimetre', async () => {
    sessionStorage.setItem('DetailedTag', JSON.stringify(tag1()))
    await mountPage()
    const canvas = document.getElementById('tag')
    expect([canvas.style.width, canvas.style.height]).toEqual(['390px', '210px'])
  })

  it('an import shows the first row; dynamic titles, label prefixes, blanks for missing columns', async () => {
    sessionStorage.setItem('DetailedTag', JSON.stringify(tag2()))
    const { wrapper } = await mountPage()
    wrapper.findComponent(ImportExcelStub).vm.$emit('getResult', [sampleRow(), { ...sampleRow(), '医院名称@:0': 'second' }])
    await wrapper.vm.$nextTick()
    expect(textOf('name')).toBe('岚朔科技集团')
    expect(textOf('text1')).toBe('出厂编号：SE-M21203400090')
    expect(rowButtons(wrapper).some((b) => b.attributes('disabled'))).toBe(false)
    wrapper.findComponent(ImportExcelStub).vm.$emit('getResult', [{ '医院名称@:0': 0, 'RFID@:1': 'X' }])
    await wrapper.vm.$nextTick()
    expect([textOf('name'), textOf('text1'), textOf('text5')]).toEqual(['0', '', ''])
    wrapper.findComponent(ImportExcelStub).vm.$emit('getResult', [])
    await wrapper.vm.$nextTick()
    expect(textOf('name')).toBe('')
    expect(rowButtons(wrapper).every((b) => b.attributes('disabled') === 'disabled')).toBe(true)
  })

  it('selection marks one element at a time and printing clears the mark', async () => {
    sessionStorage.setItem('DetailedTag', JSON.stringify(tag1()))
    const { wrapper } = await mountPage()
    document.getElementById('text1').click()
    document.getElementById('name').click()
    expect(document.getElementById('text1').style.border).toBe('')
    expect(document.getElementById('name').style.borderStyle).toBe('outset')
    expect(wrapper.vm.lastClickId).toBe('name')
    wrapper.vm.getMyExcelData([sampleRow()])
    await wrapper.vm.printUsb(true)
    expect(document.getElementById('name').style.border).toBe('')
    expect(wrapper.vm.lastClickId).toBe('name')
    expect(posted().map((job) => job.length)).toEqual([16])
  })

  it('a print lets go of the keyboard focus, says how many labels went out, and prints again on a second click', async () => {
    sessionStorage.setItem('DetailedTag', JSON.stringify(tag1()))
    const { wrapper } = await mountPage()
    wrapper.vm.getMyExcelData([sampleRow(), { ...sampleRow(), 'RFID@:1': 'E200' }])
    await wrapper.vm.$nextTick()
    const printAll = button(wrapper, '打印')
    printAll.element.focus()
    await printAll.trigger('click')
    await vi.advanceTimersByTimeAsync(1)
    // Return or Space now reaches no button: nothing sends the job again.
    expect(wrapper.element.contains(document.activeElement)).toBe(false)
    expect(posted().map((job) => job.length)).toEqual([6 + 2 * 10])
    expect(messages()).toContain('已发送 2 张标签到打印服务')
    await printAll.trigger('click')
    await vi.advanceTimersByTimeAsync(1)
    expect(posted()).toHaveLength(2)
  })

  // The error the page's client gives for an answer outside 2xx.
  const refused = (status, data, body = new ArrayBuffer(1)) =>
    Object.assign(new Error(`Request failed with status code ${status}`), { response: { status, data }, config: { data: body } })

  it.each([
    ['no service', () => Promise.reject(new Error('Network Error')), '打印服务未能接收打印任务，请确认打印服务已启动后重新打印'],
    ['a job too large', () => Promise.reject(refused(413, {}, new ArrayBuffer(23 * 1048576))), '打印服务拒收了这次的 1 张标签：任务过大（23.0 MB，HTTP 413），未打印。请把表格拆分成更小的几份，分批导入打印'],
    ['the maker\'s service refusing with its message', () => Promise.reject(refused(500, { retval: '-1', msg: '打印机未连接' })), '打印服务拒收了这次的打印任务（HTTP 500：打印机未连接），未打印。请按打印服务的提示处理后重新打印'],
    ['a wrong address', () => Promise.reject(refused(404, '')), '打印服务拒收了这次的打印任务（HTTP 404），未打印。打印服务上没有这个打印地址：请确认本机 888 端口上运行的是打印服务']
  ])('%s: an error instead of the word of success', async (_, answer, expected) => {
    sessionStorage.setItem('DetailedTag', JSON.stringify(tag1()))
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const { wrapper } = await mountPage()
    wrapper.vm.getMyExcelData([sampleRow()])
    print.mockImplementation(answer)
    await wrapper.vm.printUsb(false)
    expect(messages()).toEqual([expected])
    expect(wrapper.vm.busy).toBe(false)
    warn.mockRestore()
  })

  it.each([[false, 0], [true, 1]])('texts too wide for the label: printed only when the operator says so (%s)', async (anyway, jobs) => {
    sessionStorage.setItem('DetailedTag', JSON.stringify(tag1()))
    // Ideographs as wide as the cell is high, Latin letters 0.4 of it: the long name overflows
    // its 400-dot box (15 × 52 dots), the sample name (6 × 52) and every other text fit.
    canvasMeasurer.mockImplementation(() => (text, weight, cell) => [...text].reduce((w, c) => w + (c > '\u00ff' ? 1 : 0.4), 0) * cell)
    confirmPrint.mockResolvedValue({ print: anyway, rewrite: false })
    const { wrapper } = await mountPage()
    wrapper.vm.getMyExcelData([sampleRow(), { ...sampleRow(), '医院名称@:0': '岚朔科技集团第一人民医院东院区', 'RFID@:1': 'E200' }])
    await wrapper.vm.printUsb(false)
    expect(confirmPrint).toHaveBeenCalledTimes(1)
    const [{ overflow: { lines } }] = confirmPrint.mock.calls[0]
    // The name starts 316 dots in: 8 of its 15 characters reach the label's 780-dot edge.
    expect(lines).toEqual(['表格第 3 行「医院名称」：岚朔科技集团第一人民医院东院区（超出标签，后 7 个字印不出来）'])
    expect(posted()).toHaveLength(jobs)
  })

  it.each([[false, 0], [true, 1]])('a control character in a text is named before anything is sent (%s)', async (anyway, jobs) => {
    sessionStorage.setItem('DetailedTag', JSON.stringify(tag1()))
    confirmPrint.mockResolvedValue({ print: anyway, rewrite: false })
    const { wrapper } = await mountPage()
    wrapper.vm.getMyExcelData([sampleRow(), { ...sampleRow(), '医院名称@:0': '齉龘靐\u0000医院', 'RFID@:1': 'E200' }])
    await wrapper.vm.printUsb(false)
    expect(confirmPrint).toHaveBeenCalledTimes(1)
    const [{ characters: { lines } }] = confirmPrint.mock.calls[0]
    expect(lines).toEqual(['表格第 3 行「医院名称」：U+0000，控制字符（空字符）'])
    expect(posted()).toHaveLength(jobs)
  })

  it('a character the printer\'s face lacks, as the print service says, is named before anything is sent', async () => {
    sessionStorage.setItem('DetailedTag', JSON.stringify(tag1()))
    undrawableCharacters.mockResolvedValueOnce(new Set(['𠀀']))
    confirmPrint.mockResolvedValue({ print: false, rewrite: false })
    const { wrapper } = await mountPage()
    wrapper.vm.getMyExcelData([{ ...sampleRow(), '医院名称@:0': '齉龘靐𠀀医院' }])
    await wrapper.vm.printUsb(false)
    expect(undrawableCharacters.mock.calls.at(-1)[0]).toContain('𠀀')
    const [{ characters: { lines } }] = confirmPrint.mock.calls[0]
    expect(lines).toEqual(['表格第 2 行「医院名称」：U+20000，“𠀀”，打印机的字体里没有这个字'])
    expect(posted()).toHaveLength(0)
  })

  it.each([['tag1', tag1], ['tag2', tag2]])('%s: a QR code too big for its box is refused before anything is sent', async (_, build) => {
    sessionStorage.setItem('DetailedTag', JSON.stringify(build()))
    const { wrapper } = await mountPage()
    wrapper.vm.getMyExcelData([sampleRow()])
    setting.base = 'https://asset.korvane.cn/' + 'x'.repeat(200)
    try {
      await wrapper.vm.printUsb(false)
    } finally {
      setting.base = 'https://asset.korvane.cn'
    }
    expect(print).not.toHaveBeenCalled()
    expect(postek.getData()).toEqual([])
    expect(messages()).toHaveLength(1)
    expect(messages()[0]).toMatch(/^二维码内容过长，未发送打印任务：资产页地址有 225 个字符/)
    await wrapper.vm.printUsb(false)
    expect(posted().map((job) => job[7 + build().findIndex((e) => e.elementId === 'img')].PTK_DrawBar2D_QR.split(',').slice(2, 9).join(','))).toEqual(['0,0,0,7,0,1,8'])
  })

  it.each([['tag1', tag1, 252], ['tag2', tag2, 250]])('%s: the canvas shows the QR code of the row it shows, where the printer draws it; the sample without rows', async (_, build, boxDots) => {
    sessionStorage.setItem('DetailedTag', JSON.stringify(build()))
    const { wrapper } = await mountPage()
    const img = () => document.getElementById('img')
    expect(img().getAttribute('src')).toBe('./img/qrcode.png')
    const rows = [sampleRow(), { ...sampleRow(), 'RFID@:1': 'E2', '医院名称@:0': '第二' }, { ...sampleRow(), 'RFID@:1': '' }]
    wrapper.vm.getMyExcelData(rows)
    await wrapper.vm.$nextTick()
    // The built-in base and a 24-character code: version 4, 33 modules of 7 dots from the box's corner.
    expect(drawnModules(img().src)).toEqual({ boxDots, left: 0, top: 0, side: 231 })
    const stepper = () => wrapper.findAll('.detailed-tag__rows button').wrappers
    expect(wrapper.find('.detailed-tag__row-name').text()).toBe('标签显示表格第 2 行（第 1 / 3 行数据）')
    expect(stepper()[0].attributes('disabled')).toBe('disabled')
    await stepper()[1].trigger('click')
    expect(textOf('name')).toBe('第二')
    expect(wrapper.find('.detailed-tag__row-name').text()).toBe('标签显示表格第 3 行（第 2 / 3 行数据）')
    // "…/sn/E2", 30 bytes: version 3, 29 modules of 8 dots.
    expect(drawnModules(img().src)).toEqual({ boxDots, left: 0, top: 0, side: 232 })
    await stepper()[1].trigger('click')
    expect(decodeURIComponent(img().src)).toContain('无 RFID 编码')
    expect(stepper()[1].attributes('disabled')).toBe('disabled')
    wrapper.vm.getMyExcelData([])
    await wrapper.vm.$nextTick()
    expect(img().getAttribute('src')).toBe('./img/qrcode.png')
    expect(wrapper.find('.detailed-tag__rows').exists()).toBe(false)
  })

  it('a row chosen in the preview, or from the fit check\'s list, is drawn on the canvas', async () => {
    sessionStorage.setItem('DetailedTag', JSON.stringify(tag1()))
    const { wrapper } = await mountPage()
    const rows = ['一', '二', '三'].map((name, i) => ({ ...sampleRow(), '医院名称@:0': name, 'RFID@:1': `E00${i}` }))
    wrapper.vm.getMyExcelData(rows)
    const close = vi.fn()
    wrapper.vm.$refs.dataTag.close = close
    wrapper.findComponent(DataTagStub).vm.$emit('show-row', 2)
    expect(close).toHaveBeenCalled()
    expect(textOf('name')).toBe('三')
    // The fit check names sheet row 3 (data row 1) and the operator asks to see it.
    canvasMeasurer.mockImplementation(() => (text) => (text === '二' ? 1000 : 0))
    confirmPrint.mockImplementation(async ({ overflow, onShow }) => {
      expect(overflow.rows).toEqual([3])
      onShow(3)
      return { print: false, rewrite: false }
    })
    await wrapper.vm.printUsb(false)
    expect(textOf('name')).toBe('二')
    expect(posted()).toHaveLength(0)
  })

  it('"数据预览" opens the preview with all rows; the arrow goes back to the chooser', async () => {
    sessionStorage.setItem('DetailedTag', JSON.stringify(tag1()))
    const { wrapper, router } = await mountPage()
    const rows = [sampleRow(), sampleRow()]
    wrapper.vm.getMyExcelData(rows)
    await wrapper.vm.$nextTick()
    await button(wrapper, '数据预览').trigger('click')
    expect(opened).toEqual([rows])
    await wrapper.find('.detailed-tag__back').trigger('click')
    expect(router.push).toHaveBeenCalledWith('/')
  })

  it('"下载模板" opens the template workbook of this origin', async () => {
    sessionStorage.setItem('DetailedTag', JSON.stringify(tag1()))
    const { wrapper } = await mountPage()
    const open = vi.spyOn(window, 'open').mockImplementation(() => null)
    await wrapper.findAll('.detailed-tag__header button').wrappers.find((b) => b.text() === '下载模板').trigger('click')
    expect(open).toHaveBeenCalledWith('http://127.0.0.1:1314/excel/' + encodeURIComponent('打印模板.xlsx'))
  })

  it('says where the window saved the template', async () => {
    sessionStorage.setItem('DetailedTag', JSON.stringify(tag1()))
    const { wrapper } = await mountPage()
    window.dispatchEvent(new CustomEvent('korvane-download-saved', { detail: { path: '/home/op/打印模板.xlsx' } }))
    expect(messages()).toContain('模板已保存到“/home/op/打印模板.xlsx”')
    wrapper.destroy()
    window.dispatchEvent(new CustomEvent('korvane-download-saved', { detail: { path: '/x' } }))
    expect(messages()).not.toContain('模板已保存到“/x”')
  })

  it.each([['nothing stored', null], ['not JSON', '{'], ['not a list', '{"a":1}']])(
    'without a layout (%s): empty canvas, notice back, row buttons stay disabled', async (_, stored) => {
      if (stored !== null) sessionStorage.setItem('DetailedTag', stored)
      const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
      const { wrapper, router } = await mountPage()
      await wrapper.vm.$nextTick()
      expect(document.getElementById('tag').children).toHaveLength(0)
      expect(wrapper.find('.detailed-tag__notice').exists()).toBe(true)
      wrapper.vm.getMyExcelData([sampleRow()])
      await wrapper.vm.$nextTick()
      expect(rowButtons(wrapper).every((b) => b.attributes('disabled') === 'disabled')).toBe(true)
      await wrapper.vm.printUsb(false)
      expect(postek.getData()).toEqual([])
      expect(print).not.toHaveBeenCalled()
      await wrapper.find('.detailed-tag__notice a').trigger('click')
      expect(router.push).toHaveBeenCalledWith('/')
      expect(errors).toHaveBeenCalledTimes(stored === null ? 0 : 1)
    })
})
