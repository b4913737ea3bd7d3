import { describe, it, expect } from 'vitest'
import { jobResult, refusalReason, ROW_WORDS, STOPS, unknownResult } from './jobResult.js'

const sent = [10, 11, 12, 13].map((sheetRow, i) => ({ sheetRow, code: `E20${i}`, index: sheetRow - 2 }))
const label = (index, state, tag = null, extra = {}) => ({ index, epc: `E20${index - 1}`, state, tag, voidTries: 0, reason: null, ...extra })
const record = (state, labels, reason = null, counts = {}) => ({ job: 5, version: 9, state, reason, counts: { labels: 4, ...counts }, labels })

// [sheet row, why] of each list of a result.
const rows = (list) => list.map((r) => [r.sheetRow, r.why])

// Latin words the operator's words may hold: names of things, not sentences.
const ALLOWED_LATIN = /\b(VOID|USB|ZPL|HTTP)\b/g
const english = (text) => (text.replace(ALLOWED_LATIN, '').match(/[A-Za-z]{2,}/g) || [])
const wordsOf = (result) => [result.title, result.advice, ...['failed', 'cancelled', 'unconfirmed', 'unsure', 'unverified', 'leftOut'].flatMap((k) => result[k].map((r) => r.why))]

const cases = [
  ['every label printed with its tag: green, nothing to do', record('done', [1, 2, 3, 4].map((i) => label(i, 'printed', 'written'))), [],
    { tone: 'success', title: '全部 4 张已打印，标签均已写入', advice: '可以贴标签了。', good: 4, failed: [], unconfirmed: [], unverified: [] }],
  ['a void tag after 3 tries, and a retry that wrote the next: one row failed, void labels to throw away; no dangling "然后"',
    record('done', [label(1, 'printed', 'written'), label(2, 'printed', 'void', { voidTries: 3 }), label(3, 'printed', 'written', { voidTries: 1 }), label(4, 'printed', 'written')], null, { tagsVoid: 4 }), [],
    {
      tone: 'error',
      title: '已打印 4 / 4 张，其中标签写好 3 张，1 行失败',
      advice: '点“重打失败的行”，只重打这 1 行。打印机打出的 4 张作废（VOID）标签不要贴，请丢弃。',
      good: 3,
      failed: [[11, '标签写入失败：试了 3 张都作废（VOID）']],
      unconfirmed: [],
      unverified: []
    }],
  ['the printer closed the link after label 2: one unconfirmed, one never printed',
    record('stopped', [label(1, 'printed', 'written'), label(2, 'printed', 'written'), label(3, 'sent'), label(4, 'not-printed', null, { reason: 'not sent: printer tcp://127.0.0.1:9100 closed the connection' })], { code: 'closed', text: 'closed', afterLabel: 2 }), [],
    {
      tone: 'error',
      title: '已打印 2 / 4 张，其中标签写好 2 张，1 行失败，1 行未确认',
      advice: '打印机中途断开了连接（打印到第 2 张时）：请检查打印机和连接线。先看打印机是否已打出“未确认”的行，没打出的在数据预览里选中后用“打印所选行”再打。然后点“重打失败的行”，只重打这 1 行。',
      good: 2,
      failed: [[13, '未打印：打印机中途断开了连接（打印到第 2 张时）']],
      unconfirmed: [[12, '已发给打印机，但没有确认打出（打印机中途断开了连接（打印到第 2 张时））']],
      unverified: []
    }],
  ['paper out before anything printed: every row failed, in Chinese whatever the service wrote',
    record('stopped', [1, 2, 3, 4].map((i) => label(i, 'not-printed', null, { reason: 'not sent: printer tcp://127.0.0.1:9100 reports paper out: load labels' })), { code: 'paper-out', text: 'paper out', afterLabel: 0 }), [],
    { tone: 'error', title: '已打印 0 / 4 张，4 行失败', good: 0, failedCount: 4, firstFailed: [10, '未打印：打印机缺纸（还没有打出标签时）'] }],
  ['a stop the service names only as "other": its text stays out of the words',
    record('stopped', [label(1, 'printed', 'written'), label(2, 'not-printed'), label(3, 'not-printed'), label(4, 'not-printed')], { code: 'other', text: 'the job failed: bad_alloc' }), [],
    { tone: 'error', good: 1, failedCount: 3, firstFailed: [11, '未打印：打印出错（打印到第 1 张时）'] }],
  ['the service stopped during the job', record('interrupted', [label(1, 'printed', 'written'), label(2, 'not-printed', null, { reason: 'the print service stopped before it was sent' }), label(3, 'not-printed'), label(4, 'not-printed')], { code: 'shutdown', text: 'the print service stopped during the job' }), [],
    { tone: 'error', good: 1, failedCount: 3, firstFailed: [11, '打印服务停止了，未打印'] }],
  ['printed over a link that confirms no tag, a row left out by the page: amber',
    record('done', [1, 2, 3, 4].map((i) => label(i, 'printed', 'unverified'))), [{ sheetRow: 14, code: 'E20G', why: '未发送：编码无法写入标签' }],
    {
      tone: 'warning',
      title: '已打印 4 / 4 张，其中标签写好 0 张、无法确认 4 张',
      advice: '无法确认的标签请用读写器核对。未发送的行请在表格中改正后选中再打印。',
      good: 0,
      failed: [],
      unconfirmed: [],
      unverified: [[10, '已打印，但这条连接无法确认标签是否写入'], [11, '已打印，但这条连接无法确认标签是否写入'], [12, '已打印，但这条连接无法确认标签是否写入'], [13, '已打印，但这条连接无法确认标签是否写入']]
    }],
  ['a link that cannot answer (cups://, file://, --verify no): told as sent, neutral, what to look at',
    record('done', [1, 2, 3, 4].map((i) => label(i, 'sent', 'unverified'))), [],
    {
      tone: 'info',
      title: '已发送 4 张到打印机，打印机不回答，无法确认是否打出',
      advice: '这条连接不回答打印结果：请在打印机上看这些标签是否都已打出，并用读写器抽查标签是否写入。',
      good: 0,
      failed: [],
      unconfirmed: [],
      unsure: [[10, '已发给打印机；这条连接不回答，无法确认是否打出'], [11, '已发给打印机；这条连接不回答，无法确认是否打出'], [12, '已发给打印机；这条连接不回答，无法确认是否打出'], [13, '已发给打印机；这条连接不回答，无法确认是否打出']]
    }],
  ['cancelled after label 1: a cancel, not a failure',
    record('cancelled', [label(1, 'printed', 'written'), label(2, 'not-printed', null, { reason: 'cancelled before it was sent' }), label(3, 'not-printed'), label(4, 'not-printed')]), [],
    {
      tone: 'info',
      title: '已取消打印（打印到第 1 张时）：已打印 1 / 4 张，其中标签写好 1 张，3 行取消，未打印',
      advice: '已打印且写好的 1 张可以贴。取消的 3 行如还要打印，请在数据预览里选中后用“打印所选行”。',
      good: 1,
      failed: [],
      cancelled: [[11, '取消，未打印'], [12, '取消，未打印'], [13, '取消，未打印']]
    }],
  ['a stalled job cancelled: the printer\'s silence named, the label in the printer unconfirmed',
    record('cancelled', [label(1, 'printed', 'written'), label(2, 'sent', 'unverified'), label(3, 'not-printed'), label(4, 'not-printed')], { code: 'no-status', text: 'printer did not answer within 60 s', afterLabel: 1 }), [],
    {
      tone: 'info',
      title: '已取消打印（打印到第 1 张时）：已打印 1 / 4 张，其中标签写好 1 张，2 行取消，未打印，1 行未确认',
      advice: '已取消打印（打印到第 1 张时）：取消时打印机不回答状态查询，请看打印机面板上的提示（缺纸、开盖、暂停）。先看打印机是否已打出“未确认”的行，没打出的在数据预览里选中后用“打印所选行”再打。已打印且写好的 1 张可以贴。取消的 2 行如还要打印，请在数据预览里选中后用“打印所选行”。',
      good: 1,
      failed: [],
      unconfirmed: [[11, '已发给打印机，取消时还没有确认打出']],
      cancelled: [[12, '取消，未打印'], [13, '取消，未打印']]
    }]
]

