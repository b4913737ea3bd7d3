// Makes the two template workbooks into public/excel/ (run by hand: `npm run workbooks`; the
// outputs are committed). Sheets Sheet1..Sheet3, only Sheet1 filled, every cell text.
import { writeFileSync, mkdirSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import path from 'node:path'
import * as XLSX from 'xlsx'

const here = path.dirname(fileURLToPath(import.meta.url))
const excelDir = path.join(here, '..', 'public', 'excel')

// Column widths in characters: B holds the 24-digit RFID code.
const WIDE = 32.625
const NORMAL = 20.375
// Cells kept as text even when a date or number is typed into them.
const TEXT_FORMAT_CELLS = ['G1', 'G2', 'F2']

export const TEMPLATES = [
  {
    file: '打印模板.xlsx',
    rows: [
      ['医院名称', 'RFID', '出厂编号：', '资产名称：', '规格型号：', '归属科室：', '启用日期：'],
      ['岚朔科技集团', 'B00000945400001369FFFFFF', 'SE-M21203400090', '低速离心机', 'KDC-1044', '总务办', '2013-03-02']
    ]
  },
  {
    file: '打印模板-空标.xlsx',
    rows: [
      ['医院名称', 'RFID'],
      ['岚朔科技集团', 'B00000945400001369FFFFFF']
    ]
  }
]

export function buildWorkbook (rows) {
  const sheet = {}
  rows.forEach((row, r) => row.forEach((text, c) => {
    sheet[XLSX.utils.encode_cell({ r, c })] = { t: 's', v: text }
  }))
  const columns = rows[0].length
  sheet['!ref'] = XLSX.utils.encode_range({ s: { r: 0, c: 0 }, e: { r: rows.length - 1, c: columns - 1 } })
  for (const address of TEXT_FORMAT_CELLS) {
    if (sheet[address]) sheet[address].z = '@'
  }
  sheet['!cols'] = Array.from({ length: columns }, (_, c) => ({ width: c === 1 ? WIDE : NORMAL }))
  const book = XLSX.utils.book_new()
  XLSX.utils.book_append_sheet(book, sheet, 'Sheet1')
  XLSX.utils.book_append_sheet(book, {}, 'Sheet2')
  XLSX.utils.book_append_sheet(book, {}, 'Sheet3')
  return book
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  mkdirSync(excelDir, { recursive: true })
  for (const { file, rows } of TEMPLATES) {
    const data = XLSX.write(buildWorkbook(rows), { type: 'buffer', bookType: 'xlsx', bookSST: true, compression: true })
    writeFileSync(path.join(excelDir, file), data)
    console.log(`excel/${file}  ${data.length} bytes`)
  }
}
