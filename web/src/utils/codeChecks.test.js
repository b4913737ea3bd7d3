import { describe, it, expect } from 'vitest'
import { checkCode, checkEntries, writtenBefore } from './codeChecks.js'

describe('checkCode', () => {
  it.each([
    ['B00000945400001369FFFFFF', 'B00000945400001369FFFFFF', null],
    ['  e200001a\t', 'E200001A', null],
    ['\u3000E200\u00a0', 'E200', null],
    [1234, '1234', null],
    ['', '', '没有 RFID 编码'],
    [undefined, '', '没有 RFID 编码'],
    ['   ', '', '只有空格，没有 RFID 编码'],
    ['E20G', 'E20G', '第 4 个字符是字母“G”（十六进制只有 A–F）'],
    ['E2\uff10\uff10', 'E2\uff10\uff10', '第 3 个字符是全角数字“０”'],
    ['E200\u200b', 'E200\u200b', '第 5 个字符是看不见的字符（U+200B 零宽空格）'],
    ['\ufeffE200', '\ufeffE200', '第 1 个字符是看不见的字符（U+FEFF 零宽不换行空格（BOM））'],
    ['E2 00', 'E2 00', '第 3 个字符是空格'],
    ['E2\u300000', 'E2\u300000', '第 3 个字符是全角空格'],
    ['E200-0001', 'E200-0001', '第 5 个字符是字符“-”'],
    [1.5e+23, '1.5e+23', '第 2 个字符是字符“.”'],
    ['E2000000000000000000000', 'E2000000000000000000000', '有 23 位，不是 4 的倍数（标签按每 4 位一组写入）'],
    ['A'.repeat(128), 'A'.repeat(128), '有 128 位，超过标签能写的 124 位（496 比特）'],
    ['a'.repeat(124), 'A'.repeat(124), null]
  ])('%j gives %j: %s', (value, code, text) => {
    const checked = checkCode(value)
    expect(checked.code).toBe(code)
    expect(checked.problem ? checked.problem.text : null).toBe(text)
  })
})

describe('checkEntries', () => {
  const entry = (sheetRow, code) => ({ sheetRow, code })

  it('names each duplicate group by its sheet rows and leaves every row of it out', () => {
    const checks = checkEntries([entry(2, 'E200'), entry(3, 'e200 '), entry(4, 'E201'), entry(5, undefined), entry(6, 'E20G'), entry(7, 'E200'), entry(8, 'E201')])
    expect(checks.duplicates).toEqual([{ code: 'E200', sheetRows: [2, 3, 7] }, { code: 'E201', sheetRows: [4, 8] }])
    expect(checks.printable).toEqual([])
    expect(checks.noCode.map((e) => e.sheetRow)).toEqual([5])
    expect(checks.invalid).toEqual([{ sheetRow: 6, code: 'E20G', text: '第 4 个字符是字母“G”（十六进制只有 A–F）' }])
  })

  it('keeps the rows that can be written, in order, with their codes normalised', () => {
    const checks = checkEntries([entry(2, ' e200'), entry(3, 'E201'), entry(4, 'X')])
    expect(checks.printable).toEqual([entry(2, 'E200'), entry(3, 'E201')])
    expect(checks.duplicates).toEqual([])
  })
})

describe('writtenBefore', () => {
  const printable = [{ sheetRow: 2, code: 'E200' }, { sheetRow: 3, code: 'E201' }, { sheetRow: 4, code: 'E202' }, { sheetRow: 5, code: 'E203' }]
  it('names codes written or unverified before, not void tags nor the job being reprinted', () => {
    const history = {
      E200: { job: 7, at: '2026-12-17T08:00:00Z', tag: 'written' },
      E201: { job: 7, at: '2026-12-17T08:00:01Z', tag: 'void' },
      E202: { job: 9, at: '2026-12-17T08:00:02Z', tag: 'unverified' },
      E203: { job: 12, at: '2026-12-17T08:00:03Z', tag: 'written' }
    }
    expect(writtenBefore(printable, history, 12).map((h) => [h.sheetRow, h.job, h.tag])).toEqual([[2, 7, 'written'], [4, 9, 'unverified']])
    expect(writtenBefore(printable, history).map((h) => h.sheetRow)).toEqual([2, 4, 5])
  })
})
