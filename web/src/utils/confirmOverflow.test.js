// The fit dialog stays answerable however many and however long the texts it lists.
import { afterEach, describe, expect, it } from 'vitest'
import Vue from 'vue'
import { confirmOverflow, SHOWN_CHARS } from './confirmOverflow.js'

Vue.config.productionTip = false
Vue.config.devtools = false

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
})
