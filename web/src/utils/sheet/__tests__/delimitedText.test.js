import { describe, it, expect } from 'vitest'
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { ImportRefusal } from '../importRefusal.js'
import { readSheetRows } from '../index.js'
import { detectSeparator, gridSize, readDelimitedGrid, splitFields } from '../delimitedText.js'
import { textFieldValue } from '../textFieldValue.js'

const utf8 = (s) => new TextEncoder().encode(s)
const withBom = (s) => new Uint8Array([0xef, 0xbb, 0xbf, ...utf8(s)])
const values = (rows) => rows.map((r) => Object.values(r))

describe('decoding', () => {
  const csv = '医院名称,RFID\n岚朔科技集团,B000\n'
  it('decodes UTF-8 after the byte-order mark', () => {
    expect(readSheetRows(withBom(csv))).toEqual([{ '医院名称@:0': '岚朔科技集团', 'RFID@:1': 'B000' }])
  })
  it('reads UTF-8 without the mark as UTF-8', () => {
    expect(readSheetRows(utf8(csv))).toEqual([{ '医院名称@:0': '岚朔科技集团', 'RFID@:1': 'B000' }])
  })
  it('reads text that is not UTF-8 as GB18030: the template as Chinese Excel saves it (GBK, CRLF, no mark)', () => {
    const gbk = new Uint8Array(readFileSync(path.join(__dirname, 'fixtures', 'template-gbk.csv')))
    expect(readSheetRows(gbk)).toEqual([{
      '医院名称@:0': '岚朔科技集团', 'RFID@:1': 'B00000945400001369FFFFFF', '出厂编号：@:2': 'SE-M21203400090',
      '资产名称：@:3': '低速离心机', '规格型号：@:4': 'KDC-1044', '归属科室：@:5': '总务办', '启用日期：@:6': '2013-03-02'
    }])
  })
  it('lets the UTF-8 mark win over GB18030', () => {
    // "涓" is what the UTF-8 bytes of "中" read as in GB18030; with the mark they are UTF-8.
    expect(Object.keys(readSheetRows(withBom('中,RFID\n1,2\n'))[0])).toEqual(['中@:0', 'RFID@:1'])
  })
  it.each([
    ['NUL bytes', new Uint8Array([0x61, 0x2c, 0x62, 0x0a, 0x00, 0x31])],
    ['random bytes', randomBytes(4096, 7)]
  ])('refuses %s as not a table', (_name, bytes) => {
    expect(() => readSheetRows(bytes)).toThrow(ImportRefusal)
  })
})

// Reproducible noise: a linear congruential generator.
function randomBytes (length, seed) {
  const bytes = new Uint8Array(length)
  let x = seed
  for (let i = 0; i < length; i++) {
    x = (x * 1103515245 + 12345) >>> 0
    bytes[i] = x >>> 24
  }
  return bytes
}

describe('separator', () => {
  it.each([
    ['a,b;c', ','],
    ['a\tb\tc,d', '\t'],
    ['a;b;c,d', ';'],
    ['a|b|c', '|'],
    ['a,b\tc;d|e', ','],
    ['a\tb;c', '\t'],
    ['"a;b;c",d', ','],
    ['abc', ','],
    ['', ',']
  ])('detects %j as %j', (text, sep) => {
    expect(detectSeparator(text)).toBe(sep)
  })
  it('looks only at the first 1024 characters', () => {
    expect(detectSeparator('a,b\n' + 'x'.repeat(1100) + ';;;;;')).toBe(',')
  })
  it('obeys a first line "sep=" and drops it', () => {
    expect(readSheetRows(utf8('sep=;\na,b;c\n1;2\n'))).toEqual([{ 'a,b@:0': '1', 'c@:1': '2' }])
    expect(readSheetRows(utf8('sep=|\r\nx|y\r\n3|4'))).toEqual([{ 'x@:0': '3', 'y@:1': '4' }])
    expect(readSheetRows(withBom('sep=\t\nx\ty\n5\t6\n'))).toEqual([{ 'x@:0': '5', 'y@:1': '6' }])
  })
})

