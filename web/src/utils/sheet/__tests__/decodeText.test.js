// Text that cannot be decoded is refused for what it is: binary data, or text in an encoding the
// page does not read, with the line where the undecodable bytes start.
import { describe, expect, it } from 'vitest'
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { readSheetRows } from '../index.js'

const utf8 = (text) => new TextEncoder().encode(text)
const join = (...parts) => {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0))
  let at = 0
  for (const p of parts) { out.set(p, at); at += p.length }
  return out
}
const lines = Array.from({ length: 40 }, (_, i) => `岚朔科技集团第${i}分院,B00000945400001369FF${i}`)
const refusal = (reason) => expect.objectContaining({ name: 'ImportRefusal', reason })

describe('undecodable text', () => {
  it.each([
    ['UTF-8 with one stray byte on line 3', join(utf8('医院名称,RFID\n' + lines[0] + '\n'), new Uint8Array([0xff]), utf8(lines.slice(1).join('\n'))), 3],
    ['UTF-8 marked, with stray bytes on line 2', join(new Uint8Array([0xef, 0xbb, 0xbf]), utf8('医院名称,RFID\n'), new Uint8Array(40).fill(0xff)), 2]
  ])('is refused as text in an encoding the page does not read: %s', (_name, bytes, line) => {
    expect(() => readSheetRows(bytes)).toThrow(refusal(
      `文件是文本，但不是页面能读的编码（UTF-8 或 GBK/GB18030）：第 ${line} 行起有无法识别的字节，请在 Excel 中另存为“CSV UTF-8”后再导入`))
  })

  it.each([
    ['NUL bytes', join(utf8('a,b\n'), new Uint8Array([0, 1, 2]))],
    ['control characters', join(utf8('a,b\n'), new Uint8Array(20).fill(0x01))]
  ])('is refused as binary data: %s', (_name, bytes) => {
    expect(() => readSheetRows(bytes)).toThrow(refusal('文件不是文本也不是表格（含有控制字符等二进制数据）'))
  })

  // GBK bytes of a line, from the template as Chinese Excel saves it: "岚朔科技集团,B000…".
  const gbkLine = () => {
    const bytes = new Uint8Array(readFileSync(path.join(__dirname, 'fixtures', 'template-gbk.csv')))
    const lines = []
    for (let at = 0; at < bytes.length;) {
      const end = bytes.indexOf(10, at)
      lines.push(bytes.subarray(at, end < 0 ? bytes.length : end + 1))
      at = end < 0 ? bytes.length : end + 1
    }
    return lines[1]
  }
  const mixed = (first, second) =>
    `文件混用了两种编码：第 ${first[0]} 行是 ${first[1]}，第 ${second[0]} 行是 ${second[1]}，同一个文件只能用一种，否则一部分行会读成别的字；请在 Excel 中另存为“CSV UTF-8”后再导入`

  it.each([
    ['GBK lines with one UTF-8 line', () => join(gbkLine(), gbkLine(), utf8('设备乙,E200\r\n'), gbkLine()), [1, 'GBK/GB18030'], [3, 'UTF-8']],
    ['UTF-8 lines with one GBK line', () => join(utf8('医院名称,RFID\r\n设备乙,E200\r\n'), gbkLine(), utf8('设备丙,E201\r\n')), [1, 'UTF-8'], [3, 'GBK/GB18030']],
    ['UTF-8 marked, with one GBK line', () => join(new Uint8Array([0xef, 0xbb, 0xbf]), utf8('RFID,x\r\nE200,a\r\n'), gbkLine()), [1, 'UTF-8'], [3, 'GBK/GB18030']],
    ['UTF-8 marked, GBK line first', () => join(new Uint8Array([0xef, 0xbb, 0xbf]), utf8('RFID,x\r\n'), gbkLine(), utf8('设备乙,E200\r\n')), [2, 'GBK/GB18030'], [3, 'UTF-8']]
  ])('refuses %s, naming a line of each', (_name, bytes, first, second) => {
    expect(() => readSheetRows(bytes())).toThrow(refusal(mixed(first, second)))
  })

  it('reads a GBK line whose bytes happen to be UTF-8 of other letters as GBK, with the rest', () => {
    // "院" in GBK is D4 BA, which UTF-8 reads as "Ժ": two-byte UTF-8 is no sign of a UTF-8 line.
    const rows = readSheetRows(join(gbkLine(), new Uint8Array([0xd4, 0xba, 0x2c, 0x45, 0x32, 0x30, 0x30, 0x0d, 0x0a])))
    expect(rows.map((r) => Object.values(r).slice(0, 2))).toEqual([['院', 'E200']])
  })

  it('reads GBK lines among ASCII-only ones', () => {
    const rows = readSheetRows(join(utf8('医院名称,RFID\r\n'.replace('医院名称', 'name')), gbkLine(), utf8('plain,E201\r\n')))
    expect(rows.map((r) => r['RFID@:1'])).toEqual(['B00000945400001369FFFFFF', 'E201'])
    expect(rows[0]['name@:0']).toBe('岚朔科技集团')
  })

  it('reads GB18030 text as before', () => {
    const gbk = new Uint8Array([0xd2, 0xbd, 0xd4, 0xba, 0x2c, 0x52, 0x46, 0x49, 0x44, 0x0a, 0xb0, 0xa1, 0x2c, 0x31]) // 医院,RFID / 啊,1
    expect(readSheetRows(gbk)).toEqual([{ '医院@:0': '啊', 'RFID@:1': '1' }])
  })
})
