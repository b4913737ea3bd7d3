import { describe, it, expect } from 'vitest'
import { charactersMessage, printedCharacters, unprintableCharacters } from './textCharacters.js'
import { tag1, tag2 } from './tags.js'
import { sampleRow } from './__fixtures__/workedExample.js'

describe('unprintableCharacters', () => {
  it.each([
    ['every character printable, beyond U+FFFF too', { '医院名称@:0': '齉龘靐𠀀医院' }, []],
    ['a NUL in the name', { '医院名称@:0': '齉龘靐\u0000医院' }, [['医院名称', 'U+0000', '控制字符（空字符）']]],
    ['a tab and a DEL in one line', { '资产名称：@:3': '离心\t机\u007f' }, [['资产名称', 'U+0009', '控制字符（制表符）'], ['资产名称', 'U+007F', '控制字符（删除符）']]],
    ['half a character', { '规格型号：@:4': 'KDC\ud840' }, [['规格型号', 'U+D840', '残缺的字符（只有一半）']]]
  ])('%s', (_, change, expected) => {
    const found = unprintableCharacters(tag2(), [{ ...sampleRow(), ...change }], [7])
    expect(found.map((f) => [f.field, f.code, f.why])).toEqual(expected)
    expect(found.every((f) => f.sheetRow === 7)).toBe(true)
  })

  it('names the row, field and code in the dialog', () => {
    const found = unprintableCharacters(tag1(), [{ ...sampleRow(), '医院名称@:0': 'A\u0001B' }])
    expect(charactersMessage(found).lines).toEqual(['表格第 2 行「医院名称」：U+0001，控制字符'])
    expect(charactersMessage(found).rows).toEqual([2])
  })

  it('names the characters the print service says its face lacks, asked once each', () => {
    const row = { ...sampleRow(), '医院名称@:0': '齉龘靐𠀀医院', '资产名称：@:3': '𠀀' }
    expect(printedCharacters(tag2(), [row]).filter((c) => c === '𠀀')).toEqual(['𠀀'])
    const found = unprintableCharacters(tag2(), [row], [4], new Set(['𠀀']))
    expect(found.map((f) => [f.sheetRow, f.field, f.code, f.why])).toEqual([
      [4, '医院名称', 'U+20000', '“𠀀”，打印机的字体里没有这个字'], [4, '资产名称', 'U+20000', '“𠀀”，打印机的字体里没有这个字']])
  })
})
