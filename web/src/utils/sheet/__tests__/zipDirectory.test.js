// A zip whose descriptions of its entries disagree is refused before the workbook library inflates
// anything: the size check must measure the same zip that the library then reads.
import { describe, expect, it } from 'vitest'
import { readWorkbookGrid } from '../workbookGrid.js'
import { readSheetRows } from '../index.js'
import { workbookBytes, streamedZip, rezip, zip64Field, extraBlock, extraField } from './workbookFixtures.js'

const MISMATCH = '工作簿的压缩目录前后不一致，文件已损坏或被改动过'
const ZIP64 = '工作簿使用了 Zip64 大文件格式，表格不会有这么大，文件可能被改动过'

const rows = [['h', 'RFID'], ...Array.from({ length: 50 }, (_, i) => ['name ' + i, 'B0' + i])]
const workbook = () => workbookBytes({ Sheet1: rows })
const view = (bytes) => new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength)

function endOf (bytes) {
  const data = view(bytes)
  for (let at = bytes.length - 22; at >= 0; at--) if (data.getUint32(at, true) === 0x06054b50) return at
  throw new Error('no end record')
}

// Offsets of the directory entry and local header of the part whose name ends in `suffix`.
function entryOf (bytes, suffix) {
  const data = view(bytes)
  const end = endOf(bytes)
  let at = data.getUint32(end + 16, true)
  for (let i = 0; i < data.getUint16(end + 10, true); i++) {
    const nameLength = data.getUint16(at + 28, true)
    const name = new TextDecoder().decode(bytes.subarray(at + 46, at + 46 + nameLength))
    if (name.endsWith(suffix)) return { central: at, local: data.getUint32(at + 42, true) }
    at += 46 + nameLength + data.getUint16(at + 30, true) + data.getUint16(at + 32, true)
  }
  throw new Error('no part ' + suffix)
}

function withComment (bytes, comment) {
  const out = new Uint8Array(bytes.length + comment.length)
  out.set(bytes)
  out.set(comment, bytes.length)
  view(out).setUint16(endOf(bytes) + 20, comment.length, true)
  return out
}

function changed (bytes, change) {
  const copy = bytes.slice()
  change(view(copy), copy)
  return copy
}

// A size as 8 little-endian bytes, the whole of a field that gives only the inflated size.
function sizeBytes (size) {
  const bytes = new Uint8Array(8)
  new DataView(bytes.buffer).setBigUint64(0, BigInt(size), true)
  return bytes
}

