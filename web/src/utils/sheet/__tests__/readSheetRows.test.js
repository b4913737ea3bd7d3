import { describe, it, expect } from 'vitest'
import * as XLSX from 'xlsx'
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { readSheetRows } from '../index.js'
import { readWorkbookGrid } from '../workbookGrid.js'
import { workbookBytes, patchParts, xlsxWithSheetData, encryptedWorkbookBytes, streamedZip } from './workbookFixtures.js'

const text = (t) => ({ t: 's', v: t })
const TEMPLATE_HEADERS = ['医院名称', 'RFID', '出厂编号：', '资产名称：', '规格型号：', '归属科室：', '启用日期：']
const TEMPLATE_SAMPLE = ['岚朔科技集团', 'B00000945400001369FFFFFF', 'SE-M21203400090', '低速离心机', 'KDC-1044', '总务办', '2013-03-02']

function templateWorkbook(bookType = 'xlsx') {
  const sample = TEMPLATE_SAMPLE.map(text)
  for (const i of [5, 6]) sample[i].z = '@'
  return workbookBytes({
    Sheet1: [TEMPLATE_HEADERS.map(text), sample],
    Sheet2: [],
    Sheet3: []
  }, { bookType })
}

describe('readSheetRows on workbooks', () => {
  it.each(['xlsx', 'biff8'])('reads the seven-column template (%s) as one record of texts', (bookType) => {
    const rows = readSheetRows(templateWorkbook(bookType))
    expect(rows).toHaveLength(1)
    expect(Object.keys(rows[0])).toEqual(TEMPLATE_HEADERS.map((h, i) => `${h}@:${i}`))
    expect(Object.values(rows[0])).toEqual(TEMPLATE_SAMPLE)
  })

  it.each([
    ['打印模板.xlsx', TEMPLATE_HEADERS, TEMPLATE_SAMPLE],
    ['打印模板-空标.xlsx', TEMPLATE_HEADERS.slice(0, 2), TEMPLATE_SAMPLE.slice(0, 2)]
  ])('reads the served template %s', (name, headers, sample) => {
    const bytes = new Uint8Array(readFileSync(path.resolve(__dirname, '../../../../public/excel', name)))
    const rows = readSheetRows(bytes)
    expect(rows).toHaveLength(1)
    expect(Object.keys(rows[0])).toEqual(headers.map((h, i) => `${h}@:${i}`))
    expect(Object.values(rows[0])).toEqual(sample)
  })

  it('accepts an ArrayBuffer as well as a Uint8Array', () => {
    const bytes = templateWorkbook()
    const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength)
    expect(readSheetRows(buffer)).toEqual(readSheetRows(bytes))
  })

  it('counts columns from the start of the used range', () => {
    const rows = readSheetRows(xlsxWithSheetData(
      '<row r="2"><c r="B2" t="inlineStr"><is><t>医院名称</t></is></c><c r="C2" t="inlineStr"><is><t>RFID</t></is></c></row>' +
      '<row r="3"><c r="B3" t="inlineStr"><is><t>甲</t></is></c><c r="C3" t="inlineStr"><is><t>E200</t></is></c></row>',
      'B2:C3'))
    expect(rows).toEqual([{ '医院名称@:0': '甲', 'RFID@:1': 'E200' }])
  })

  it('keeps the shape of the table: empty header, short row, blank row, duplicate headers', () => {
    const rows = readSheetRows(workbookBytes({
      Sheet1: [
        ['名称', 'RFID', null, '名称', '数量'],
        ['a', 'R1', 'dropped', 'b', 1],
        ['short'],
        [],
        ['c', 'R3', 'dropped', 'd', 2, 'right of last header']
      ]
    }))
    const keys = ['名称@:0', 'RFID@:1', '名称@:3', '数量@:4']
    expect(rows).toHaveLength(4)
    for (const row of rows) expect(Object.keys(row)).toEqual(keys)
    expect(Object.values(rows[0])).toEqual(['a', 'R1', 'b', 1])
    expect(Object.values(rows[1])).toEqual(['short', undefined, undefined, undefined])
    expect(Object.values(rows[2])).toEqual([undefined, undefined, undefined, undefined])
    expect(Object.values(rows[3])).toEqual(['c', 'R3', 'd', 2])
  })

  it('reads numbers raw whatever their number format, dates as the sheet shows them', () => {
    const cells = [
      ['percent', { t: 'n', v: 0.12, z: '0%' }, 0.12],
      ['currency', { t: 'n', v: 1234.5, z: '"$"#,##0.00' }, 1234.5],
      ['thousands', { t: 'n', v: 1234567, z: '#,##0' }, 1234567],
      ['custom', { t: 'n', v: 7, z: '000' }, 7],
      ['date', { t: 'n', v: 41335, z: 'yyyy-mm-dd' }, '2013-03-02'],
      ['datetime', { t: 'n', v: 41335.5, z: 'yyyy-mm-dd hh:mm' }, '2013-03-02 12:00'],
      ['regional short date', { t: 'n', v: 41335, z: 'm/d/yy' }, '2013/3/2'],
      ['chinese date', { t: 'n', v: 41335, z: 'yyyy"年"m"月"d"日"' }, '2013年3月2日'],
      ['true', { t: 'b', v: true }, true],
      ['false', { t: 'b', v: false }, false],
      ['empty text', { t: 's', v: '' }, ''],
      ['digits as text', { t: 's', v: '0012' }, '0012']
    ]
    for (const bookType of ['xlsx', 'biff8']) {
      const rows = readSheetRows(workbookBytes({ Sheet1: [cells.map((c) => c[0]), cells.map((c) => c[1])] }, { bookType }))
      expect(Object.values(rows[0]), bookType).toEqual(cells.map((c) => c[2]))
    }
  })

  it('gives null for #NULL!, no value for other errors, formula results and 0 when none is stored', () => {
    const errors = ['#DIV/0!', '#N/A', '#NAME?', '#NUM!', '#REF!', '#VALUE!']
    const header = '<row r="1">' + ['A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', 'I', 'J', 'K'].map((c, i) =>
      `<c r="${c}1" t="inlineStr"><is><t>h${i}</t></is></c>`).join('') + '</row>'
    const row = '<row r="2">' +
      '<c r="A2" t="e"><v>#NULL!</v></c>' +
      errors.map((e, i) => `<c r="${'BCDEFG'[i]}2" t="e"><v>${e}</v></c>`).join('') +
      '<c r="H2"><f>1+1</f><v>2</v></c>' +
      '<c r="I2" t="str"><f>"a"&amp;"b"</f><v>ab</v></c>' +
      '<c r="J2"><f>SUM(Z1:Z9)</f></c>' +
      '<c r="K2" t="b"><f>TRUE()</f><v>1</v></c></row>'
    const rows = readSheetRows(xlsxWithSheetData(header + row, 'A1:K2'))
    expect(Object.values(rows[0])).toEqual([null, ...errors.map(() => undefined), 2, 'ab', 0, true])
    // Text, boolean and error formulas without a stored result are 0 too; stored results stay.
    const typed = '<row r="1">' + ['A', 'B', 'C', 'D', 'E', 'F', 'G'].map((c, i) => `<c r="${c}1" t="inlineStr"><is><t>h${i}</t></is></c>`).join('') +
      '</row><row r="2"><c r="A2" t="str"><f>"a"</f></c><c r="B2" t="b"><f>TRUE()</f></c><c r="C2" t="e"><f>1/0</f></c>' +
      '<c r="D2" t="str"><f>""</f><v></v></c><c r="E2" t="b"><f>FALSE()</f><v>0</v></c><c r="F2" t="str"><f t="shared" ref="F2:G2" si="0">"x"</f></c><c r="G2" t="str"><f t="shared" si="0"/></c></row>'
    expect(Object.values(readSheetRows(xlsxWithSheetData(typed, 'A1:G2'))[0])).toEqual([0, 0, 0, '', false, 0, 0])
  })

  it('writes header texts by the header rules', () => {
    const headers = [{ t: 'n', v: 12 }, { t: 'n', v: 0.1 }, { t: 'n', v: 1e21 }, { t: 'n', v: 123456789012345680000 },
      { t: 'n', v: 1e-7 }, { t: 'n', v: 0.000001 }, { t: 'b', v: true }, { t: 'b', v: false },
      { t: 'e', v: 0x00 }, { t: 'e', v: 0x07 }, { t: 's', v: 'a@:b' }, { t: 's', v: 'x.y[0]' }]
    const rows = readSheetRows(workbookBytes({ Sheet1: [headers, [1]] }, { ref: 'A1:L2' }))
    expect(Object.keys(rows[0])).toEqual(['12@:0', '0.1@:1', '1e+21@:2', '123456789012345680000@:3', '1e-7@:4',
      '0.000001@:5', 'true@:6', 'false@:7', 'null@:8', 'a@:b@:10', 'x.y[0]@:11'])
  })

  it('keeps rich and inline text, joined', () => {
    const sst = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="2" uniqueCount="2">' +
      '<si><t>head</t></si><si><r><rPr><b/></rPr><t>Bo</t></r><r><t xml:space="preserve">ld text</t></r></si></sst>'
    let bytes = xlsxWithSheetData('<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="inlineStr"><is><t>inline</t></is></c></row>' +
      '<row r="2"><c r="A2" t="s"><v>1</v></c><c r="B2" t="inlineStr"><is><r><t>in</t></r><r><t>line</t></r></is></c></row>', 'A1:B2')
    bytes = addSharedStrings(bytes, sst)
    expect(readSheetRows(bytes)).toEqual([{ 'head@:0': 'Bold text', 'inline@:1': 'inline' }])
  })

  it('reads the recorded range: formatted empty rows below become blank records, cells outside are not read', () => {
    const data = '<row r="1"><c r="A1" t="inlineStr"><is><t>h</t></is></c></row>' +
      '<row r="2"><c r="A2"><v>1</v></c><c r="D2"><v>9</v></c></row>' +
      '<row r="4"><c r="A4" s="0"/></row>' +
      '<row r="9"><c r="A9"><v>5</v></c></row>'
    expect(readSheetRows(xlsxWithSheetData(data, 'A1:A4'))).toEqual([{ 'h@:0': 1 }, { 'h@:0': undefined }, { 'h@:0': undefined }])
  })

  it('without a recorded range uses the rectangle around the values, whatever rows and formatted cells lie beyond', () => {
    const data = '<row r="3"><c r="C3" t="inlineStr"><is><t>h</t></is></c><c r="D3" t="inlineStr"><is><t>k</t></is></c></row>' +
      '<row r="4"><c r="C4"><v>1</v></c></row>'
    const beyond = '<row r="6"><c r="F6" s="0"/></row><row r="8"/>'
    expect(readSheetRows(xlsxWithSheetData(data, null))).toEqual([{ 'h@:0': 1, 'k@:1': undefined }])
    expect(readSheetRows(xlsxWithSheetData(data + beyond, null))).toEqual([{ 'h@:0': 1, 'k@:1': undefined }])
    // The sheet looked at is the first in tab order, found through the workbook's relationships.
    const twoSheets = workbookBytes({ First: [['a'], ['1']], Second: [['b'], ['2']] })
    const noDimension = (t) => t.replace(/<dimension [^>]*\/>/, '').replace('</sheetData>', '<row r="7"/></sheetData>')
    expect(readSheetRows(patchParts(twoSheets, { 'xl/worksheets/sheet1.xml': noDimension }))).toEqual([{ 'a@:0': '1' }])
    expect(readSheetRows(patchParts(twoSheets, { 'xl/worksheets/sheet2.xml': noDimension }))).toEqual([{ 'a@:0': '1' }])
    // A recorded range still counts the formatted cells inside it.
    expect(readSheetRows(xlsxWithSheetData(data + beyond, 'C3:D6'))).toHaveLength(3)
  })

  it('reads the first sheet in tab order, hidden or not, active or not', () => {
    const bytes = workbookBytes({ First: [['a'], ['1']], Second: [['b'], ['2']] }, { hidden: [0], activeTab: 1 })
    expect(readSheetRows(bytes)).toEqual([{ 'a@:0': '1' }])
    const reordered = patchParts(bytes, { 'xl/workbook.xml': (t) => t.replace(/(<sheet [^>]*\/>)(<sheet [^>]*\/>)/, '$2$1') })
    expect(readSheetRows(reordered)).toEqual([{ 'b@:0': '2' }])
  })

  it('gives an empty list for an empty sheet, a header-only sheet and a blank header row gives keyless records', () => {
    expect(readSheetRows(workbookBytes({ Sheet1: [] }))).toEqual([])
    expect(readSheetRows(workbookBytes({ Sheet1: [['a', 'b']] }))).toEqual([])
    expect(readSheetRows(workbookBytes({ Sheet1: [[], ['x', 'y']] }))).toEqual([{}])
  })

  it('makes prototype-named headers ordinary keys', () => {
    const rows = readSheetRows(workbookBytes({ Sheet1: [['__proto__', 'constructor', 'toString'], ['p', 'c', 't']] }))
    expect(Object.keys(rows[0])).toEqual(['__proto__@:0', 'constructor@:1', 'toString@:2'])
    expect(Object.getPrototypeOf(rows[0])).toBe(Object.prototype)
    expect(JSON.parse(JSON.stringify(rows[0]))).toEqual({ '__proto__@:0': 'p', 'constructor@:1': 'c', 'toString@:2': 't' })
    expect({}.p).toBeUndefined()
  })
})

