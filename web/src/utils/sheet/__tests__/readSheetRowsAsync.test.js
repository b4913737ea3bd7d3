// The worker side of the import: a reading that never answers is stopped at its deadline and the
// file refused; an answer in time is taken as it is and the worker kept for the next import.
// The worker here is a recording double: what it answers, and when, is up to each case.
import { describe, it, expect, vi, beforeEach, afterEach } from 'vitest'

class RecordingWorker {
  static started = []
  constructor () {
    this.posted = []
    this.terminated = 0
    RecordingWorker.started.push(this)
  }

  postMessage (data) { this.posted.push(data) }
  terminate () { this.terminated++ }
  answer (data) { this.onmessage({ data }) }
}

let readSheetRowsAsync, READ_DEADLINE_MS, ImportRefusal, readTimedOut

beforeEach(async () => {
  vi.useFakeTimers()
  RecordingWorker.started = []
  vi.stubGlobal('Worker', RecordingWorker)
  // A fresh module each case: it keeps an idle worker between imports.
  vi.resetModules()
  ;({ readSheetRowsAsync, READ_DEADLINE_MS } = await import('../readSheetRowsAsync.js'))
  ;({ ImportRefusal, readTimedOut } = await import('../importRefusal.js'))
})

afterEach(() => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

// Settles `promise` into a plain record without leaving a rejection unhandled.
function outcome (promise) {
  const seen = { state: 'pending' }
  promise.then((value) => Object.assign(seen, { state: 'resolved', value }),
    (error) => Object.assign(seen, { state: 'rejected', error }))
  return seen
}

const ROWS = [{ '0@:RFID': 'E200' }]

describe('readSheetRowsAsync deadline', () => {
  it('stops a worker that never answers and refuses the file with the time-out reason', async () => {
    const seen = outcome(readSheetRowsAsync(new ArrayBuffer(8)))
    const [worker] = RecordingWorker.started
    await vi.advanceTimersByTimeAsync(READ_DEADLINE_MS - 1)
    expect(seen.state).toBe('pending')
    expect(worker.terminated).toBe(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(seen.state).toBe('rejected')
    expect(seen.error).toBeInstanceOf(ImportRefusal)
    expect(seen.error.reason).toBe(readTimedOut(READ_DEADLINE_MS))
    expect(worker.terminated).toBe(1)
    // The stopped worker is never handed out again: the next import starts its own.
    const next = outcome(readSheetRowsAsync(new ArrayBuffer(8)))
    expect(RecordingWorker.started).toHaveLength(2)
    RecordingWorker.started[1].answer({ type: 'rows', rows: ROWS })
    await vi.advanceTimersByTimeAsync(0)
    expect(next).toEqual({ state: 'resolved', value: ROWS })
  })

  it.each([
    ['rows', { type: 'rows', rows: ROWS }, { state: 'resolved', value: ROWS }],
    ['a refusal', { type: 'error', reason: '文件已损坏', message: 'bad zip' }, { state: 'rejected', reason: '文件已损坏' }]
  ])('takes %s answered just before the deadline and keeps the worker', async (_, answer, expected) => {
    const seen = outcome(readSheetRowsAsync(new ArrayBuffer(8)))
    const [worker] = RecordingWorker.started
    await vi.advanceTimersByTimeAsync(READ_DEADLINE_MS - 1)
    worker.answer({ type: 'progress', rows: 1 })
    worker.answer(answer)
    await vi.advanceTimersByTimeAsync(READ_DEADLINE_MS)
    expect(seen.state).toBe(expected.state)
    if (expected.value) expect(seen.value).toEqual(expected.value)
    if (expected.reason) expect(seen.error.reason).toBe(expected.reason)
    expect(worker.terminated).toBe(0)
    outcome(readSheetRowsAsync(new ArrayBuffer(8)))
    expect(RecordingWorker.started).toHaveLength(1)
  })

  it('a cancelled reading stays pending past the deadline, its worker stopped once', async () => {
    const reading = readSheetRowsAsync(new ArrayBuffer(8))
    const seen = outcome(reading)
    await vi.advanceTimersByTimeAsync(READ_DEADLINE_MS / 2)
    reading.cancel()
    await vi.advanceTimersByTimeAsync(READ_DEADLINE_MS)
    expect(seen.state).toBe('pending')
    expect(RecordingWorker.started[0].terminated).toBe(1)
  })

  it.each([
    [120000, '读取超过 120 秒仍未完成，文件可能已损坏'],
    [1499, '读取超过 1 秒仍未完成，文件可能已损坏'],
    [3600000, '读取超过 3,600 秒仍未完成，文件可能已损坏']
  ])('a deadline of %i ms is told in whole seconds', (limitMs, text) => {
    expect(readTimedOut(limitMs)).toBe(text)
  })
})
