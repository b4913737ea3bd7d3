import { describe, it, expect, vi, beforeEach, afterEach } from 'vitest'
import { followJob, STALL_MS } from './jobFollow.js'

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

const rec = (version, state, printed = 0) => ({ job: 1, version, state, counts: { labels: 3, printed } })

// A service that answers each long poll after `delays[i]` ms with `answers[i]` (an Error rejects).
function service (steps) {
  const asked = []
  let i = 0
  const fetch = vi.fn((url, since) => {
    asked.push(since)
    const [delay, answer] = steps[Math.min(i++, steps.length - 1)]
    return new Promise((resolve, reject) => setTimeout(() => (answer instanceof Error ? reject(answer) : resolve(answer)), delay))
  })
  return { fetch, asked }
}

describe('followJob', () => {
  it('follows a slow job past any fixed time-out to its end, asking with the last version', async () => {
    // 40 s a label: slow, but moving.
    const { fetch, asked } = service([[5, rec(1, 'waiting')], [20000, rec(2, 'printing', 0)], [20000, rec(3, 'printing', 1)], [20000, rec(4, 'printing', 2)], [20000, rec(5, 'done', 3)]])
    const stalls = []
    const heard = []
    const done = followJob('u', { fetch, onRecord: (r) => heard.push(r.version), onStall: (s) => stalls.push(s) })
    await vi.advanceTimersByTimeAsync(100000)
    const last = await done
    expect(last.state).toBe('done')
    expect(heard).toEqual([1, 2, 3, 4, 5])
    expect(asked).toEqual([null, 1, 2, 3, 4])
    expect(stalls).toEqual([])
  })

  it('says when nothing has moved for the stall time, and again when it moves', async () => {
    const { fetch } = service([[5, rec(1, 'printing')], [25000, rec(1, 'printing')], [25000, rec(1, 'printing')], [1000, rec(2, 'printing', 1)], [5, rec(3, 'done', 3)]])
    const stalls = []
    const done = followJob('u', { fetch, onStall: (s) => stalls.push(s) })
    await vi.advanceTimersByTimeAsync(STALL_MS + 30000)
    expect(stalls).toEqual([true, false])
    expect((await done).version).toBe(3)
  })

  it('tells the stall at the stall time after the last progress, not when a long poll returns', async () => {
    // The last progress at 1 s; then long polls that each return unchanged after 25 s.
    const { fetch } = service([[1000, rec(1, 'printing', 1)], [25000, rec(1, 'printing', 1)]])
    let t = 0
    const now = () => t
    const stalls = []
    let wanted = true
    const done = followJob('u', { fetch, now, stillWanted: () => wanted, onStall: (s, d) => stalls.push([s, d.movedAt, d.unreachable]) })
    const step = async (ms) => { for (let i = 0; i < ms / 500; i++) { t += 500; await vi.advanceTimersByTimeAsync(500) } }
    await step(STALL_MS)
    expect(stalls).toEqual([])
    await step(1500)
    // Told at 31 s, while the second long poll (asked at 1 s, back at 26 s, asked again) is out.
    expect(stalls).toEqual([[true, 1000, false]])
    wanted = false
    await step(25000)
    await done
  })

  it('a stall of an unreachable service says so, and says again when the service answers', async () => {
    const { fetch } = service([[0, rec(1, 'printing', 1)], [0, new Error('Network Error')]])
    let t = 0
    const stalls = []
    let wanted = true
    const done = followJob('u', { fetch, now: () => t, stillWanted: () => wanted, onStall: (s, d) => stalls.push([s, d.unreachable]) })
    for (let i = 0; i < 70; i++) { t += 500; await vi.advanceTimersByTimeAsync(500) }
    expect(stalls).toEqual([[true, true]])
    wanted = false
    await vi.advanceTimersByTimeAsync(10000)
    await done
  })

  it('an unreachable service is asked again after a pause, never faster than twice a second', async () => {
    const { fetch } = service([[0, new Error('Network Error')], [0, new Error('Network Error')], [0, rec(1, 'printing')], [0, rec(1, 'printing')], [0, rec(2, 'done')]])
    const done = followJob('u', { fetch })
    await vi.advanceTimersByTimeAsync(1000)
    expect(fetch).toHaveBeenCalledTimes(2)
    await vi.advanceTimersByTimeAsync(10000)
    expect((await done).state).toBe('done')
    expect(fetch).toHaveBeenCalledTimes(5)
  })

  it('stops when the page no longer wants it, and when the service no longer knows the job', async () => {
    let wanted = true
    const { fetch } = service([[5, rec(1, 'printing')], [25000, rec(1, 'printing')]])
    const done = followJob('u', { fetch, stillWanted: () => wanted })
    await vi.advanceTimersByTimeAsync(10)
    wanted = false
    await vi.advanceTimersByTimeAsync(30000)
    expect((await done).version).toBe(1)
    const gone = Object.assign(new Error('404'), { response: { status: 404 } })
    expect(await followJob('u', { fetch: () => Promise.reject(gone) })).toBe(null)
  })
})
