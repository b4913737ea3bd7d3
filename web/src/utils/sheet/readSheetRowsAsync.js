// Reads a spreadsheet in a worker so that a long import leaves the page responsive; where
// workers cannot run (unit tests, a web view without them) it reads on the page thread, with the
// reader fetched only then: the print page's bundle does not carry the workbook library.
import { ImportRefusal } from './importRefusal.js'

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
  const pending = new Promise((resolve, reject) => {
    worker.onmessage = ({ data }) => {
      if (data.type === 'progress') return onProgress(data.rows)
      settled = true
      if (idleWorker) worker.terminate()
      else idleWorker = worker
      if (data.type === 'rows') resolve(data.rows)
      else reject(data.reason ? new ImportRefusal(data.reason, new Error(data.message)) : new Error(data.message))
    }
    worker.onerror = (event) => {
      settled = true
      worker.terminate()
      event.preventDefault()
      reject(new Error('sheet reader worker failed: ' + (event.message || 'unknown error')))
    }
    worker.postMessage(buffer, [buffer])
  })
  // Only a reading under way is stopped; a finished one has handed its worker back.
  const cancel = () => {
    if (!settled) worker.terminate()
    settled = true
  }
  pending.cancel = cancel
  return pending
}
