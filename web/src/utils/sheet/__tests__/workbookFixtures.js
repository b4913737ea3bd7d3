// Small workbooks for the reader tests, written with the library's own writer and, where a
// case needs XML the writer does not produce, patched part by part inside the zip.
import * as XLSX from 'xlsx'
import { deflateRawSync } from 'node:zlib'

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

/**
 * The parts of a zip-based workbook written again as a zip whose local headers give no sizes (bit
 * 3: the sizes follow the data, as streaming writers do); `declare` maps a path to the size the
 * data descriptor and the directory claim instead of the real one.
 */
export function streamedZip(bytes, declare = {}) {
  const zip = XLSX.CFB.read(bytes, { type: 'array' })
  const local = []
  const central = []
  let offset = 0
  zip.FileIndex.forEach((entry, i) => {
    if (entry.type !== 2) return
    const name = encoder.encode(zip.FullPaths[i].replace(/^[^/]*\//, ''))
    const content = new Uint8Array(entry.content)
    const data = new Uint8Array(deflateRawSync(content))
    const size = declare[decoder.decode(name)] ?? content.length
    const head = new DataView(new ArrayBuffer(30))
    head.setUint32(0, 0x04034b50, true)
    head.setUint16(4, 20, true)
    head.setUint16(6, 8, true) // sizes in the data descriptor
    head.setUint16(8, 8, true) // deflated
    head.setUint16(26, name.length, true)
    const descriptor = new DataView(new ArrayBuffer(16))
    descriptor.setUint32(0, 0x08074b50, true)
    descriptor.setUint32(8, data.length, true)
    descriptor.setUint32(12, size, true)
    const dir = new DataView(new ArrayBuffer(46))
    dir.setUint32(0, 0x02014b50, true)
    dir.setUint16(4, 20, true)
    dir.setUint16(6, 20, true)
    dir.setUint16(8, 8, true)
    dir.setUint16(10, 8, true)
    dir.setUint32(20, data.length, true)
    dir.setUint32(24, size, true)
    dir.setUint16(28, name.length, true)
    dir.setUint32(42, offset, true)
    local.push(new Uint8Array(head.buffer), name, data, new Uint8Array(descriptor.buffer))
    central.push(new Uint8Array(dir.buffer), name)
    offset += 30 + name.length + data.length + 16
  })
  const centralSize = central.reduce((n, part) => n + part.length, 0)
  const end = new DataView(new ArrayBuffer(22))
  end.setUint32(0, 0x06054b50, true)
  end.setUint16(8, central.length / 2, true)
  end.setUint16(10, central.length / 2, true)
  end.setUint32(12, centralSize, true)
  end.setUint32(16, offset, true)
  const parts = [...local, ...central, new Uint8Array(end.buffer)]
  const out = new Uint8Array(parts.reduce((n, part) => n + part.length, 0))
  let at = 0
  for (const part of parts) { out.set(part, at); at += part.length }
  return out
}

/**
 * The parts of a zip-based workbook written again, deflated, with sizes in the local headers; an
 * `extra` field block may go into every local header (`localExtra`) or directory entry
 * (`centralExtra`): the block itself, or a function of the entry's { size, compressed, offset }
 * giving it. `comment` goes after the end record; `needed` is the local headers' "version needed",
 * `madeBy` the directory's "made by". `zip64End` puts a Zip64 end record and its locator before
 * the end record: true for one that agrees with it, or { count, size, offset, locatorOffset } for
 * values of its own.
 */
export function rezip(bytes, { localExtra = new Uint8Array(0), centralExtra = new Uint8Array(0), comment = new Uint8Array(0), needed = 45, madeBy = 45, zip64End = false } = {}) {
  const zip = XLSX.CFB.read(bytes, { type: 'array' })
  const parts = []
  const central = []
  let offset = 0
  zip.FileIndex.forEach((entry, i) => {
    if (entry.type !== 2) return
    const name = encoder.encode(zip.FullPaths[i].replace(/^[^/]*\//, ''))
    const content = new Uint8Array(entry.content)
    const data = new Uint8Array(deflateRawSync(content))
    const sizes = { size: content.length, compressed: data.length, offset }
    const localBlock = typeof localExtra === 'function' ? localExtra(sizes) : localExtra
    const centralBlock = typeof centralExtra === 'function' ? centralExtra(sizes) : centralExtra
    const head = new DataView(new ArrayBuffer(30))
    head.setUint32(0, 0x04034b50, true)
    head.setUint16(4, needed, true)
    head.setUint16(8, 8, true)
    head.setUint32(18, data.length, true)
    head.setUint32(22, content.length, true)
    head.setUint16(26, name.length, true)
    head.setUint16(28, localBlock.length, true)
    const dir = new DataView(new ArrayBuffer(46))
    dir.setUint32(0, 0x02014b50, true)
    dir.setUint16(4, madeBy, true)
    dir.setUint16(6, needed, true)
    dir.setUint16(10, 8, true)
    dir.setUint32(20, data.length, true)
    dir.setUint32(24, content.length, true)
    dir.setUint16(28, name.length, true)
    dir.setUint16(30, centralBlock.length, true)
    dir.setUint32(42, offset, true)
    parts.push(new Uint8Array(head.buffer), name, localBlock, data)
    central.push(new Uint8Array(dir.buffer), name, centralBlock)
    offset += 30 + name.length + localBlock.length + data.length
  })
  const centralSize = central.reduce((n, part) => n + part.length, 0)
  const end = new DataView(new ArrayBuffer(22))
  end.setUint32(0, 0x06054b50, true)
  end.setUint16(8, central.length / 3, true)
  end.setUint16(10, central.length / 3, true)
  end.setUint32(12, centralSize, true)
  end.setUint32(16, offset, true)
  end.setUint16(20, comment.length, true)
  const tail = []
  if (zip64End) {
    const own = zip64End === true ? {} : zip64End
    const count = central.length / 3
    const record = new DataView(new ArrayBuffer(56 + 20))
    record.setUint32(0, 0x06064b50, true)
    record.setBigUint64(4, 44n, true)
    record.setUint16(12, madeBy, true)
    record.setUint16(14, needed, true)
    record.setBigUint64(24, BigInt(own.count ?? count), true)
    record.setBigUint64(32, BigInt(own.count ?? count), true)
    record.setBigUint64(40, BigInt(own.size ?? centralSize), true)
    record.setBigUint64(48, BigInt(own.offset ?? offset), true)
    record.setUint32(56, 0x07064b50, true)
    record.setBigUint64(64, BigInt(own.locatorOffset ?? offset + centralSize), true)
    record.setUint32(72, 1, true)
    tail.push(new Uint8Array(record.buffer))
  }
  const all = [...parts, ...central, ...tail, new Uint8Array(end.buffer), comment]
  const out = new Uint8Array(all.reduce((n, part) => n + part.length, 0))
  let at = 0
  for (const part of all) { out.set(part, at); at += part.length }
  return out
}

/**
 * A Zip64 extended-information extra field giving `size` as the inflated size and `compressed` as
 * the compressed one, then, when given, the local header's offset and the disk number.
 */
export function zip64Field(size, compressed, offset, disk) {
  const length = 16 + (offset === undefined ? 0 : 8) + (disk === undefined ? 0 : 4)
  const field = new DataView(new ArrayBuffer(4 + length))
  field.setUint16(0, 0x0001, true)
  field.setUint16(2, length, true)
  field.setBigUint64(4, BigInt(size), true)
  field.setBigUint64(12, BigInt(compressed), true)
  if (offset !== undefined) field.setBigUint64(20, BigInt(offset), true)
  if (disk !== undefined) field.setUint32(28, disk, true)
  return new Uint8Array(field.buffer)
}

/** Extra-field blocks one after the other. */
export function extraBlock(...fields) {
  const out = new Uint8Array(fields.reduce((n, f) => n + f.length, 0))
  let at = 0
  for (const f of fields) { out.set(f, at); at += f.length }
  return out
}

/** An extra field of `type` holding `data`. */
export function extraField(type, data) {
  const field = new Uint8Array(4 + data.length)
  new DataView(field.buffer).setUint16(0, type, true)
  new DataView(field.buffer).setUint16(2, data.length, true)
  field.set(data, 4)
  return field
}
