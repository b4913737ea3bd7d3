// Follows one job of the print service to its end by long polling its record: no time limit
// while the job moves; a job whose record has not changed for STALL_MS is reported as stalled
// (and reported again as moving when it does). The stall is watched on a clock of its own, not
// when a long poll returns, so it is told at STALL_MS after the last progress. A lost answer is
// asked again after a pause.
import { fetchJob } from '../api/jobs.js'
import { FINISHED_STATES } from './jobResult.js'

export const STALL_MS = 30000
// Never more than two requests a second, whatever the service answers.
export const MIN_GAP_MS = 500
// How often the stall is looked at between answers.
export const STALL_CHECK_MS = 1000
const RETRY_MS = [1000, 2000, 5000]

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

/**
 * Resolves with the job's last record once the job has finished, or with the last record seen
 * (possibly null) once `stillWanted()` says no or the service no longer knows the job.
 * `onRecord(record)` hears every new version; `onStall(stalled, detail)` hears when the job
 * stops moving (true) and moves again (false); `detail` holds `unreachable` (the last request
 * failed), `movedAt` (when the record last changed) and `heardAt` (the last answer).
 * `fetch` and `now` may be replaced in tests.
 */
export async function followJob (url, options = {}) {
  const {
    onRecord = () => {}, onStall = () => {}, stillWanted = () => true,
    fetch = fetchJob, now = () => Date.now(), stallMs = STALL_MS
  } = options
  let record = null
  let movedAt = now()
  let heardAt = movedAt
  let unreachable = false
  let stalled = false
  let failures = 0
  const checkStall = () => {
    const isStalled = now() - movedAt >= stallMs
    if (isStalled !== stalled) {
      stalled = isStalled
      onStall(stalled, { unreachable, movedAt, heardAt })
    }
  }
  const ticker = setInterval(checkStall, STALL_CHECK_MS)
  try {
    while (stillWanted()) {
      const asked = now()
      let next
      try {
        next = await fetch(url, record ? record.version : null)
        failures = 0
        heardAt = now()
      } catch (error) {
        if (error && error.response && error.response.status === 404) return record
        if (!unreachable) {
          unreachable = true
          // Told again so that a notice already shown says the service is out of reach.
          if (stalled) onStall(true, { unreachable, movedAt, heardAt })
        }
        checkStall()
        await sleep(RETRY_MS[Math.min(failures++, RETRY_MS.length - 1)])
        continue
      }
      if (!stillWanted()) break
      if (unreachable) {
        unreachable = false
        if (stalled) onStall(true, { unreachable, movedAt, heardAt })
      }
      if (next && typeof next === 'object' && (!record || next.version !== record.version)) {
        record = next
        movedAt = now()
        onRecord(record)
        if (FINISHED_STATES.includes(record.state)) return record
      }
      checkStall()
      const gap = MIN_GAP_MS - (now() - asked)
      if (gap > 0) await sleep(gap)
    }
    return record
  } finally {
    clearInterval(ticker)
  }
}
