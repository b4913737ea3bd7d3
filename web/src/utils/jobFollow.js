// Follows one job of the print service to its end by long polling its record: no time limit
// while the job moves; a job whose record has not changed for STALL_MS is reported as stalled
// (and reported again as moving when it does). A lost answer is asked again after a pause.
import { fetchJob } from '../api/jobs.js'
import { FINISHED_STATES } from './jobResult.js'

export const STALL_MS = 30000
// Never more than two requests a second, whatever the service answers.
export const MIN_GAP_MS = 500
const RETRY_MS = [1000, 2000, 5000]

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

/**
 * Resolves with the job's last record once the job has finished, or with the last record seen
 * (possibly null) once `stillWanted()` says no or the service no longer knows the job.
 * `onRecord(record)` hears every new version; `onStall(stalled, detail)` hears when the job
 * stops moving (true) and moves again (false). `fetch` and `now` may be replaced in tests.
 */
export async function followJob (url, options = {}) {
  const {
    onRecord = () => {}, onStall = () => {}, stillWanted = () => true,
    fetch = fetchJob, now = () => Date.now(), stallMs = STALL_MS
  } = options
  let record = null
  let movedAt = now()
  let stalled = false
  let failures = 0
  const checkStall = (detail) => {
    const isStalled = now() - movedAt >= stallMs
    if (isStalled !== stalled) {
      stalled = isStalled
      onStall(stalled, detail)
    }
  }
  while (stillWanted()) {
    const asked = now()
    let next
    try {
      next = await fetch(url, record ? record.version : null)
      failures = 0
    } catch (error) {
      if (error && error.response && error.response.status === 404) return record
      checkStall({ unreachable: true })
      await sleep(RETRY_MS[Math.min(failures++, RETRY_MS.length - 1)])
      continue
    }
    if (!stillWanted()) break
    if (next && typeof next === 'object' && (!record || next.version !== record.version)) {
      record = next
      movedAt = now()
      onRecord(record)
      if (FINISHED_STATES.includes(record.state)) return record
    }
    checkStall({ unreachable: false })
    const gap = MIN_GAP_MS - (now() - asked)
    if (gap > 0) await sleep(gap)
  }
  return record
}
