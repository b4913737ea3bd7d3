import { describe, it, expect } from 'vitest'
import { overflowingTexts, overflowMessage } from './labelFit.js'
import { tag2 } from './tags.js'
import { sampleRow } from './__fixtures__/workedExample.js'

// Every character as wide as the printed cell is high (twice the box height in dots).
const squareGlyphs = (text, weight, cell) => [...text].length * cell
const boxes = Object.fromEntries(tag2().map((el) => [el.elementId, { x: 0, y: 0, width: parseFloat(el.style.width), height: parseFloat(el.style.height) }]))

describe('overflowingTexts', () => {
  it.each([
    ['every text fits', {}, []],
    // The name: 200 px wide, 26 px high, so 400 dots hold 400 / 52 = 7 whole characters.
    // (Each place also says how far past its box the line goes: 416 - 400 dots, 1.4 mm.)
    ['a name of 8 characters', { '医院名称@:0': '一二三四五六七八' }, [{ sheetRow: 2, field: '医院名称', text: '一二三四五六七八', overMm: 1.4 }]],
    ['a name of 7 characters', { '医院名称@:0': '一二三四五六七' }, []],
    // A line: 220 × 18 px, 440 dots for 36-dot characters: 12 fit, the title counting.
    ['a line of 13 characters', { '资产名称：@:3': '一二三四五六七八' }, [{ sheetRow: 2, field: '资产名称', text: '资产名称：一二三四五六七八', overMm: 2.4 }]]
  ])('%s', (_, change, expected) => {
    const row = { ...sampleRow(), '医院名称@:0': '岚朔', '出厂编号：@:2': 'S', '规格型号：@:4': 'K', '启用日期：@:6': '2013', ...change }
    expect(overflowingTexts(tag2(), boxes, [row], squareGlyphs)).toEqual(expected)
  })

  it('names the sheet rows given for the printed rows', () => {
    const long = { ...sampleRow(), '医院名称@:0': '一二三四五六七八九十' }
    const found = overflowingTexts(tag2(), boxes, [long, long], (text) => (text.startsWith('一') ? 999 : 0), [5, 9])
    expect(found.map((f) => f.sheetRow)).toEqual([5, 9])
  })

  it('the message names a few places and counts the rest', () => {
    const found = Array.from({ length: 10 }, (_, i) => ({ sheetRow: i + 2, field: '医院名称', text: 'x' }))
    const { lines } = overflowMessage(found)
    expect(lines).toHaveLength(9)
    expect(lines[0]).toBe('表格第 2 行「医院名称」：x')
    expect(lines[8]).toBe('等，共 10 处')
  })

  // The name of tag1 starts 316 dots in: 780 - 316 = 464 dots of label, 8 characters of 52.
  it.each([
    ['within the label', '一二三四五六七八', '（超出框 1.4 mm）'],
    ['past the label\'s edge', '一二三四五六七八九十', '（超出标签，后 2 个字印不出来）']
  ])('says how far a line goes: %s', (_, name, words) => {
    const found = overflowingTexts(tag2(), { ...boxes, name: { x: 158, y: 40, width: 200, height: 26 } }, [{ ...sampleRow(), '医院名称@:0': name }], squareGlyphs)
    expect(overflowMessage(found).lines[0]).toBe(`表格第 2 行「医院名称」：${name}${words}`)
  })
})
