// The loading indicator: shown only after its delay, and gone from the page the moment it is
// closed, so that nothing lies over the buttons while a message about the same work comes in.
import { describe, it, expect, beforeEach, afterEach, vi } from 'vitest'
import { startProgress, SHOW_AFTER_MS } from './progress.js'

const mask = () => document.querySelector('.el-loading-mask.work-progress')

beforeEach(() => vi.useFakeTimers())
afterEach(() => {
  vi.useRealTimers()
  document.body.innerHTML = ''
})

describe('startProgress', () => {
  it('shows nothing for quick work, and only after its delay', async () => {
    const quick = startProgress('a')
    await vi.advanceTimersByTimeAsync(SHOW_AFTER_MS - 1)
    expect(mask()).toBe(null)
    quick.close()
    await vi.advanceTimersByTimeAsync(SHOW_AFTER_MS)
    expect(mask()).toBe(null)
  })

  it('is gone from the page at once when closed, not after its fade-out', async () => {
    const progress = startProgress('正在发送打印任务', { delayMs: 0 })
    await vi.advanceTimersByTimeAsync(50)
    expect(mask()).not.toBe(null)
    progress.update('已发送 1 张标签，正在等待打印服务应答…')
    progress.close()
    // Same task: a message shown right after must not find the mask over the buttons.
    expect(mask()).toBe(null)
    await vi.advanceTimersByTimeAsync(1000)
    expect(mask()).toBe(null)
  })
})
