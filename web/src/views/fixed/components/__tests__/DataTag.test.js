import { describe, it, expect, afterEach } from 'vitest'
import Vue from 'vue'
import ElementUI from 'element-ui'
import DataTag from '../DataTag.vue'

Vue.use(ElementUI)
Vue.config.productionTip = false
Vue.config.devtools = false

const mounted = []
function mountDialog() {
  const vm = new Vue({ render: (h) => h(DataTag, { ref: 'dataTag' }) })
    .$mount(document.body.appendChild(document.createElement('div')))
  mounted.push(vm)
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

// The cells of the drawn rows, after the sheet row number of the first column.
function bodyCells(dialog) {
  return [...dialog.$el.querySelectorAll('.el-table__body-wrapper tbody tr')]
    .map((tr) => [...tr.querySelectorAll('td')].slice(1).map((td) => td.textContent.trim()))
}

function rowNumbers(dialog) {
  return [...dialog.$el.querySelectorAll('.el-table__body-wrapper tbody tr td:first-child')].map((td) => Number(td.textContent))
}

const ROWS = [
  { '医院名称@:0': '岚朔科技集团', 'RFID@:1': 'B000', 'a.b@:2': 1e21, 'c[0]@:3': true, 'x@:y@:4': null, '数量@:5': 0.1 },
  { '医院名称@:0': '', 'RFID@:1': undefined, 'a.b@:2': 41335, 'c[0]@:3': false, 'x@:y@:4': 'v', '数量@:5': -2.5e-7 }
]

// Destroyed, so that no measuring frame outlives its test.
afterEach(() => {
  mounted.splice(0).forEach((vm) => vm.$destroy())
  document.body.innerHTML = ''
})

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
    // Rows numbered as in the sheet (the header is its row 1), and counted.
    expect(rowNumbers(dialog)).toEqual([2, 3])
    expect(dialog.$el.querySelector('.data-tag__count').textContent).toBe('共 2 行数据')
  })

  it('gives each column at least 80 px, and the RFID column room for a 24-character code in a fixed-width face', async () => {
    const dialog = mountDialog()
    dialog.open(ROWS)
    await rendered()
    const columns = dialog.$el.querySelector('.el-table').__vue__.columns.slice(1)
    expect(columns.map((c) => c.minWidth)).toEqual([80, 240, 80, 80, 80, 80])
    expect(columns.map((c) => c.className)).toEqual(['', 'data-tag__rfid', '', '', '', ''])
  })

  it('lets every column but the RFID one be widened, and shows a cut text whole on hover', async () => {
    const dialog = mountDialog()
    dialog.open(ROWS)
    await rendered()
    const table = dialog.$el.querySelector('.el-table').__vue__
    const columns = table.columns.slice(1)
    expect(table.border).toBe(true)
    expect(columns.map((c) => c.resizable)).toEqual([true, false, true, true, true, true])
    expect(columns[1].width).toBe(240)
    expect(columns.map((c) => c.showOverflowTooltip)).toEqual(columns.map(() => true))
  })

  it('hands the row whose number is pressed to the page, counted among all rows', async () => {
    const dialog = mountDialog()
    const chosen = []
    dialog.$on('show-row', (index) => chosen.push(index))
    dialog.open(Array.from({ length: 1000 }, (_, i) => ({ 'n@:0': i })))
    dialog.windowStart = 480
    await rendered()
    const buttons = dialog.$el.querySelectorAll('.data-tag__show')
    expect(buttons[3].textContent.trim()).toBe('485')
    expect(buttons[3].title).toBe('在标签上查看表格第 485 行')
    buttons[3].click()
    expect(chosen).toEqual([483])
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

  it('draws a window of a long list that follows the scrolling; every row is reachable', async () => {
    const dialog = mountDialog()
    const layer = dialog.$el
    const rows = Array.from({ length: 1000 }, (_, i) => ({ 'n@:0': i }))
    dialog.open(rows)
    await rendered()
    const wrapper = layer.querySelector('.el-table__body-wrapper')
    // jsdom has no layout: a 500 px layer whose rows start 100 px down, 29 px a row.
    const ROW_PX = 29
    let scrolled = 0
    layer.getBoundingClientRect = () => ({ top: 0, bottom: 500, height: 500, left: 0, right: 800, width: 800 })
    wrapper.getBoundingClientRect = () => ({ top: 100 - scrolled, height: rows.length * ROW_PX })
    const drawn = () => bodyCells(dialog).map((cells) => Number(cells[0]))
    const scrollTo = async (px) => {
      scrolled = px
      layer.dispatchEvent(new Event('scroll'))
      await rendered()
    }

    const first = drawn()
    expect(first[0]).toBe(0)
    expect(first.length).toBeLessThan(rows.length)
    expect(wrapper.style.paddingTop).toBe('0px')
    expect(wrapper.style.paddingBottom).toBe(`${(rows.length - first.length) * ROW_PX}px`)

    await scrollTo(100 + 500 * ROW_PX)
    const middle = drawn()
    expect(middle).toContain(500)
    expect(middle).toContain(500 + Math.ceil(500 / ROW_PX))
    expect(middle).toEqual(middle.map((_, i) => middle[0] + i)) // consecutive rows, in order
    expect(rowNumbers(dialog)).toEqual(middle.map((n) => n + 2))
    expect(wrapper.style.paddingTop).toBe(`${middle[0] * ROW_PX}px`)

    const seen = new Set()
    for (let px = 0; px <= 100 + rows.length * ROW_PX; px += 400) {
      await scrollTo(px)
      drawn().forEach((n) => seen.add(n))
    }
    expect(seen.size).toBe(rows.length)
    expect(drawn().at(-1)).toBe(999)
    expect(dialog.tableData).toHaveLength(1000)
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
