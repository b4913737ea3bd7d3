// Spreadsheet bytes in, list of row records out.
import { sheetKind } from './sheetKind.js'
import { decodeText } from './decodeText.js'
import { readDelimitedGrid } from './delimitedText.js'
import { readWorkbookGrid } from './workbookGrid.js'
import { sheetRows } from './sheetRows.js'
import { MAX_FILE_BYTES } from './cellLimit.js'
import { ImportRefusal, tooLargeFile } from './importRefusal.js'
import { noteCode } from './codeNotes.js'

function asBytes(input) {
  if (input instanceof Uint8Array) return input
  if (input instanceof ArrayBuffer) return new Uint8Array(input)
  if (ArrayBuffer.isView(input)) return new Uint8Array(input.buffer, input.byteOffset, input.byteLength)
  throw new TypeError('Expected an ArrayBuffer or Uint8Array')
}

/**
 * Reads the first sheet's rows; throws an ImportRefusal for content that cannot be read as a
 * sheet. `onProgress(rows)` hears the number of data rows once the sheet's grid is read. A row
 * whose RFID cell holds a number that cannot be its code carries a note (codeNotes.js).
 */
export function readSheetRows(input, onProgress) {
  const bytes = asBytes(input)
  if (bytes.length > MAX_FILE_BYTES) throw new ImportRefusal(tooLargeFile(bytes.length, MAX_FILE_BYTES))
  const grid = sheetKind(bytes) === 'text'
    ? readDelimitedGrid(decodeText(bytes))
    : readWorkbookGrid(bytes)
  if (onProgress) onProgress(Math.max(0, grid.length - 1))
  const rows = sheetRows(grid)
  for (const [r, why] of grid.codeNotes || []) noteCode(rows[r - 1], why)
  return rows
}
