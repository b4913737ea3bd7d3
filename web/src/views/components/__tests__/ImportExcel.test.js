import { describe, it, expect, vi, afterEach, afterAll, beforeAll } from 'vitest'
import Vue from 'vue'
import ElementUI from 'element-ui'
import * as XLSX from 'xlsx'
import ImportExcel from '../ImportExcel.vue'

Vue.use(ElementUI)
Vue.config.productionTip = false
Vue.config.devtools = false

// Mounted with Vue itself: the control is small, and this keeps the test free of a template compiler.
function mount() {
  const emitted = []
  const vm = new Vue({
    render: (h) => h(ImportExcel, { on: { getResult: (rows) => emitted.push(rows) } })
  }).$mount(document.body.appendChild(document.createElement('div')))
  const root = vm.$el
  return {
    root,
    input: root.querySelector('input'),
    button: root.querySelector('button'),
    emitted
  }
}

const ACCEPT = '.csv, application/vnd.openxmlformats-officedocument.spreadsheetml.sheet, application/vnd.ms-excel'

function templateFile() {
  const wb = XLSX.utils.book_new()
  XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet([['医院名称', 'RFID'], ['岚朔科技集团', 'B00000945400001369FFFFFF']]), 'Sheet1')
  return new File([XLSX.write(wb, { type: 'array', bookType: 'xlsx' })], '打印模板.xlsx')
}

function choose(control, files) {
  Object.defineProperty(control.input, 'files', { value: files, configurable: true })
  control.input.dispatchEvent(new Event('change'))
}

// The messages shown, as [type, text], oldest first.
function messages() {
  return [...document.querySelectorAll('.el-message')].map((el) => [
    [...el.classList].find((c) => /^el-message--/.test(c)).slice('el-message--'.length),
    el.querySelector('.el-message__content').textContent
  ])
}

// Reproducible noise: a linear congruential generator.
function noise(length) {
  const bytes = new Uint8Array(length)
  let x = 1
  for (let i = 0; i < length; i++) {
    x = (x * 1103515245 + 12345) >>> 0
    bytes[i] = x >>> 24
  }
  return bytes
}

// Lets the asynchronous file read and the parse that follows it finish: every read ends in a
// message. `quiet` is for a choice that reads nothing and so says nothing.
async function settle(quiet = false) {
  for (let i = 0; i < (quiet ? 20 : 1000); i++) {
    await new Promise((resolve) => setTimeout(resolve, quiet ? 0 : 5))
    if (!quiet && document.querySelectorAll('.el-message').length > shownBefore) break
  }
  shownBefore = document.querySelectorAll('.el-message').length
}
let shownBefore = 0

// Without workers the control fetches the reader on first use; have it loaded so settle() suffices.
beforeAll(() => import('../../../utils/sheet/index.js'))

// The loading mask leaves the document a moment after it is closed; it must have gone before
// the document is torn down.
afterAll(async () => {
  for (let i = 0; i < 100 && document.querySelector('.el-loading-mask'); i++) await new Promise((resolve) => setTimeout(resolve, 20))
})

afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
  shownBefore = 0
})