describe('jobResult', () => {
  it.each(cases)('%s', (_, rec, leftOut, expected) => {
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
    if (expected.unsure) expect(rows(result.unsure)).toEqual(expected.unsure)
    if (expected.cancelled) expect(rows(result.cancelled)).toEqual(expected.cancelled)
    // Exactly the failed rows can be printed again, as they were sent.
    expect(result.failed.map((f) => f.entry)).toEqual(sent.filter((e) => result.failed.some((f) => f.sheetRow === e.sheetRow)))
    // Every word in Chinese; the service's English only in the detail lines.
    expect(wordsOf(result).flatMap(english)).toEqual([])
    expect(result.advice.startsWith('然后')).toBe(false)
  })

  it('a row the service left out is named with a reason in Chinese; the service\'s text is kept as a detail', () => {
    const result = jobResult(record('done', [label(1, 'printed', 'written'), label(2, 'left-out', null, { reason: 'not whole 16-bit words' }), label(3, 'printed', 'written'), label(4, 'printed', 'written')]), sent)
    expect(result.tone).toBe('warning')
    expect(rows(result.leftOut)).toEqual([[11, '打印服务没有接受：编码无法写入标签']])
    expect(result.good).toBe(3)
    expect(result.detail).toEqual(['第 2 张：not whole 16-bit words'])
  })

  it('the reasons table and the row words are Chinese, each with what to check', () => {
    for (const [code, [what, check]] of Object.entries(STOPS)) {
      expect([code, english(what), english(check)]).toEqual([code, [], []])
      expect(check.length).toBeGreaterThan(0)
    }
    const words = Object.values(ROW_WORDS).map((w) => (typeof w === 'function' ? w(2) : w))
    expect(words.flatMap(english)).toEqual([])
  })
})

