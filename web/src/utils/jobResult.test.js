import { describe, it, expect } from 'vitest'
import { jobResult, refusalReason } from './jobResult.js'

const sent = [10, 11, 12, 13].map((sheetRow, i) => ({ sheetRow, code: `E20${i}`, index: sheetRow - 2 }))
const label = (index, state, tag = null, extra = {}) => ({ index, epc: `E20${index - 1}`, state, tag, voidTries: 0, reason: null, ...extra })
const record = (state, labels, reason = null, counts = {}) => ({ job: 5, version: 9, state, reason, counts: { labels: 4, ...counts }, labels })

// [sheet row, why] of each list of a result.
const rows = (list) => list.map((r) => [r.sheetRow, r.why])

describe('jobResult', () => {
  it.each([
    ['every label printed with its tag: green, nothing to do', record('done', [1, 2, 3, 4].map((i) => label(i, 'printed', 'written'))), [],
      { tone: 'success', title: '全部 4 张已打印，标签均已写入', advice: '可以贴标签了。', good: 4, failed: [], unconfirmed: [], unverified: [] }],
    ['a void tag after 3 tries, and a retry that wrote the next: one row failed, void labels to throw away',
      record('done', [label(1, 'printed', 'written'), label(2, 'printed', 'void', { voidTries: 3 }), label(3, 'printed', 'written', { voidTries: 1 }), label(4, 'printed', 'written')], null, { tagsVoid: 4 }), [],
      {
        tone: 'error',
        title: '已打印 3 / 4 张（标签已写入），1 行失败',
        advice: '然后点“重打失败的行”，只重打这 1 行。打印机打出的 4 张作废（VOID）标签不要贴，请丢弃。',
        good: 3,
        failed: [[11, '标签写入失败：试了 3 张都作废（VOID）']],
        unconfirmed: [],
        unverified: []
      }],
    ['the printer closed the link after label 2: one unconfirmed, one never printed',
      record('stopped', [label(1, 'printed', 'written'), label(2, 'printed', 'written'), label(3, 'sent'), label(4, 'not-printed')], { code: 'closed', text: 'closed', afterLabel: 2 }), [],
      {
        tone: 'error',
        title: '已打印 2 / 4 张（标签已写入），1 行失败，1 行未确认',
        advice: '打印机中途断开了连接（打印到第 2 张时）：请检查打印机和连接线。先看打印机是否已打出“未确认”的行，没打出的在数据预览里选中后用“打印所选行”再打。然后点“重打失败的行”，只重打这 1 行。',
        good: 2,
        failed: [[13, '未打印：打印机中途断开了连接（打印到第 2 张时）']],
        unconfirmed: [[12, '已发给打印机，但没有确认打出（打印机中途断开了连接（打印到第 2 张时））']],
        unverified: []
      }],
    ['paper out before anything printed: every row failed',
      record('stopped', [1, 2, 3, 4].map((i) => label(i, 'not-printed')), { code: 'paper-out', text: 'paper out', afterLabel: 0 }), [],
      { tone: 'error', title: '已打印 0 / 4 张（标签已写入），4 行失败', good: 0, failedCount: 4 }],
    ['a link that cannot answer: printed, tags unverified, a row left out by the page: amber',
      record('done', [1, 2, 3, 4].map((i) => label(i, 'printed', 'unverified'))), [{ sheetRow: 14, code: 'E20G', why: '未发送：编码无法写入标签' }],
      {
        tone: 'warning',
        title: '已打印 0 / 4 张（标签已写入）',
        advice: '无法确认的标签请用读写器核对。未发送的行请在表格中改正后选中再打印。',
        good: 0,
        failed: [],
        unconfirmed: [],
        unverified: [[10, '已打印，但这条连接无法确认标签是否写入'], [11, '已打印，但这条连接无法确认标签是否写入'], [12, '已打印，但这条连接无法确认标签是否写入'], [13, '已打印，但这条连接无法确认标签是否写入']]
      }],
    ['cancelled after label 1', record('cancelled', [label(1, 'printed', 'written'), label(2, 'not-printed'), label(3, 'not-printed'), label(4, 'not-printed')], { code: 'other', text: 'cancelled', afterLabel: 1 }), [],
      { tone: 'error', good: 1, failedCount: 3, firstFailed: [11, '未打印：已取消打印（打印到第 1 张时）'] }]
  ])('%s', (_, rec, leftOut, expected) => {
    const result = jobResult(rec, sent, leftOut)
    expect(result.tone).toBe(expected.tone)
    expect(result.good).toBe(expected.good)
    if (expected.title) expect(result.title).toBe(expected.title)
    if (expected.advice) expect(result.advice).toBe(expected.advice)
    if (expected.failed) expect(rows(result.failed)).toEqual(expected.failed)
    if (expected.failedCount !== undefined) expect(result.failed).toHaveLength(expected.failedCount)
    if (expected.firstFailed) expect(rows(result.failed)[0]).toEqual(expected.firstFailed)
    if (expected.unconfirmed) expect(rows(result.unconfirmed)).toEqual(expected.unconfirmed)
    if (expected.unverified) expect(rows(result.unverified)).toEqual(expected.unverified)
    // Exactly the failed rows can be printed again, as they were sent.
    expect(result.failed.map((f) => f.entry)).toEqual(sent.filter((e) => result.failed.some((f) => f.sheetRow === e.sheetRow)))
  })

  it('a row the service left out is named with its reason, never counted as printed', () => {
    const result = jobResult(record('done', [label(1, 'printed', 'written'), label(2, 'left-out', null, { reason: 'not whole 16-bit words' }), label(3, 'printed', 'written'), label(4, 'printed', 'written')]), sent)
    expect(result.tone).toBe('warning')
    expect(rows(result.leftOut)).toEqual([[11, '打印服务没有接受：not whole 16-bit words']])
    expect(result.good).toBe(3)
  })
})

describe('refusalReason', () => {
  it.each([
    [{ response: { status: 503, data: { reason: 'queue-full' } } }, '打印服务的任务队列已满（HTTP 503），这次的标签未打印。请等前面的任务打完后再打印'],
    [{ response: { status: 507, data: { reason: 'disk-full' } } }, '打印服务所在电脑的磁盘已满，无法记下这次任务（HTTP 507），未打印。请清理磁盘后再打印'],
    [{ response: { status: 503, data: { retval: '503' } } }, null],
    [new Error('Network Error'), null]
  ])('%#', (error, text) => {
    expect(refusalReason(error)).toBe(text)
  })
})
