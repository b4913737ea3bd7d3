// The print service's job records, for a service that keeps them (the printer maker's does not):
// a job followed by long polling, cancelled, and the codes written before. Plain GET and POST
// without a body or custom headers, so no cross-origin preflight is needed. A client of their own:
// a long poll outlasts the print request's 10 s.
import axios from 'axios'
import { PRINT_SERVICE_URL } from './t.js'

export const LONG_POLL_MS = 25000
// Codes per history request; the service takes up to 500.
export const CODES_PER_REQUEST = 500
const SLACK_MS = 10000
// A service that keeps a history answers at once; one that hangs must not hold a print for long.
const HISTORY_MS = 3000

const client = axios.create({ withCredentials: false, withXSRFToken: false })

// The record's address, from the "jobUrl" of the service's answer; null without one.
export function jobUrlOf (answer) {
  const url = answer && typeof answer === 'object' ? answer.jobUrl : null
  if (typeof url !== 'string' || url === '') return null
  return new URL(url, PRINT_SERVICE_URL).href
}

// The job's record; with `since`, held by the service until it differs from that version.
export async function fetchJob (url, since = null, waitMs = LONG_POLL_MS) {
  const params = since === null ? {} : { since, wait: waitMs }
  const response = await client.get(url, { params, timeout: (since === null ? 0 : waitMs) + SLACK_MS })
  return response.data
}

export async function cancelJob (url) {
  const response = await client.post(url.replace(/\/?$/, '/cancel'), null, { timeout: SLACK_MS })
  return response.data
}

/**
 * When each of `codes` (upper-case hexadecimal) was written before, as the service remembers:
 * { CODE: { job, at, tag } }. null when the service keeps no history (no such endpoint, or an
 * answer of another shape: the printer maker's service).
 */
export async function codeHistory (codes) {
  const found = {}
  for (let start = 0; start < codes.length; start += CODES_PER_REQUEST) {
    const batch = codes.slice(start, start + CODES_PER_REQUEST)
    let response
    try {
      response = await client.get(new URL('/postek/jobs', PRINT_SERVICE_URL).href, {
        params: { epc: batch.join(',') },
        timeout: HISTORY_MS
      })
    } catch (error) {
      if (error && error.response && error.response.status === 404) return null
      throw error
    }
    const epcs = response.data && response.data.epcs
    if (!epcs || typeof epcs !== 'object' || Array.isArray(epcs)) return null
    Object.assign(found, epcs)
  }
  return found
}
