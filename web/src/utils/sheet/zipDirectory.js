// The sizes an Office Open XML workbook's zip directory declares, read before the workbook
// library inflates anything: a few kilobytes of compressed text can declare (and inflate to)
// hundreds of megabytes of shared strings.
const END_OF_DIRECTORY = 0x06054b50
const DIRECTORY_ENTRY = 0x02014b50
const LOCAL_HEADER = 0x04034b50
const END_RECORD_SIZE = 22
const MAX_COMMENT = 0xffff
const UNKNOWN_SIZE = 0xffffffff // a Zip64 entry: its real size is in an extra field

function view (bytes) {
  return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength)
}

/**
 * The entries of the zip's central directory: { size, localOffset } each (size Infinity for a
 * Zip64 entry); null when there is no readable directory.
 */
export function zipEntries (bytes) {
  const data = view(bytes)
  const lowest = Math.max(0, bytes.length - END_RECORD_SIZE - MAX_COMMENT)
  let end = -1
  for (let at = bytes.length - END_RECORD_SIZE; at >= lowest; at--) {
    if (data.getUint32(at, true) === END_OF_DIRECTORY) { end = at; break }
  }
  if (end < 0) return null
  const count = data.getUint16(end + 10, true)
  let at = data.getUint32(end + 16, true)
  const entries = []
  for (let i = 0; i < count; i++) {
    if (at + 46 > bytes.length || data.getUint32(at, true) !== DIRECTORY_ENTRY) return null
    const size = data.getUint32(at + 24, true)
    entries.push({ size: size === UNKNOWN_SIZE ? Infinity : size, localOffset: data.getUint32(at + 42, true) })
    at += 46 + data.getUint16(at + 28, true) + data.getUint16(at + 30, true) + data.getUint16(at + 32, true)
  }
  return entries
}

/** The uncompressed bytes the directory declares in all; null when there is no readable directory. */
export function declaredSize (bytes) {
  const entries = zipEntries(bytes)
  return entries && entries.reduce((sum, entry) => sum + entry.size, 0)
}

/**
 * Writes each entry's declared size into its local header, where the workbook library takes the
 * size of the buffer it inflates into: an entry then never inflates past what the directory (and
 * the check on it) declared, whatever its compressed data holds. A local header that gives no
 * size (0, sizes following the data) would otherwise let the buffer grow without end.
 */
export function pinLocalSizes (bytes) {
  const entries = zipEntries(bytes) || []
  const data = view(bytes)
  for (const entry of entries) {
    const at = entry.localOffset
    if (!Number.isFinite(entry.size) || at + 30 > bytes.length || data.getUint32(at, true) !== LOCAL_HEADER) continue
    data.setUint32(at + 22, entry.size, true)
  }
}