describe('refused content', () => {
  const template = templateWorkbook()
  const utf16 = new Uint8Array([0xff, 0xfe, 0x61, 0x00, 0x2c, 0x00, 0x62, 0x00])
  const cases = [
    ['a damaged zip', template.slice(0, Math.floor(template.length / 2))],
    ['a password-protected workbook', encryptedWorkbookBytes()],
    ['a workbook whose first sheet part is missing', patchParts(template, {
      'xl/_rels/workbook.xml.rels': (t) => t.replace('worksheets/sheet1.xml', 'worksheets/missing.xml')
    })],
    ['a zip that holds no workbook', zipOf('hello.txt', 'hi')],
    ['a compound file that holds no workbook', oleOf('hello.txt', 'hi')],
    ['a PNG picture', new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13])],
    ['a little-endian TIFF picture', new Uint8Array([0x49, 0x49, 0x2a, 0x00, 8, 0, 0, 0])],
    ['a big-endian TIFF picture', new Uint8Array([0x4d, 0x4d, 0x00, 0x2a, 0, 0, 0, 8])],
    ['UTF-16 little-endian text', utf16],
    ['UTF-16 big-endian text', new Uint8Array([0xfe, 0xff, 0x00, 0x61])]
  ]
  it.each(cases)('throws for %s', (_name, bytes) => {
    expect(() => readSheetRows(bytes)).toThrow(Error)
  })

  it.each([
    ['a JPEG picture', new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 0x2c, 0x41, 0x0a, 0x31])],
    ['a GIF picture', new Uint8Array([0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x2c, 0x0a])]
  ])('refuses %s with a reason for the operator', (_name, bytes) => {
    expect(() => readSheetRows(bytes)).toThrow(expect.objectContaining({ name: 'ImportRefusal', reason: '文件是图片，不是表格' }))
  })

  it.each([
    ['a password-protected workbook', () => encryptedWorkbookBytes(), /密码/],
    ['a damaged zip', () => template.slice(0, Math.floor(template.length / 2)), /损坏/]
  ])('names the reason for %s', (_name, bytes, reason) => {
    expect(() => readSheetRows(bytes())).toThrow(expect.objectContaining({ reason: expect.stringMatching(reason) }))
  })
})

