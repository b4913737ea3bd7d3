// @vitest-environment jsdom
import { describe, it, expect, vi, afterEach } from 'vitest'
import { confirmOverflow } from './confirmOverflow.js'

const settle = async () => {
  for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0))
}

afterEach(() => { document.body.innerHTML = '' })

describe('confirmOverflow', () => {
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
