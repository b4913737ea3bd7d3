// The entries of an Office Open XML workbook's zip, read before the workbook library inflates
// anything: a few kilobytes of compressed text can declare (and inflate to) hundreds of megabytes.
// The check reads the zip exactly where the library will, and refuses any zip in which two places
// that describe the same thing disagree (the two entry counts, two end records, the sizes in the
// directory, the local header, the data descriptor and a Zip64 extra field): otherwise the check
// would measure one zip and the library inflate another. A Zip64 extra field that repeats the
// ordinary sizes, or holds zeros beside them, is what some writers put in every header of an
// ordinary workbook, and is read; sizes that need Zip64 (4 GB) are far beyond any sheet.
import { ImportRefusal, REASONS } from './importRefusal.js'

const END_OF_DIRECTORY = 0x06054b50
const DIRECTORY_ENTRY = 0x02014b50
const LOCAL_HEADER = 0x04034b50
const DESCRIPTOR = 0x08074b50
const ZIP64_END = 0x06064b50
const ZIP64_END_BODY = 44 // the record's size after its signature and size fields, with no extensible data
const ZIP64_LOCATOR = 0x07064b50
const ZIP64_LOCATOR_SIZE = 20
const END_RECORD_SIZE = 22
const MAX_COMMENT = 0xffff
const ZIP64_EXTRA = 0x0001
const ZIP64_COUNT = 0xffff
const ZIP64_VALUE = 0xffffffff
const SIZES_FOLLOW = 0x0008 // general purpose flag: sizes in a data descriptor after the data

function view (bytes) {
  return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength)
}

function mismatch (what) {
  return new ImportRefusal(REASONS.zipMismatch, new Error(what))
}

function zip64 (what) {
  return new ImportRefusal(REASONS.zip64, new Error(what))
}

function isEndRecord (data, at) {
  return at >= 0 && at + 4 <= data.byteLength && data.getUint32(at, true) === END_OF_DIRECTORY
}

// An end record whose comment runs exactly to the end of the file.
function endsFile (data, at) {
  return at + END_RECORD_SIZE <= data.byteLength &&
    at + END_RECORD_SIZE + data.getUint16(at + 20, true) === data.byteLength
}

// The library takes the last end-record signature in the file, scanning from 4 bytes before its end.
function endRecord (data) {
  let at = data.byteLength - 4
  while (at >= 0 && !isEndRecord(data, at)) at--
  if (at < 0) throw new ImportRefusal(REASONS.damaged, new Error('no zip end record'))
  if (!endsFile(data, at)) throw mismatch('the last end record does not end the file')
  const lowest = Math.max(0, at - END_RECORD_SIZE - MAX_COMMENT)
  for (let other = at - 1; other >= lowest; other--) {
    if (isEndRecord(data, other) && endsFile(data, other)) throw mismatch('two end records')
  }
  return at
}

// An unsigned little-endian value of `bytes` bytes at `at`, as the library reads it: bytes past
// the end of the extra-field block count as 0.
function valueAt (data, at, bytes, end) {
  let value = 0
  for (let i = bytes - 1; i >= 0; i--) value = value * 256 + (at + i < end ? data.getUint8(at + i) : 0)
  return value
}

/**
 * Refuses an extra-field block (walked as the library walks it) holding a Zip64 field whose values
 * disagree with the ordinary fields. The library takes the 16 bytes after the field's header as
 * the inflated and compressed size whatever the field's length (reading on into the next field,
 * and zeros past the block), and uses each unless it is 0; the offset and disk number, which it
 * skips, must agree too.
 */
function checkZip64Field (data, start, length, entry, where) {
  let at = start
  const end = start + length
  while (at <= end - 4) {
    const size = data.getUint16(at + 2, true)
    if (data.getUint16(at, true) === ZIP64_EXTRA) {
      const agrees = (value, ordinary) => value === 0 || value === ordinary // 0 leaves the ordinary value
      const fieldEnd = Math.min(at + 4 + size, end)
      const offset = size >= 24 ? valueAt(data, at + 20, 8, fieldEnd) : 0
      const disk = size >= 28 ? valueAt(data, at + 28, 4, fieldEnd) : 0
      if (!agrees(valueAt(data, at + 4, 8, end), entry.size) || !agrees(valueAt(data, at + 12, 8, end), entry.compressed) ||
        !agrees(offset, entry.localOffset) || !agrees(disk, 0)) {
        throw mismatch(`a Zip64 field in ${where} disagrees with the ordinary fields`)
      }
    }
    at += 4 + size
  }
}

function directory (data, end) {
  const onDisk = data.getUint16(end + 8, true)
  const total = data.getUint16(end + 10, true)
  const size = data.getUint32(end + 12, true)
  const offset = data.getUint32(end + 16, true)
  if (onDisk === ZIP64_COUNT || total === ZIP64_COUNT || size === ZIP64_VALUE || offset === ZIP64_VALUE) {
    throw zip64('Zip64 end record')
  }
  if (data.getUint16(end + 4, true) !== 0 || data.getUint16(end + 6, true) !== 0) throw mismatch('a spanned zip')
  if (onDisk !== total) throw mismatch(`${onDisk} entries on this disk, ${total} in all`)
  const directoryEnd = offset + size
  if (directoryEnd !== end) checkZip64End(data, directoryEnd, end, { count: total, size, offset })
  return { count: total, offset, end: directoryEnd }
}

