// Small workbooks for the reader tests, written with the library's own writer and, where a
// case needs XML the writer does not produce, patched part by part inside the zip.
import * as XLSX from 'xlsx'

const encoder = new TextEncoder()
const decoder = new TextDecoder()

/** Workbook bytes from arrays of rows, one array per sheet; cells may be SheetJS cell objects. */
export function workbookBytes(sheets, { bookType = 'xlsx', ref, hidden = [], activeTab } = {}) {
  const wb = XLSX.utils.book_new()
  Object.entries(sheets).forEach(([name, rows], i) => {
    const ws = XLSX.utils.aoa_to_sheet(rows)
    if (i === 0 && ref) ws['!ref'] = ref
    XLSX.utils.book_append_sheet(wb, ws, name)
  })
  wb.Workbook = wb.Workbook || {}
  wb.Workbook.Sheets = wb.SheetNames.map((name, i) => ({ name, Hidden: hidden.includes(i) ? 1 : 0 }))
  if (activeTab !== undefined) wb.Workbook.Views = [{ activeTab }]
  return new Uint8Array(XLSX.write(wb, { type: 'array', bookType }))
}

/** Replaces parts of a zip-based workbook; `parts` maps a path (e.g. "xl/workbook.xml") to new text or a function of the old text. */
export function patchParts(bytes, parts) {
  const zip = XLSX.CFB.read(bytes, { type: 'array' })
  for (const [path, change] of Object.entries(parts)) {
    const index = zip.FullPaths.findIndex((p) => p.endsWith('/' + path))
    if (index < 0) throw new Error('no part ' + path)
    const entry = zip.FileIndex[index]
    const text = typeof change === 'function' ? change(decoder.decode(entry.content)) : change
    entry.content = encoder.encode(text)
    entry.size = entry.content.length
  }
  return new Uint8Array(XLSX.CFB.write(zip, { fileType: 'zip', type: 'array' }))
}

const SHEET_NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'

/** A one-sheet .xlsx whose sheet XML is given: `dimension` (or null for none) and the <sheetData> body. */
export function xlsxWithSheetData(sheetData, dimension) {
  const base = workbookBytes({ Sheet1: [['x']] })
  const dim = dimension ? `<dimension ref="${dimension}"/>` : ''
  return patchParts(base, {
    'xl/worksheets/sheet1.xml': `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet ${SHEET_NS}>${dim}<sheetData>${sheetData}</sheetData></worksheet>`
  })
}

/** An OLE2 compound file that holds an encrypted Office Open XML package, as Excel writes for a password. */
export function encryptedWorkbookBytes() {
  const cfb = XLSX.CFB.utils.cfb_new()
  XLSX.CFB.utils.cfb_add(cfb, '/EncryptionInfo', new Uint8Array([4, 0, 4, 0, 0x40, 0, 0, 0, 0, 0, 0, 0]))
  XLSX.CFB.utils.cfb_add(cfb, '/EncryptedPackage', new Uint8Array(64))
  return new Uint8Array(XLSX.CFB.write(cfb, { type: 'array' }))
}