describe('zip pre-check', () => {
  it('reads honest workbooks, with and without sizes after the data', () => {
    expect(readWorkbookGrid(workbook())).toHaveLength(rows.length)
    expect(readWorkbookGrid(streamedZip(workbook()))).toHaveLength(rows.length)
    expect(readWorkbookGrid(rezip(workbook()))).toHaveLength(rows.length)
  })

  // Writers that put a Zip64 field in headers of an ordinary workbook: zeros, or the same sizes.
  it.each([
    ['16 zero bytes in every local header (version needed 20, made by 62)', { localExtra: zip64Field(0, 0), needed: 20, madeBy: 62 }],
    ['the ordinary sizes again in every local header', { localExtra: ({ size, compressed }) => zip64Field(size, compressed) }],
    ['zeros in every directory entry', { centralExtra: zip64Field(0, 0) }],
    ['the sizes, offset and disk again in every directory entry and zeros in the local headers', {
      localExtra: zip64Field(0, 0), centralExtra: ({ size, compressed, offset }) => zip64Field(size, compressed, offset, 0)
    }],
    ['a Zip64 end record and locator that repeat the end record', { localExtra: zip64Field(0, 0), zip64End: true }],
    // The library reads the missing compressed size past the block's end as 0.
    ['a Zip64 field giving only the inflated size, last in every local header', {
      localExtra: ({ size }) => extraField(0x0001, sizeBytes(size))
    }],
    ['a Zip64 field beside a timestamp field', {
      localExtra: extraBlock(extraField(0x5455, new Uint8Array([1, 0x10, 0x20, 0x30, 0x40])), zip64Field(0, 0))
    }]
  ])('reads a workbook with %s', (_name, options) => {
    const bytes = rezip(workbook(), options)
    expect(readWorkbookGrid(bytes)).toHaveLength(rows.length)
    expect(readSheetRows(bytes)).toEqual(readSheetRows(workbook()))
  })

  it.each([
    ['the entry count of the disk and the total disagree',
      () => changed(workbook(), (d, b) => d.setUint16(endOf(b) + 10, 1, true)), MISMATCH],
    ['a second end record fills the real one\'s comment',
      () => { const b = workbook(); return withComment(b, b.slice(endOf(b), endOf(b) + 22)) }, MISMATCH],
    ['a partial end record hides in a 20-byte comment',
      () => { const b = workbook(); return withComment(b, b.slice(endOf(b), endOf(b) + 20)) }, MISMATCH],
    ['the end record\'s comment length runs past the file',
      () => changed(workbook(), (d, b) => d.setUint16(endOf(b) + 20, 40, true)), MISMATCH],
    ['a local header declares another inflated size than the directory',
      () => changed(workbook(), (d, b) => d.setUint32(entryOf(b, 'sheet1.xml').local + 22, 400 * 1048576, true)), MISMATCH],
    ['a local header declares another compressed size than the directory',
      () => changed(workbook(), (d, b) => d.setUint32(entryOf(b, 'sheet1.xml').local + 18, 7, true)), MISMATCH],
    ['a data descriptor declares another inflated size than the directory',
      () => changed(streamedZip(workbook()), (d, b) => { const at = entryOf(b, 'sheet1.xml').central; d.setUint32(at + 24, d.getUint32(at + 24, true) + 100, true) }), MISMATCH],
    ['the directory counts more entries than it holds',
      () => changed(workbook(), (d, b) => { d.setUint16(endOf(b) + 8, 30, true); d.setUint16(endOf(b) + 10, 30, true) }), MISMATCH],
    // Zip64 fields whose sizes are not the ordinary ones: the library would inflate by them. They
    // are refused as the disagreement they are (a Zip64 field as such is no fault).
    ['a Zip64 size in every local header', () => rezip(workbook(), { localExtra: zip64Field(3000, 1000) }), MISMATCH],
    ['a Zip64 size in every directory entry', () => rezip(workbook(), { centralExtra: zip64Field(3000, 1000) }), MISMATCH],
    ['a Zip64 field in the local headers declares a larger inflated size than the directory',
      () => rezip(workbook(), { localExtra: ({ size }) => zip64Field(size + 400 * 1048576, 0) }), MISMATCH],
    ['a Zip64 field in the directory declares another compressed size',
      () => rezip(workbook(), { centralExtra: ({ size, compressed }) => zip64Field(size, compressed + 1) }), MISMATCH],
    ['a Zip64 field in the directory names another local header',
      () => rezip(workbook(), { centralExtra: ({ size, compressed, offset }) => zip64Field(size, compressed, offset + 30) }), MISMATCH],
    ['a Zip64 field in the directory names another disk',
      () => rezip(workbook(), { centralExtra: ({ size, compressed, offset }) => zip64Field(size, compressed, offset, 1) }), MISMATCH],
    // The library reads 16 bytes of sizes from a shorter field: the compressed size from the next field.
    ['a short Zip64 field runs into a timestamp field', () => rezip(workbook(), {
      localExtra: ({ size }) => extraBlock(extraField(0x0001, sizeBytes(size)), extraField(0x5455, new Uint8Array([1, 0x10, 0x20, 0x30, 0x40])))
    }), MISMATCH],
    ['a Zip64 end record counts other entries', () => rezip(workbook(), { zip64End: { count: 3 } }), MISMATCH],
    ['a Zip64 end record gives another directory size', () => rezip(workbook(), { zip64End: { size: 46 } }), MISMATCH],
    ['a Zip64 end record puts the directory elsewhere', () => rezip(workbook(), { zip64End: { offset: 0 } }), MISMATCH],
    ['a Zip64 locator points elsewhere', () => rezip(workbook(), { zip64End: { locatorOffset: 0 } }), MISMATCH],
    ['bytes between the directory and the end record', () => {
      const b = rezip(workbook(), { zip64End: true })
      return changed(b, (d) => d.setUint32(endOf(b) - 20, 0x12345678, true))
    }, MISMATCH],
    ['Zip64 markers in the end record', () => changed(workbook(), (d, b) => d.setUint32(endOf(b) + 16, 0xffffffff, true)), ZIP64],
    ['Zip64 markers in place of the directory\'s sizes',
      () => changed(rezip(workbook(), { centralExtra: ({ size, compressed }) => zip64Field(size, compressed) }),
        (d, b) => d.setUint32(entryOf(b, 'sheet1.xml').central + 24, 0xffffffff, true)), ZIP64]
  ])('refuses a zip where %s, before inflating', (_name, bytes, reason) => {
    expect(() => readSheetRows(bytes())).toThrow(expect.objectContaining({ name: 'ImportRefusal', reason }))
  })
})
