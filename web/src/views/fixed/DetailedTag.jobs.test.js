// @vitest-environment jsdom
// @vitest-environment-options {"url": "http://127.0.0.1:1314/print.html#/DetailedTag"}
// The print page with a service that keeps job records: checks before tags are spent, the job
// followed to its end, the result by sheet row, exactly the failed rows printed again.
import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest'
import { mount, createLocalVue } from '@vue/test-utils'
import ElementUI from 'element-ui'
import DetailedTag from './DetailedTag.vue'
import { tag1 } from '../../utils/tags.js'
import * as postek from '../../utils/postek'
import { print } from '../../api/t'
import { confirmPrint } from '../../utils/confirmPrint.js'
import { cancelJob, codeHistory, fetchJob } from '../../api/jobs.js'
import { printResults } from '../../utils/printResults.js'

vi.mock('../../api/t', async (importOriginal) => ({ ...(await importOriginal()), print: vi.fn() }))
vi.mock('../../utils/confirmPrint.js', () => ({ confirmPrint: vi.fn() }))
// The print service's printer: 12 dots a millimetre, no word on characters (the maker's service).
vi.mock('../../api/printer.js', () => ({ printerDotsPerMm: vi.fn(async () => 12), undrawableCharacters: vi.fn(async () => null) }))
vi.mock('../../utils/labelFit.js', async (importOriginal) => ({ ...(await importOriginal()), canvasMeasurer: () => null }))
vi.mock('../../api/jobs.js', async (importOriginal) => ({ ...(await importOriginal()), codeHistory: vi.fn(), fetchJob: vi.fn(), cancelJob: vi.fn() }))

const localVue = createLocalVue()
localVue.use(ElementUI)
const ImportExcelStub = { name: 'ImportExcel', render: (h) => h('span') }
const pages = []

async function mountPage (rows) {
  sessionStorage.setItem('DetailedTag', JSON.stringify(tag1()))
  sessionStorage.setItem('DetailedTagName', '空标签（35mm*65mm）')
  const wrapper = mount(DetailedTag, { localVue, attachTo: document.body, stubs: { ImportExcel: ImportExcelStub }, mocks: { $router: { push: vi.fn() } } })
  pages.push(wrapper)
  // jsdom lays nothing out: the boxes of tag1 as the window measures them.
  const boxes = { name: [158, 40, 200, 26], text1: [158, 128, 200, 18], text2: [158, 148, 200, 18], img: [20, 40, 126, 126], text: [158, 80, 220, 19], img2: [310, 130, 65, 40] }
  vi.spyOn(wrapper.vm, 'getPackageInfo').mockImplementation(() => {
    for (const [id, [x, y, width, height]] of Object.entries(boxes)) Object.assign(wrapper.vm.packageInfo[id], { x, y, width, height })
  })
  await vi.advanceTimersByTimeAsync(1)
  wrapper.vm.getMyExcelData(rows, '资产.xlsx')
  await wrapper.vm.$nextTick()
  return wrapper
}

const row = (name, code) => ({ '医院名称@:0': name, 'RFID@:1': code })
const codesPosted = () => print.mock.calls.map(([request]) => JSON.parse(request.printparams)
  .filter((e) => e.PTK_RWRFIDLabel).map((e) => e.PTK_RWRFIDLabel.split(',').pop()))
const messages = () => [...document.querySelectorAll('.el-message')].map((m) => m.textContent.trim())
const resultDialog = () => document.querySelector('.print-jobs__result')

