import { describe, it, expect, afterEach } from 'vitest'
import Vue from 'vue'
import ElementUI from 'element-ui'
import DataTag from '../DataTag.vue'

Vue.use(ElementUI)
Vue.config.productionTip = false
Vue.config.devtools = false

function mountDialog() {
  const vm = new Vue({ render: (h) => h(DataTag, { ref: 'dataTag' }) })
    .$mount(document.body.appendChild(document.createElement('div')))
  return vm.$refs.dataTag
}

async function rendered() {
  for (let i = 0; i < 5; i++) {
    await Vue.nextTick()
    await new Promise((resolve) => setTimeout(resolve, 0))
  }
}

function headings(dialog) {
  return [...dialog.$el.querySelectorAll('.el-table__header-wrapper th')]
    .map((th) => th.textContent.trim())
}

function bodyCells(dialog) {
  return [...dialog.$el.querySelectorAll('.el-table__body-wrapper tbody tr')]
    .map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent.trim()))
}

const ROWS = [
  { '医院名称@:0': '岚朔科技集团', 'RFID@:1': 'B000', 'a.b@:2': 1e21, 'c[0]@:3': true, 'x@:y@:4': null, '数量@:5': 0.1 },
  { '医院名称@:0': '', 'RFID@:1': undefined, 'a.b@:2': 41335, 'c[0]@:3': false, 'x@:y@:4': 'v', '数量@:5': -2.5e-7 }
]

afterEach(() => { document.body.innerHTML = '' })

describe('DataTag', () => {
  it('is hidden until opened and is set up as the preview dialog', async () => {
    const dialog = mountDialog()
    await rendered()
    expect(dialog.show).toBe(false)
    const props = dialog.$children[0].$props
    expect(props).toMatchObject({ title: '数据预览', width: '80%', top: '15vh', modal: true, closeOnClickModal: true, closeOnPressEscape: true })
  })

  it('opens with one column per key of the first row and every row as text', async () => {
    const dialog = mountDialog()
    dialog.open(ROWS)
    await rendered()
    expect(dialog.show).toBe(true)
    expect(dialog.titleData).toEqual([
      { key: '医院名称@:0', title: '医院名称' }, { key: 'RFID@:1', title: 'RFID' }, { key: 'a.b@:2', title: 'a.b' },
      { key: 'c[0]@:3', title: 'c[0]' }, { key: 'x@:y@:4', title: 'x' }, { key: '数量@:5', title: '数量' }
    ])
    expect(dialog.$el.querySelector('.el-dialog__title').textContent).toBe('数据预览')
    expect(headings(dialog)).toEqual(expect.arrayContaining(['医院名称', 'RFID', 'a.b', 'c[0]', 'x', '数量']))
    expect(bodyCells(dialog)).toEqual([
      ['岚朔科技集团', 'B000', '1e+21', 'true', '', '0.1'],
      ['', '', '41335', 'false', 'v', '-2.5e-7']
    ])
  })

  it('gives each column at least 80 px', async () => {
    const dialog = mountDialog()
    dialog.open(ROWS)
    await rendered()
    const columns = dialog.$el.querySelector('.el-table').__vue__.columns
    expect(columns.map((c) => c.minWidth)).toEqual(new Array(6).fill(80))
  })

  it('shows the rows as they were when opened, and rebuilds on the next open', async () => {
    const dialog = mountDialog()
    const rows = [{ 'a@:0': 1 }, { 'a@:0': 2 }]
    dialog.open(rows)
    rows.push({ 'a@:0': 3 })
    await rendered()
    expect(bodyCells(dialog)).toEqual([['1'], ['2']])
    dialog.show = false
    await rendered()
    dialog.open([{ 'b@:0': 'x', 'c@:1': 'y' }])
    await rendered()
    expect(dialog.titleData.map((c) => c.title)).toEqual(['b', 'c'])
    expect(bodyCells(dialog)).toEqual([['x', 'y']])
  })

  it('renders long lists as they are scrolled into view, every row reachable in one table', async () => {
    const dialog = mountDialog()
    const layer = dialog.$el
    const ROW_PX = 40
    // jsdom has no layout: give the layer a height and a content height that follows the rows.
    Object.defineProperty(layer, 'clientHeight', { value: 500, configurable: true })
    Object.defineProperty(layer, 'scrollHeight', { get: () => bodyCells(dialog).length * ROW_PX, configurable: true })
    const rows = Array.from({ length: 1000 }, (_, i) => ({ 'n@:0': i }))
    dialog.open(rows)
    await rendered()
    const first = bodyCells(dialog).length
    expect(first).toBeGreaterThan(0)
    expect(first).toBeLessThan(rows.length)
    expect(dialog.tableData).toHaveLength(1000)
    for (let i = 0; i < 50 && bodyCells(dialog).length < rows.length; i++) {
      layer.scrollTop = layer.scrollHeight - layer.clientHeight
      layer.dispatchEvent(new Event('scroll'))
      await rendered()
    }
    expect(bodyCells(dialog)).toEqual(rows.map((_, i) => [String(i)]))
  })

  it('shows no columns for rows without keys', async () => {
    const dialog = mountDialog()
    dialog.open([{}, {}])
    await rendered()
    expect(dialog.titleData).toEqual([])
    expect(dialog.tableData).toHaveLength(2)
  })

  it('closes by Escape, by its close button and by a click on the mask', async () => {
    const dialog = mountDialog()
    dialog.open(ROWS)
    await rendered()
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', keyCode: 27 }))
    await rendered()
    expect(dialog.show).toBe(false)
    dialog.open(ROWS)
    await rendered()
    dialog.$el.querySelector('.el-dialog__headerbtn').click()
    await rendered()
    expect(dialog.show).toBe(false)
    dialog.open(ROWS)
    await rendered()
    expect(document.querySelector('.v-modal')).not.toBeNull()
    dialog.$el.click() // the layer around the dialog box, over the mask
    await rendered()
    expect(dialog.show).toBe(false)
  })
})
