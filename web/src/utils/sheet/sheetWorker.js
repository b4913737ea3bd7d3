// Reads a spreadsheet off the page thread: bytes in, rows (or the refusal) out, with the row
// count posted as soon as the grid is known so the page can show how far the reading got.
import { readSheetRows } from './index.js'
import { codeNotesOf } from './codeNotes.js'

self.onmessage = (event) => {
  try {
    const rows = readSheetRows(event.data, (count) => self.postMessage({ type: 'progress', rows: count }))
    self.postMessage({ type: 'rows', rows, codeNotes: codeNotesOf(rows) })
  } catch (error) {
    self.postMessage({ type: 'error', reason: error && error.reason, message: String(error && error.message) })
  }
}
