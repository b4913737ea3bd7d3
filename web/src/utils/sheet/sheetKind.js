// Tells what a chosen file holds from its leading bytes; the file name is never trusted.
import { ImportRefusal, REASONS } from './importRefusal.js'

const OLE2_SIGNATURE = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]
const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]

function startsWith(bytes, signature) {
  if (bytes.length < signature.length) return false
  for (let i = 0; i < signature.length; i++) {
    if (bytes[i] !== signature[i]) return false
  }
  return true
}

function isZip(bytes) {
  // Local file header, empty archive (end of central directory) or spanned-archive marker.
  return bytes.length >= 4 && bytes[0] === 0x50 && bytes[1] === 0x4b &&
    ((bytes[2] === 0x03 && bytes[3] === 0x04) ||
     (bytes[2] === 0x05 && bytes[3] === 0x06) ||
     (bytes[2] === 0x07 && bytes[3] === 0x08))
}

/**
 * Returns 'xlsx' (ZIP container), 'xls' (OLE2 compound file) or 'text' (everything else).
 * Throws an ImportRefusal for content that is known not to be a sheet: pictures, UTF-16 text.
 */
export function sheetKind(bytes) {
  if (isZip(bytes)) return 'xlsx'
  if (startsWith(bytes, OLE2_SIGNATURE)) return 'xls'
  if (startsWith(bytes, PNG_SIGNATURE) || startsWith(bytes, [0xff, 0xd8, 0xff]) || startsWith(bytes, [0x47, 0x49, 0x46, 0x38])) {
    throw new ImportRefusal(REASONS.picture) // PNG, JPEG, GIF
  }
  if (startsWith(bytes, [0x49, 0x49, 0x2a, 0x00]) || startsWith(bytes, [0x4d, 0x4d, 0x00, 0x2a])) {
    throw new ImportRefusal(REASONS.picture)
  }
  if (startsWith(bytes, [0xff, 0xfe]) || startsWith(bytes, [0xfe, 0xff])) {
    throw new ImportRefusal(REASONS.utf16)
  }
  return 'text'
}