describe('unknownResult', () => {
  it.each([
    [true, '状态未知：打印服务没有回答', '请确认打印服务仍在运行'],
    [false, '状态未知：已不再跟踪这次打印', '打印任务仍在打印服务里继续']
  ])('a job left unfinished (service unreachable: %s) is of unknown state, offers no reprint', (unreachable, title, check) => {
    const result = unknownResult(record('printing', [label(1, 'printed', 'written'), label(2, 'sent'), label(3, 'pending'), label(4, 'pending')]), sent, [], { unreachable })
    expect(result.tone).toBe('warning')
    expect(result.title).toBe(title)
    expect(result.advice).toContain('最后一次得知时已打印 1 / 4 张，其中标签写好 1 张。')
    expect(result.advice).toContain(check)
    expect(result.failed).toEqual([])
    expect(rows(result.unconfirmed)).toEqual([[11, '状态未知'], [12, '状态未知'], [13, '状态未知']])
    expect(unknownResult(null, sent, [], { unreachable }).unconfirmed).toHaveLength(4)
  })
})

describe('refusalReason', () => {
  it.each([
    [{ response: { status: 503, data: { reason: 'queue-full' } } }, '打印服务的任务队列已满（HTTP 503），这次的标签未打印。请等前面的任务打完后再打印'],
    [{ response: { status: 507, data: { reason: 'disk-full' } } }, '打印服务所在电脑的磁盘已满，无法记下这次任务（HTTP 507），未打印。请清理磁盘后再打印'],
    [{ response: { status: 503, data: { reason: 'shutdown', error: 'the print service is stopping' } } }, '打印服务正在停止（HTTP 503），这次的标签未打印。请等打印服务重新启动后再打印'],
    [{ response: { status: 500, data: { reason: 'store', error: 'the job could not be recorded' } } }, '打印服务无法记下这次任务（HTTP 500），未打印。请查看打印服务的日志，排除后再打印'],
    [{ response: { status: 503, data: { retval: '503' } } }, null],
    [new Error('Network Error'), null]
  ])('%#', (error, text) => {
    expect(refusalReason(error)).toBe(text)
  })
})