// A service with records: accepts each job and lets it end as `finish` says (labels in job order).
function serviceWithRecords (finish) {
  let job = 0
  const jobs = []
  print.mockImplementation(async (request) => {
    const codes = JSON.parse(request.printparams).filter((e) => e.PTK_RWRFIDLabel).map((e) => e.PTK_RWRFIDLabel.split(',').pop())
    jobs.push({ id: ++job, codes })
    return { status: 200, bodyBytes: 1, data: { job, jobUrl: `/postek/jobs/${job}`, state: 'waiting', labels: codes.length, leftOut: 0 } }
  })
  fetchJob.mockImplementation(async (url) => {
    const id = Number(url.split('/').pop())
    const { codes } = jobs[id - 1]
    const labels = codes.map((epc, i) => ({ index: i + 1, epc, voidTries: 0, reason: null, ...finish(epc, i, id) }))
    const printed = labels.filter((l) => l.state === 'printed').length
    const stopped = labels.some((l) => l.state === 'not-printed')
    return {
      job: id,
      version: 1,
      state: stopped ? 'stopped' : 'done',
      reason: stopped ? { code: 'paper-out', text: 'paper out', afterLabel: printed } : null,
      counts: { labels: codes.length, printed, tagsWritten: labels.filter((l) => l.tag === 'written').length },
      labels
    }
  })
  return jobs
}

beforeEach(() => {
  vi.useFakeTimers()
  print.mockReset()
  confirmPrint.mockReset()
  codeHistory.mockReset()
  codeHistory.mockResolvedValue({})
  fetchJob.mockReset()
  sessionStorage.clear()
  postek.clean()
  printResults.list.splice(0)
})
afterEach(() => {
  pages.splice(0).forEach((page) => page.destroy())
  vi.useRealTimers()
  document.body.innerHTML = ''
})

