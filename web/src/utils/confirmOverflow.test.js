// @vitest-environment jsdom
// The fit dialog stays answerable however many and however long the texts it lists.
import { afterEach, describe, expect, it, vi } from 'vitest'
import Vue from 'vue'
import { confirmOverflow, SHOWN_CHARS } from './confirmOverflow.js'

Vue.config.productionTip = false
Vue.config.devtools = false

const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0))
}
const tick = () => new Promise((resolve) => setTimeout(resolve, 0))
const press = (text) => [...document.querySelectorAll('.overflow-confirm button')].find((b) => b.textContent.trim() === text).click()

afterEach(() => { document.body.innerHTML = '' })

describe('confirmOverflow', () => {
  const long = '名'.repeat(2000) + '<b>'
  const lines = [...Array.from({ length: 8 }, (_, i) => `表格第 ${i + 2} 行「医院名称」：` + 'x'.repeat(120)), long, '表格第 3 行「RFID」：短']

  it('scrolls the list, shows long texts shortened with the whole on hover, and can be answered', async () => {
    const answer = confirmOverflow({ intro: '以下文字超出标签：', lines })
    await Vue.nextTick()
    const list = document.querySelector('.overflow-confirm .el-message-box__message .overflow-scroll')
    expect(list.style.overflowY).toBe('auto')
    expect(list.style.maxHeight).toMatch(/^calc\(100vh - \d+px\)$/)
    const items = [...list.querySelectorAll('li')]
    expect(items.map((li) => li.title)).toEqual(lines)
    expect(items.map((li) => [...li.textContent].length)).toEqual([...Array(9).fill(SHOWN_CHARS), [...lines[9]].length])
    expect(items[8].textContent).toBe('名'.repeat(SHOWN_CHARS - 1) + '…')
    expect(list.querySelector('b')).toBeNull() // cell text never becomes markup
    press('仍然打印')
    await tick()
    expect(await answer).toBe(true)
  })

  it('a row named in the list is opened on the label: the box goes back, nothing prints', async () => {
    const onShow = vi.fn()
    const answer = confirmOverflow({ intro: 'i', lines: ['表格第 7 行「医院名称」：<b>x</b>', '等，共 12 处'], rows: [7, null] }, { onShow })
    await settle()
    const items = [...document.querySelectorAll('.overflow-confirm .overflow-list li')]
    expect(items.map((li) => li.querySelectorAll('[data-sheet-row]').length)).toEqual([1, 0])
    expect(items[0].textContent).toContain('<b>x</b>')
    items[0].querySelector('button').click()
    expect(await answer).toBe(false)
    expect(onShow).toHaveBeenCalledWith(7)
  })

  it('printing anyway opens no row', async () => {
    const onShow = vi.fn()
    const answer = confirmOverflow({ intro: 'i', lines: ['a'], rows: [2] }, { onShow })
    await settle()
    document.querySelector('.overflow-confirm .el-button--primary').click()
    expect(await answer).toBe(true)
    expect(onShow).not.toHaveBeenCalled()
  })
})
