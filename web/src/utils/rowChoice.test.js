import { describe, it, expect } from 'vitest'
import { createRowChoice, parseRowRange } from './rowChoice.js'

describe('createRowChoice', () => {
  it.each([
    ['single clicks toggle', [[3], [5], [3]], [5]],
    ['Shift chooses the range from the row clicked before', [[2], [6, true]], [2, 3, 4, 5, 6]],
    ['Shift backwards', [[6], [2, true]], [2, 3, 4, 5, 6]],
    ['Shift from a cleared row clears the range', [[1], [2], [3], [4], [2], [4, true]], [1]],
    ['Shift without an earlier click is a single click', [[4, true]], [4]]
  ])('%s', (_, clicks, chosen) => {
    const choice = createRowChoice(10)
    for (const [i, shift] of clicks) choice.click(i, shift)
    expect(choice.indices()).toEqual(chosen)
  })

  it('all, none and a range of sheet rows', () => {
    const choice = createRowChoice(50)
    choice.all()
    expect(choice.size()).toBe(50)
    choice.none()
    expect(choice.size()).toBe(0)
    expect(choice.range('38-43')).toEqual({ from: 36, to: 41 })
    expect(choice.indices()).toEqual([36, 37, 38, 39, 40, 41])
  })
})

describe('parseRowRange', () => {
  it.each([
    ['37-42', { from: 35, to: 40 }],
    [' 37 – 42 ', { from: 35, to: 40 }],
    ['42~37', { from: 35, to: 40 }],
    ['5 至 5', { from: 3, to: 3 }],
    ['7', { from: 5, to: 5 }],
    ['1-3', { error: '表格行号应在 2 到 101 之间' }],
    ['90-102', { error: '表格行号应在 2 到 101 之间' }],
    ['a-b', { error: '请按“起始行-结束行”填写表格行号，例如 2-11' }]
  ])('%j', (text, parsed) => {
    expect(parseRowRange(text, 100)).toEqual(parsed)
  })
})