describe('fields and lines', () => {
  it('splits lines at LF, CR and CR LF; quoted fields keep separators, doubled quotes and line breaks', () => {
    const text = 'a,b\r\n"x,1","say ""hi"""\r"multi\nline\r\nfield",\n"",plain"quote\n"ab"cd,e'
    expect(splitFields(text, ',')).toEqual([
      ['a', 'b'],
      ['x,1', 'say "hi"'],
      ['multi\nline\r\nfield', ''],
      ['', 'plain"quote'],
      ['abcd', 'e']
    ])
  })
  it('treats a missing closing quote as running to the end', () => {
    expect(splitFields('a,"b,c\nd', ',')).toEqual([['a', 'b,c\nd']])
  })
  it('keeps blank lines inside the range and drops trailing ones', () => {
    const rows = readSheetRows(utf8('h,k\n1,2\n\n3\n,\n\n'))
    expect(values(rows)).toEqual([['1', '2'], [undefined, undefined], ['3', undefined]])
  })
  it('gives no rows for empty content or a header line alone', () => {
    expect(readSheetRows(new Uint8Array(0))).toEqual([])
    expect(readSheetRows(withBom(''))).toEqual([])
    expect(readSheetRows(utf8('a,b\r\n'))).toEqual([])
  })
  it('drops headerless columns and fields right of the last header', () => {
    expect(readSheetRows(utf8('a,,c\n1,2,3,4\n'))).toEqual([{ 'a@:0': '1', 'c@:2': '3' }])
  })
  it('a blank first line gives records without keys', () => {
    expect(readSheetRows(utf8('\na,b\n'))).toEqual([{}])
  })
})

describe('field values', () => {
  it.each([
    ['', undefined],
    ['TRUE', true],
    ['FALSE', false],
    ['true', 'true'],
    // Fields that look like numbers stay as written: what the label carries is what the file says.
    ['0012', '0012'],
    ['-3.5', '-3.5'],
    ['+7', '+7'],
    ['1e3', '1e3'],
    ['1E03', '1E03'],
    ['5E11', '5E11'],
    ['.5', '.5'],
    ['1,234', '1,234'],
    ['1,234,567.25', '1,234,567.25'],
    ['12,34', '12,34'],
    ['$1,234.50', '$1,234.50'],
    ['-$5', '-$5'],
    ['12%', '12%'],
    ['(12)', '(12)'],
    ['($1,000.00)', '($1,000.00)'],
    [' 42 ', ' 42 '],
    ['1e999', '1e999'],
    ['0x1F', '0x1F'],
    ['12345678901234567890', '12345678901234567890'],
    ['000000000000000000001234', '000000000000000000001234'],
    ['2013-03-02', '2013-03-02'],
    ['2013/3/2', '2013/3/2'],
    ['3/2/2013', '3/2/2013'],
    ['2 March 2013', '2 March 2013'],
    ['Mar 2, 2013', 'Mar 2, 2013'],
    ['02-Mar-2013', '02-Mar-2013'],
    ['2013-03-02 12:00', '2013-03-02 12:00'],
    ['2013-03-02T18:00:00', '2013-03-02T18:00:00'],
    ['3/2/2013 6:00 PM', '3/2/2013 6:00 PM'],
    ['1900-01-01', '1900-01-01'],
    ['1900-02-28', '1900-02-28'],
    ['1900-03-01', '1900-03-01'],
    ['9999-12-31', '9999-12-31'],
    ['1899-12-31', '1899-12-31'],
    ['2013-02-30', '2013-02-30'],
    ['12:30', '12:30'],
    ['=', '='],
    ['=1+2', undefined],
    ['=A1', undefined],
    ['="007"', '007'],
    ['="a""b"', 'a"b'],
    ['   ', '   '],
    ['B00000945400001369FFFFFF', 'B00000945400001369FFFFFF']
  ])('%j gives %j', (field, expected) => {
    expect(textFieldValue(field)).toBe(expected)
  })

  it('applies the value rules to quoted fields too', () => {
    const rows = readSheetRows(utf8('a,b,c,d\n"1,234","TRUE","","=""x"""\n'))
    expect(values(rows)).toEqual([['1,234', true, undefined, 'x']])
  })
})

describe('cell limit', () => {
  it.each([
    ['a,b\nc', ','], ['a,b,\n', ','], ['"x,\ny",b\r\nc\r\n', ','], ['a"b,c\rd', ','], ['', ','], ['\n\n', ','],
    ['"unterminated,\n', ','], ['a;b;c\n"q""q";e', ';'], ['x,', ',']
  ])('counts lines and the widest line as the fields are split: %j', (text, separator) => {
    const lines = splitFields(text, separator)
    expect(gridSize(text, separator)).toEqual({ lines: lines.length, widest: Math.max(0, ...lines.map((l) => l.length)) })
  })

  it('refuses text past the limit, naming both numbers', () => {
    expect(() => readDelimitedGrid('a,b,c\n1,2,3\n4,5,6\n', 8))
      .toThrow(expect.objectContaining({ name: 'ImportRefusal', reason: '表格过大：第一张工作表需要 9 个单元格，超过上限 8 个' }))
    expect(readDelimitedGrid('a,b,c\n1,2,3\n4,5,6\n', 9)).toHaveLength(3)
  })

  it('holds CSV imports to the workbooks\' 3,000,000 cells', () => {
    const text = 'a,b,c\n'.repeat(1000001)
    expect(() => readSheetRows(new TextEncoder().encode(text)))
      .toThrow(expect.objectContaining({ name: 'ImportRefusal', reason: '表格过大：第一张工作表需要 3,000,003 个单元格，超过上限 3,000,000 个' }))
  })
})

