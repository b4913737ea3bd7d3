// Reads a spreadsheet in a worker so that a long import leaves the page responsive; where
// workers cannot run (unit tests, a web view without them) it reads on the page thread, with the
// reader fetched only then: the print page's bundle does not carry the workbook library.
import { ImportRefusal, readTimedOut } from './importRefusal.js'
import { attachCodeNotes } from './codeNotes.js'

// The longest a reading may take before the worker is stopped and the file refused. The workbook
// library never returns from some damaged compressed streams, and a worker stuck in one would
// hold the import (and a processor) for ever. The largest workbooks the import accepts (64 MB
// unpacked: 190,000 rows of the template, or 2.3 million number cells) read in 23-25 s on a
// 2-core machine under heavy load; the deadline leaves slower machines about five times that.
export const READ_DEADLINE_MS = 120000

// One worker is kept between imports: starting one means compiling the workbook library again.
let idleWorker = null

function startWorker () {
  if (idleWorker) {
    const worker = idleWorker
    idleWorker = null
    return worker
  }
  if (typeof Worker === 'undefined') return null
  try {
    return new Worker(new URL('./sheetWorker.js', import.meta.url))
  } catch (error) {
    console.warn('sheet reader worker cannot start, reading on the page:', error)
    return null
  }
}

/**
 * Resolves with the rows of `buffer` (an ArrayBuffer, handed over to the worker) or rejects with
 * an ImportRefusal. `onProgress(rows)` hears the number of data rows once the sheet is read.
 * A reading in the worker still going after READ_DEADLINE_MS is stopped and refused.
 * The returned promise has `cancel()`, which stops the reading and leaves the promise pending.
 */
export function readSheetRowsAsync (buffer, onProgress = () => {}) {
  const worker = startWorker()
  if (!worker) {
    const pending = import('./index.js').then(({ readSheetRows }) => readSheetRows(buffer, onProgress))
    pending.cancel = () => {}
    return pending
  }
  let settled = false
  let deadline = null
  const settle = () => {
    settled = true
    clearTimeout(deadline)
  }
  const pending = new Promise((resolve, reject) => {
    worker.onmessage = ({ data }) => {
      if (data.type === 'progress') return onProgress(data.rows)
      settle()
      if (idleWorker) worker.terminate()
      else idleWorker = worker
      if (data.type === 'rows') resolve(attachCodeNotes(data.rows, data.codeNotes))
      else reject(data.reason ? new ImportRefusal(data.reason, new Error(data.message)) : new Error(data.message))
    }
    worker.onerror = (event) => {
      settle()
      worker.terminate()
      event.preventDefault()
      reject(new Error('sheet reader worker failed: ' + (event.message || 'unknown error')))
    }
    deadline = setTimeout(() => {
      settle()
      worker.terminate()
      reject(new ImportRefusal(readTimedOut(READ_DEADLINE_MS),
        new Error(`sheet reader worker stopped: still reading after ${READ_DEADLINE_MS} ms`)))
    }, READ_DEADLINE_MS)
    worker.postMessage(buffer, [buffer])
  })
  // Only a reading under way is stopped; a finished one has handed its worker back.
  const cancel = () => {
    if (!settled) worker.terminate()
    settle()
  }
  pending.cancel = cancel
  return pending
}