describe('DetailedTag with job records', () => {
  it('a void tag and a paper-out: red result by row, and "重打失败的行" prints exactly those rows', async () => {
    const jobs = serviceWithRecords((epc, i, id) => {
      if (id > 1) return { state: 'printed', tag: 'written' }
      if (epc === 'E202') return { state: 'printed', tag: 'void', voidTries: 3 }
      if (i >= 4) return { state: 'not-printed', tag: null }
      return { state: 'printed', tag: 'written' }
    })
    const wrapper = await mountPage(['E200', 'E201', 'E202', 'E203', 'E204', 'E205'].map((c, i) => row(`H${i}`, c)))
    await wrapper.vm.printUsb(false)
    expect(codesPosted()).toEqual([['E200', 'E201', 'E202', 'E203', 'E204', 'E205']])
    const dialog = resultDialog()
    expect(dialog.querySelector('.el-alert--error')).not.toBe(null)
    expect(dialog.querySelector('.el-alert__title').textContent).toBe('已打印 4 / 6 张，其中标签写好 3 张，3 行失败')
    expect([...dialog.querySelectorAll('.print-jobs__group--failed li')].map((li) => li.textContent.replace(/\s+/g, ' '))).toEqual([
      '表格第 4 行 E202：标签写入失败：试了 3 张都作废（VOID）',
      '表格第 6 行 E204：未打印：打印机缺纸（打印到第 4 张时）',
      '表格第 7 行 E205：未打印：打印机缺纸（打印到第 4 张时）'
    ])
    expect(messages()).toEqual([])
    const reprint = [...dialog.querySelectorAll('button')].find((b) => b.textContent.includes('重打失败的行'))
    reprint.click()
    await vi.advanceTimersByTimeAsync(10)
    expect(jobs.map((j) => j.codes)).toEqual([['E200', 'E201', 'E202', 'E203', 'E204', 'E205'], ['E202', 'E204', 'E205']])
    // The reprint's history check leaves out what the first job itself recorded.
    expect(codeHistory).toHaveBeenLastCalledWith(['E202', 'E204', 'E205'])
    expect(resultDialog().querySelector('.el-alert--success .el-alert__title').textContent).toBe('全部 3 张已打印，标签均已写入')
    expect(printResults.list.map((r) => r.tone)).toEqual(['success', 'error'])
    // The first result now says its failed rows were printed again, and offers no second reprint.
    wrapper.vm.$refs.jobs.showResult(printResults.list[1])
    await wrapper.vm.$nextTick()
    expect(resultDialog().querySelector('.print-jobs__reprinted').textContent).toMatch(/^失败的行已在 \d\d:\d\d:\d\d 用“重打失败的行”重打过/)
    expect([...resultDialog().querySelectorAll('button')].some((b) => b.textContent.includes('重打失败的行'))).toBe(false)
    // Earlier results name what was pressed, the file and the layout.
    wrapper.vm.$refs.jobs.openList()
    await wrapper.vm.$nextTick()
    expect([...document.querySelectorAll('.print-jobs__list li')].map((li) => li.textContent.trim().replace(/^\d\d:\d\d:\d\d /, ''))).toEqual([
      '重打失败的行（“资产.xlsx”，空标签（35mm*65mm））：全部 3 张已打印，标签均已写入',
      '打印（“资产.xlsx”，空标签（35mm*65mm））：已打印 4 / 6 张，其中标签写好 3 张，3 行失败（失败的行已重打）'
    ])
  })

  it('duplicates and unwritable codes are named before anything is sent and never sent; the count is the count sent', async () => {
    serviceWithRecords(() => ({ state: 'printed', tag: 'written' }))
    confirmPrint.mockResolvedValue({ print: true, rewrite: false })
    const wrapper = await mountPage([row('a', 'E200'), row('b', 'e201 '), row('c', 'E2\uff10\uff10'), row('d', 'E200\u200b'), row('e', 'E203'), row('f', 'E200'), row('g', 'E20G')])
    await wrapper.vm.printUsb(false)
    const [asked] = confirmPrint.mock.calls[0]
    expect(asked.duplicates).toEqual([{ code: 'E200', sheetRows: [2, 7] }])
    expect(asked.invalid.map((i) => [i.sheetRow, i.text])).toEqual([
      [4, '第 3 个字符是全角数字“０”'], [5, '第 5 个字符是看不见的字符（U+200B 零宽空格）'], [8, '第 4 个字符是字母“G”（十六进制只有 A–F）']
    ])
    expect(asked.printable).toBe(2)
    expect(codesPosted()).toEqual([['E201', 'E203']])
    const left = [...resultDialog().querySelectorAll('.print-jobs__group--left-out li')].map((li) => li.textContent.replace(/\s+/g, ' '))
    expect(left).toHaveLength(5)
    expect(left[0]).toBe('表格第 2 行 E200：未发送：编码与表格第 7 行重复')
    expect(resultDialog().querySelector('.el-alert__title').textContent).toBe('已打印 2 / 2 张，其中标签写好 2 张')
  })

  it.each([[false, [['E201']]], [true, [['E200', 'E201']]]])('a code written by the test print is flagged when "打印" follows (rewrite %s)', async (rewrite, sent) => {
    serviceWithRecords(() => ({ state: 'printed', tag: 'written' }))
    codeHistory.mockResolvedValue({ E200: { job: 1, at: '2026-12-18T01:02:03Z', tag: 'written' } })
    confirmPrint.mockResolvedValue({ print: true, rewrite })
    const wrapper = await mountPage([row('a', 'E200'), row('b', 'E201')])
    await wrapper.vm.printUsb(false)
    expect(confirmPrint.mock.calls[0][0].history.map((h) => [h.sheetRow, h.code, h.job])).toEqual([[2, 'E200', 1]])
    expect(codesPosted()).toEqual(sent)
  })

  it('"打印所选行" prints the chosen rows only; "测试一张" and "打印" keep printing the first and every row', async () => {
    serviceWithRecords(() => ({ state: 'printed', tag: 'written' }))
    const wrapper = await mountPage(['E200', 'E201', 'E202', 'E203', 'E204'].map((c, i) => row(`H${i}`, c)))
    wrapper.vm.choice.click(1)
    wrapper.vm.choice.click(3, true)
    await wrapper.vm.printChosen()
    await wrapper.vm.printUsb(true)
    await wrapper.vm.printUsb(false)
    expect(codesPosted()).toEqual([['E201', 'E202', 'E203'], ['E200'], ['E200', 'E201', 'E202', 'E203', 'E204']])
  })

  it('without "jobUrl" (the printer maker\'s service) the page says what it sent, as before', async () => {
    print.mockResolvedValue({ status: 200, bodyBytes: 1, data: { retval: '0' } })
    const wrapper = await mountPage([row('a', 'E200'), row('b', ''), row('c', 'E201')])
    await wrapper.vm.printUsb(false)
    expect(fetchJob).not.toHaveBeenCalled()
    expect(document.querySelector('.print-jobs__result .el-alert')).toBe(null)
    expect(printResults.list).toEqual([])
    expect(messages()).toEqual(['已跳过 1 行没有 RFID 编码的数据（表格第 3 行）', '已发送 2 张标签到打印服务'])
  })

  // A job that never moves: the service answers every long poll with the same record, or not at all.
  function stuckService (answer) {
    print.mockResolvedValue({ status: 200, bodyBytes: 1, data: { job: 7, jobUrl: '/postek/jobs/7', state: 'waiting', labels: 2, leftOut: 0 } })
    fetchJob.mockImplementation(answer)
  }
  const followDialog = () => document.querySelector('.print-jobs__follow')
  const printing = { job: 7, version: 2, state: 'printing', counts: { labels: 2, printed: 0 }, labels: [] }

  it('"取消打印" that cannot reach the service says so, closes the dialog and keeps the job as of unknown state', async () => {
    stuckService(() => Promise.reject(new Error('Network Error')))
    cancelJob.mockRejectedValue(new Error('Network Error'))
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const wrapper = await mountPage([row('a', 'E200'), row('b', 'E201')])
    const printed = wrapper.vm.printUsb(false)
    await vi.advanceTimersByTimeAsync(31000)
    expect(followDialog().querySelector('.print-jobs__stalled .el-alert__title').textContent).toMatch(/^已有 3\d 秒联系不上打印服务$/)
    const cancel = [...followDialog().querySelectorAll('button')].find((b) => b.textContent.includes('取消打印'))
    cancel.click()
    await printed
    await wrapper.vm.$nextTick()
    expect(messages()).toEqual(['取消请求没有送到打印服务（联系不上打印服务）。打印任务可能仍在打印：请在打印机上暂停或取消，并确认打印服务是否在运行；这次打印记在“打印结果”里'])
    expect(wrapper.vm.$refs.jobs.following).toBe(null)
    expect(wrapper.vm.busy).toBe(false)
    expect(printResults.list.map((r) => [r.title, r.tone, r.failed.length])).toEqual([['状态未知：打印服务没有回答', 'warning', 0]])
    warn.mockRestore()
  })

  it('the stall notice counts on from the last progress while it shows; the close control leaves at any moment', async () => {
    stuckService((url, since) => new Promise((resolve) => setTimeout(() => resolve(printing), since === null ? 10 : 25000)))
    const wrapper = await mountPage([row('a', 'E200'), row('b', 'E201')])
    const printed = wrapper.vm.printUsb(false)
    await vi.advanceTimersByTimeAsync(29000)
    expect(followDialog().querySelector('.print-jobs__stalled')).toBe(null)
    // Moving (not waiting, not stalled): Escape does not close, the × and "关闭" do.
    expect(wrapper.vm.$refs.jobs.quiet).toBe(false)
    expect(followDialog().querySelector('.el-dialog__headerbtn')).not.toBe(null)
    await vi.advanceTimersByTimeAsync(2000)
    const title = () => followDialog().querySelector('.print-jobs__stalled .el-alert__title').textContent
    expect(title()).toMatch(/^已有 3[01] 秒没有打出新的标签$/)
    await vi.advanceTimersByTimeAsync(44000)
    expect(title()).toMatch(/^已有 7[45] 秒没有打出新的标签$/)
    expect(wrapper.vm.$refs.jobs.quiet).toBe(true)
    followDialog().querySelector('.el-dialog__headerbtn').click()
    await printed
    expect(printResults.list.map((r) => r.title)).toEqual(['状态未知：已不再跟踪这次打印'])
    // Left by the operator: kept in "打印结果", not pushed in front of them.
    expect(wrapper.vm.$refs.jobs.resultShown).toBe(false)
    expect(wrapper.vm.$refs.jobs.following).toBe(null)
  })
})

