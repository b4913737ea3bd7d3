// Bounds that hold before a sheet's cells are built: the file's size, the cells a legacy binary
// workbook stores and the length of one cell, in every kind of file.
import { describe, expect, it } from 'vitest'
import * as XLSX from 'xlsx'
import { readSheetRows } from '../index.js'
import { readWorkbookGrid } from '../workbookGrid.js'
import { MAX_CELL_CHARS, MAX_FILE_BYTES } from '../cellLimit.js'
import { xlsxWithSheetData } from './workbookFixtures.js'

// The writer stops at Excel's 32,767 characters a cell; other programs write longer cells.
const inline = (ref, text) => `<c r="${ref}" t="inlineStr"><is><t>${text}</t></is></c>`
const xlsxWithLastCell = (text) => xlsxWithSheetData(
  `<row r="1">${inline('A1', 'h')}${inline('B1', 'RFID')}</row><row r="2">${inline('A2', 'a')}${inline('B2', 'b')}</row>` +
  `<row r="3">${inline('A3', 'c')}${inline('B3', text)}</row>`, 'A1:B3')

const encoder = new TextEncoder()
const long = 'x'.repeat(MAX_CELL_CHARS + 1)
const longest = 'x'.repeat(MAX_CELL_CHARS)
const refusal = (reason) => expect.objectContaining({ name: 'ImportRefusal', reason })
const TOO_LONG_B3 = '第 3 行 B 列的单元格超过 65,536 个字符，标签上印不下'

// A legacy binary workbook whose first sheet stores `blank` formatting-only cells below two rows.
function xlsWithBlankCells (blankRows, columns) {
  const ws = XLSX.utils.aoa_to_sheet([['h', 'RFID'], ['a', 'b']])
  for (let r = 2; r < 2 + blankRows; r++) {
    for (let c = 0; c < columns; c++) ws[XLSX.utils.encode_cell({ r, c })] = { t: 'z' }
  }
  ws['!ref'] = XLSX.utils.encode_range({ s: { r: 0, c: 0 }, e: { r: 1 + blankRows, c: columns - 1 } })
  const wb = XLSX.utils.book_new()
  XLSX.utils.book_append_sheet(wb, ws, 'Sheet1')
  return new Uint8Array(XLSX.write(wb, { type: 'array', bookType: 'biff8', sheetStubs: true }))
}

describe('one cell no label can print', () => {
  it.each([
    ['delimited text', encoder.encode(`h,RFID\r\na,b\r\nc,${long}\r\n`)],
    ['delimited text, quoted', encoder.encode(`h,RFID\na,b\nc,"${long}"\n`)],
    ['delimited text, last field', encoder.encode(`h,RFID\na,b\nc,${long}`)],
    ['an xlsx workbook', xlsxWithLastCell(long)]
  ])('is refused with its row and column in %s', (_name, bytes) => {
    expect(() => readSheetRows(bytes)).toThrow(refusal(TOO_LONG_B3))
  })

  it.each([
    ['delimited text', encoder.encode(`h,RFID\na,b\nc,"${longest}"\n`)],
    ['an xlsx workbook', xlsxWithLastCell(longest)]
  ])('is read at the bound in %s', (_name, bytes) => {
    expect(readSheetRows(bytes)[1]['RFID@:1']).toHaveLength(MAX_CELL_CHARS)
  })
})

describe('a legacy binary workbook', () => {
  it('is refused for the cells it stores before they are built, naming both numbers', () => {
    const bytes = xlsWithBlankCells(40, 10) // 4 cells with values and 400 blank ones
    expect(() => readWorkbookGrid(bytes, 300))
      .toThrow(refusal('表格过大：工作簿存有 404 个单元格，超过上限 300 个'))
    expect(readWorkbookGrid(bytes, 420)).toHaveLength(42) // 42 rows of 10 columns
  })
})

describe('a file larger than any sheet the import reads', () => {
  it.each([
    ['delimited text', () => new Uint8Array(MAX_FILE_BYTES + 1).fill(0x41)],
    ['a legacy binary workbook', () => { const b = new Uint8Array(MAX_FILE_BYTES + 1); b.set(xlsWithBlankCells(1, 1)); return b }]
  ])('is refused before it is read: %s', (_name, bytes) => {
    expect(() => readSheetRows(bytes())).toThrow(refusal('文件过大：65 MB，超过上限 64 MB'))
  })
})