describe('ImportExcel', () => {
  it('shows a hidden file input and the mini primary upload button', () => {
    const { root, input, button } = mount()
    expect(root.classList.contains('import-excel')).toBe(true)
    expect([...input.classList]).toEqual(['input-file'])
    expect(input.type).toBe('file')
    expect(input.getAttribute('accept')).toBe(ACCEPT)
    expect(input.multiple).toBe(false)
    expect(button.textContent.trim()).toBe('上传Excel表格数据')
    expect([...button.classList]).toEqual(expect.arrayContaining(['el-button--primary', 'el-button--mini']))
    expect(button.querySelector('i.el-icon-upload')).not.toBeNull()
  })

  it('opens the file chooser by clicking the hidden input, and lets go of the keyboard focus', () => {
    const { input, button } = mount()
    const click = vi.spyOn(input, 'click').mockImplementation(() => {})
    button.focus()
    button.click()
    expect(click).toHaveBeenCalledTimes(1)
    // Return or Space after the import must not open the chooser again.
    expect(document.activeElement).not.toBe(button)
  })

  it('shows the loading indicator with the file name as soon as a file is chosen', async () => {
    const control = mount()
    choose(control, [templateFile()])
    const mask = document.querySelector('.el-loading-mask.work-progress')
    expect(mask && mask.textContent).toContain('正在读取“打印模板.xlsx”')
    await settle()
  })

  it('reports an empty file as empty and keeps the rows', async () => {
    const control = mount()
    choose(control, [new File([], 'empty.csv')])
    await settle()
    expect(control.emitted).toEqual([])
    expect(messages()).toEqual([['warning', '“empty.csv”是空文件（0 字节），原有数据未改变']])
  })

  it('emits getResult once with the rows of a workbook and says how many were read', async () => {
    const control = mount()
    choose(control, [templateFile()])
    await settle()
    expect(control.emitted).toEqual([[{ '医院名称@:0': '岚朔科技集团', 'RFID@:1': 'B00000945400001369FFFFFF' }]])
    expect(messages()).toEqual([['success', '已从“打印模板.xlsx”导入 1 行数据']])
  })

  it('empties the input after each choice, so the same file chosen again is read again', async () => {
    const control = mount()
    const cleared = vi.fn()
    Object.defineProperty(control.input, 'value', { get: () => '', set: cleared, configurable: true })
    const file = templateFile()
    choose(control, [file])
    await settle()
    choose(control, [file])
    await settle()
    expect(cleared).toHaveBeenCalledTimes(2)
    expect(cleared).toHaveBeenCalledWith('')
    expect(control.emitted).toHaveLength(2)
  })

  it('emits nothing for a sheet without data rows and says so', async () => {
    const control = mount()
    choose(control, [new File(['RFID\r\n'], 'a.csv')])
    await settle()
    expect(control.emitted).toEqual([])
    expect(messages()).toEqual([['warning', '“a.csv”中没有数据行（第一行是标题行，其下为数据），原有数据未改变']])
  })

  it('does nothing when the selection is emptied', async () => {
    const control = mount()
    choose(control, [])
    await settle(true)
    expect(control.emitted).toEqual([])
  })

  it.each([
    ['a damaged workbook', () => new File([new Uint8Array([0x50, 0x4b, 0x03, 0x04, 1, 2, 3])], 'x.xlsx')],
    ['a PNG picture', () => new File([new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])], 'x.png')],
    ['UTF-16 text', () => new File([new Uint8Array([0xff, 0xfe, 0x41, 0x00])], 'x.csv')],
    ['random bytes', () => new File([noise(2048)], 'x.xlsx')]
  ])('emits nothing for %s and names the file and the reason', async (_name, makeFile) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const control = mount()
    choose(control, [makeFile()])
    await settle()
    expect(control.emitted).toEqual([])
    expect(error).toHaveBeenCalledTimes(1)
    const [[type, text]] = messages()
    expect(type).toBe('error')
    expect(text).toMatch(/^无法导入“x\.(xlsx|png|csv)”：.+。原有数据未改变$/)
  })

  it('emits nothing when the file cannot be read', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const control = mount()
    const file = new File(['a,b'], 'gone.csv')
    file.arrayBuffer = () => Promise.reject(new Error('NotReadableError'))
    choose(control, [file])
    await settle()
    expect(control.emitted).toEqual([])
    expect(error).toHaveBeenCalledTimes(1)
    expect(messages()).toEqual([['error', '无法导入“gone.csv”：无法读取文件，文件可能已被移动、删除或正被其他程序占用。原有数据未改变']])
  })

  it('refuses a file larger than the import reads without reading it', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {})
    const control = mount()
    const file = new File(['a,b'], 'huge.csv')
    Object.defineProperty(file, 'size', { value: 200 * 1048576 })
    file.arrayBuffer = vi.fn(() => Promise.reject(new Error('must not be read')))
    choose(control, [file])
    await settle()
    expect(file.arrayBuffer).not.toHaveBeenCalled()
    expect(control.emitted).toEqual([])
    expect(error).toHaveBeenCalledTimes(1)
    expect(messages()).toEqual([['error', '无法导入“huge.csv”：文件过大：200 MB，超过上限 64 MB。原有数据未改变']])
  })
})