// A Zip64 end record and its locator between the directory and the end record, as some writers
// put them in every zip: read only when they say what the end record says (the library reads the
// end record alone), with nothing else in that place.
function checkZip64End (data, at, end, directoryOf) {
  const recordSize = at + 12 <= end && data.getUint32(at, true) === ZIP64_END ? valueAt(data, at + 4, 8, end) : -1
  const locator = at + 12 + ZIP64_END_BODY
  if (recordSize !== ZIP64_END_BODY || locator + ZIP64_LOCATOR_SIZE !== end || data.getUint32(locator, true) !== ZIP64_LOCATOR) {
    throw mismatch('the directory does not end where the end record starts')
  }
  const agrees = data.getUint32(at + 16, true) === 0 && data.getUint32(at + 20, true) === 0 &&
    valueAt(data, at + 24, 8, end) === directoryOf.count && valueAt(data, at + 32, 8, end) === directoryOf.count &&
    valueAt(data, at + 40, 8, end) === directoryOf.size && valueAt(data, at + 48, 8, end) === directoryOf.offset &&
    data.getUint32(locator + 4, true) === 0 && valueAt(data, locator + 8, 8, end) === at && data.getUint32(locator + 16, true) <= 1
  if (!agrees) throw mismatch('the Zip64 end record disagrees with the end record')
}

// The sizes after an entry's data, with or without their signature.
function descriptorSizes (data, at, limit) {
  const start = at + 4 <= limit && data.getUint32(at, true) === DESCRIPTOR ? at + 4 : at
  if (start + 12 > limit) throw mismatch('a data descriptor runs past the entries')
  return { compressed: data.getUint32(start + 4, true), size: data.getUint32(start + 8, true) }
}

function checkLocal (data, entry, limit) {
  const at = entry.localOffset
  if (at + 30 > limit || data.getUint32(at, true) !== LOCAL_HEADER) throw mismatch('an entry without its local header')
  const flags = data.getUint16(at + 6, true)
  if (data.getUint16(at + 8, true) !== entry.method) throw mismatch('methods differ')
  const compressed = data.getUint32(at + 18, true)
  const size = data.getUint32(at + 22, true)
  if (compressed === ZIP64_VALUE || size === ZIP64_VALUE) throw zip64('Zip64 sizes in a local header')
  const nameLength = data.getUint16(at + 26, true)
  const extraLength = data.getUint16(at + 28, true)
  const extraStart = at + 30 + nameLength
  if (extraStart + extraLength > limit) throw mismatch('a local header runs past the entries')
  checkZip64Field(data, extraStart, extraLength, entry, 'a local header')
  const dataStart = extraStart + extraLength
  if (dataStart + entry.compressed > limit) throw mismatch('entry data runs past the entries')
  if (flags & SIZES_FOLLOW) {
    const unsized = compressed === 0 && size === 0
    if (!unsized && (compressed !== entry.compressed || size !== entry.size)) throw mismatch('local and directory sizes differ')
    const follow = descriptorSizes(data, dataStart + entry.compressed, limit)
    if (follow.compressed !== entry.compressed || follow.size !== entry.size) throw mismatch('descriptor and directory sizes differ')
  } else if (compressed !== entry.compressed || size !== entry.size) {
    throw mismatch('local and directory sizes differ')
  }
  if (entry.method === 0 && entry.compressed !== entry.size) throw mismatch('a stored entry whose two sizes differ')
}

/**
 * The zip's entries, { size, localOffset } each, after checking that every description of them
 * agrees; throws an ImportRefusal for a zip the library would read otherwise than this check.
 */
export function zipEntries (bytes) {
  const data = view(bytes)
  const end = endRecord(data)
  const { count, offset, end: directoryEnd } = directory(data, end)
  const entries = []
  let at = offset
  for (let i = 0; i < count; i++) {
    if (at + 46 > directoryEnd || data.getUint32(at, true) !== DIRECTORY_ENTRY) throw mismatch('the directory holds fewer entries than it counts')
    const nameLength = data.getUint16(at + 28, true)
    const extraLength = data.getUint16(at + 30, true)
    const next = at + 46 + nameLength + extraLength + data.getUint16(at + 32, true)
    if (next > directoryEnd) throw mismatch('a directory entry runs past the directory')
    const entry = {
      method: data.getUint16(at + 10, true),
      compressed: data.getUint32(at + 20, true),
      size: data.getUint32(at + 24, true),
      localOffset: data.getUint32(at + 42, true)
    }
    if (entry.compressed === ZIP64_VALUE || entry.size === ZIP64_VALUE || entry.localOffset === ZIP64_VALUE) {
      throw zip64('Zip64 sizes in the directory')
    }
    checkZip64Field(data, at + 46 + nameLength, extraLength, entry, 'the directory')
    if (data.getUint16(at + 34, true) !== 0) throw mismatch('an entry on another disk')
    checkLocal(data, entry, offset)
    entries.push({ size: entry.size, localOffset: entry.localOffset })
    at = next
  }
  if (at !== directoryEnd) throw mismatch('the directory holds more entries than it counts')
  return entries
}

/**
 * Writes each entry's declared size into its local header, where the workbook library takes the
 * size of the buffer it inflates into: an entry then never inflates past what the directory (and
 * the check on it) declared, whatever its compressed data holds. A local header whose sizes follow
 * the data gives none (0) and would otherwise let the buffer grow without end.
 */
export function pinLocalSizes (bytes, entries = zipEntries(bytes)) {
  const data = view(bytes)
  for (const entry of entries) data.setUint32(entry.localOffset + 22, entry.size, true)
}