describe('bounded reading', () => {
  const threeRows = '<row r="1"><c r="A1" t="inlineStr"><is><t>h</t></is></c><c r="B1" t="inlineStr"><is><t>RFID</t></is></c></row>' +
    '<row r="2"><c r="A2"><v>1</v></c></row><row r="3"><c r="B3" s="0"/></row>'
  it.each(['A1:XFD1048576', 'A1:G1048576'])('cuts a recorded range of %s to the stored cells', (ref) => {
    expect(readSheetRows(xlsxWithSheetData(threeRows, ref))).toEqual([{ 'h@:0': 1, 'RFID@:1': undefined }, { 'h@:0': undefined, 'RFID@:1': undefined }])
  })

  it('shares one blank record among rows without stored cells', () => {
    const data = threeRows + '<row r="5000"><c r="A5000" s="0"/></row>'
    const rows = readSheetRows(xlsxWithSheetData(data, 'A1:B5000'))
    expect(rows).toHaveLength(4999)
    expect(rows[2]).toBe(rows[4997])
    expect(rows[4998]).toEqual({ 'h@:0': undefined, 'RFID@:1': undefined })
  })

  it('refuses a sheet that needs more cells than the limit, naming both numbers', () => {
    const data = '<row r="1"><c r="A1"><v>1</v></c></row><row r="100"><c r="Z100"><v>2</v></c></row>'
    expect(() => readWorkbookGrid(xlsxWithSheetData(data, 'A1:Z100'), 2000))
      .toThrow(expect.objectContaining({ name: 'ImportRefusal', reason: '表格过大：第一张工作表需要 2,600 个单元格，超过上限 2,000 个' }))
    expect(readWorkbookGrid(xlsxWithSheetData(data, 'A1:Z100'), 2600)).toHaveLength(100)
  })

  // Two megabytes of text: 70 cells of 30,000 characters (about the most a cell holds).
  const rows = [['h', 'RFID'], ...Array.from({ length: 70 }, (_, i) => ['a'.repeat(30000) + i, 'B0'])]
  const longWorkbook = () => workbookBytes({ Sheet1: rows })
  const characters = (grid) => grid.reduce((n, row) => n + (row || []).reduce((m, cell) => m + String(cell ?? '').length, 0), 0)
  const allCharacters = characters(rows)

  it('refuses a workbook that declares more inflated bytes than the bound, before inflating it', () => {
    const bytes = longWorkbook()
    expect(() => readWorkbookGrid(bytes, 3000000, 1048576))
      .toThrow(expect.objectContaining({ name: 'ImportRefusal', reason: '表格过大：工作簿解压后超过上限 1 MB' }))
    expect(characters(readWorkbookGrid(bytes, 3000000, 4 * 1048576))).toBe(allCharacters)
  })

  it('inflates an entry no further than its directory declares, when its local header gives no size', () => {
    const honest = streamedZip(longWorkbook())
    expect(characters(readWorkbookGrid(honest))).toBe(allCharacters) // such zips are read as before
    const declared = 64 * 1024
    const lying = streamedZip(longWorkbook(), { 'xl/worksheets/sheet1.xml': declared, 'xl/sharedStrings.xml': declared })
    let grid = []
    try {
      grid = readWorkbookGrid(lying)
    } catch (error) {
      expect(error.name).toBe('ImportRefusal') // cut short, the part may no longer be readable
    }
    expect(characters(grid)).toBeLessThanOrEqual(2 * declared)
  })
})

function addSharedStrings(bytes, sstXml) {
  const zip = XLSX.CFB.read(bytes, { type: 'array' })
  XLSX.CFB.utils.cfb_add(zip, 'xl/sharedStrings.xml', new TextEncoder().encode(sstXml))
  let out = new Uint8Array(XLSX.CFB.write(zip, { fileType: 'zip', type: 'array' }))
  out = patchParts(out, {
    'xl/_rels/workbook.xml.rels': (t) => t.replace('</Relationships>',
      '<Relationship Id="rIdS" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/></Relationships>'),
    '[Content_Types].xml': (t) => t.replace('</Types>',
      '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>')
  })
  return out
}

function zipOf(name, text) {
  const cfb = XLSX.CFB.utils.cfb_new()
  XLSX.CFB.utils.cfb_add(cfb, name, new TextEncoder().encode(text))
  return new Uint8Array(XLSX.CFB.write(cfb, { fileType: 'zip', type: 'array' }))
}

function oleOf(name, text) {
  const cfb = XLSX.CFB.utils.cfb_new()
  XLSX.CFB.utils.cfb_add(cfb, name, new TextEncoder().encode(text))
  return new Uint8Array(XLSX.CFB.write(cfb, { type: 'array' }))
}
