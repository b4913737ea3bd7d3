// What became of every row of one print, from the print service's job record: the rows with a
// good label, each row that failed and why, the rows cancelled, the rows whose tag could not be
// verified, the rows that were never sent. Every word is keyed on the record's state and reason
// codes (the service's own English text is kept only as a detail the operator can open). Green
// only when every label came out as asked, red only for what the service knows failed.
import { formatCount as count } from './formatCount.js'

export const FINISHED_STATES = ['done', 'stopped', 'cancelled', 'interrupted']

// A printer's stop, in words: what happened and what to check.
export const STOPS = {
  unreachable: ['连接不上打印机', '请检查打印机的电源、网线或 USB 线，以及打印服务里打印机的地址'],
  refused: ['打印机拒绝了连接', '请检查打印机是否被别的程序占用、打印服务里的端口是否正确'],
  closed: ['打印机中途断开了连接', '请检查打印机和连接线'],
  'no-status': ['打印机不回答状态查询', '请看打印机面板上的提示（缺纸、开盖、暂停）'],
  'paper-out': ['打印机缺纸', '请装好标签纸'],
  'ribbon-out': ['打印机碳带用完', '请换上新的碳带'],
  'head-open': ['打印头没有合上', '请合上打印头'],
  paused: ['打印机处于暂停状态', '请在打印机上恢复打印'],
  'nonsense-answers': ['打印机的应答无法识别', '请确认打印服务连接的是 ZPL 打印机'],
  'draw-budget': ['标签内容过多，打印服务拒绝绘制', '请减少标签上的内容'],
  shutdown: ['打印服务停止了', '请重新启动打印服务'],
  other: ['打印出错', '请查看打印机和打印服务']
}

// The words of each row, by what the record says of its label.
export const ROW_WORDS = {
  void: (tries) => `标签写入失败：试了 ${count(tries)} 张都作废（VOID）`,
  unverified: '已打印，但这条连接无法确认标签是否写入',
  leftOut: '打印服务没有接受：编码无法写入标签',
  sentUnanswered: '已发给打印机；这条连接不回答，无法确认是否打出',
  sentCancelled: '已发给打印机，取消时还没有确认打出',
  sentStopped: (stop) => `已发给打印机，但没有确认打出（${stop}）`,
  cancelled: '取消，未打印',
  interrupted: '打印服务停止了，未打印',
  notPrinted: (stop) => `未打印：${stop}`,
  notMade: '未打印：打印服务没能生成这张标签',
  unknown: '状态未知'
}

// The last label the printer confirmed: the record's own word, else the highest label printed.
function stoppedAt (record, labels) {
  const reason = record.reason
  if (reason && Number.isInteger(reason.afterLabel)) return reason.afterLabel
  return labels.reduce((last, l) => (l.state === 'printed' && l.index > last ? l.index : last), 0)
}

// Why the job ended early, with the label it stopped at: { what, check } or null.
export function stopCause (record, labels = Array.isArray(record.labels) ? record.labels : []) {
  const reason = record.reason
  const last = stoppedAt(record, labels)
  const at = last > 0 ? `（打印到第 ${count(last)} 张时）` : '（还没有打出标签时）'
  if (record.state === 'cancelled') {
    // A cancel that met a printer's stop (a stalled job) names the stop as well.
    const stop = reason && STOPS[reason.code] && reason.code !== 'other' ? STOPS[reason.code] : null
    return { what: `已取消打印${at}`, check: stop ? `取消时${stop[0]}，${stop[1]}` : '' }
  }
  if (record.state === 'interrupted') {
    return { what: `打印服务在打印途中停止了${at}`, check: '请确认打印服务已重新启动，并查看打印机实际打出了哪些标签' }
  }
  if (record.state !== 'stopped') return null
  const [what, check] = STOPS[reason && reason.code] || STOPS.other
  return { what: what + at, check }
}

// The service's own words on the job and its rows, for the detail line.
function detailOf (record, labels) {
  const lines = []
  if (record.reason && record.reason.text) lines.push(`打印任务 ${record.job}：${record.reason.text}`)
  const seen = new Set()
  for (const l of labels) {
    if (l.reason && !seen.has(l.reason)) {
      seen.add(l.reason)
      lines.push(`第 ${l.index} 张：${l.reason}`)
    }
  }
  return lines
}

/**
 * The result of one followed job. `record`: the service's job record; `sent`: the rows sent, in
 * job order ({ sheetRow, code }); `leftOut`: rows the page kept back ({ sheetRow, code, why }).
 * Returns { tone, title, advice, printed, good, total, failed, cancelled, unconfirmed, unsure,
 * unverified, leftOut, voided, state, detail }: `failed` rows carry `entry` (the sent row) so that
 * exactly they can be printed again.
 */
export function jobResult (record, sent, leftOut = []) {
  const labels = Array.isArray(record.labels) ? record.labels : []
  const cause = stopCause(record, labels)
  const stopWords = cause ? cause.what : '打印任务结束时还没有打印'
  const state = record.state
  const failed = []
  const cancelled = []
  const unconfirmed = []
  const unsure = []
  const unverified = []
  const out = leftOut.map((row) => ({ ...row }))
  let good = 0
  let printed = 0
  sent.forEach((entry, i) => {
    const label = labels.find((l) => l.index === i + 1) || { state: 'pending', tag: null }
    const row = { sheetRow: entry.sheetRow, code: entry.code }
    if (label.state === 'printed') {
      printed++
      if (label.tag === 'written') good++
      else if (label.tag === 'void') failed.push({ ...row, entry, why: ROW_WORDS.void(label.voidTries || 1) })
      else unverified.push({ ...row, why: ROW_WORDS.unverified })
    } else if (label.state === 'left-out') {
      out.push({ ...row, why: ROW_WORDS.leftOut })
    } else if (label.state === 'sent') {
      if (state === 'done') unsure.push({ ...row, why: ROW_WORDS.sentUnanswered })
      else if (state === 'cancelled') unconfirmed.push({ ...row, why: ROW_WORDS.sentCancelled })
      else unconfirmed.push({ ...row, why: ROW_WORDS.sentStopped(stopWords) })
    } else if (state === 'cancelled') {
      cancelled.push({ ...row, entry, why: ROW_WORDS.cancelled })
    } else if (state === 'interrupted') {
      failed.push({ ...row, entry, why: ROW_WORDS.interrupted })
    } else if (state === 'stopped') {
      failed.push({ ...row, entry, why: ROW_WORDS.notPrinted(stopWords) })
    } else {
      failed.push({ ...row, entry, why: ROW_WORDS.notMade })
    }
  })
  const total = sent.length
  const voided = record.counts && Number.isInteger(record.counts.tagsVoid) ? record.counts.tagsVoid : 0
  const tone = toneOf({ state, failed, unconfirmed, unsure, unverified, out })
  const lists = { failed, cancelled, unconfirmed, unsure, unverified, out }
  return {
    tone,
    title: titleOf(tone, { state, cause, printed, good, total, ...lists }),
    advice: adviceOf({ state, cause, good, voided, ...lists }),
    printed,
    good,
    total,
    failed,
    cancelled,
    unconfirmed,
    unsure,
    unverified,
    leftOut: out,
    voided,
    state,
    detail: detailOf(record, labels)
  }
}

// Red for what the service knows went wrong; a cancel, or labels a link cannot confirm, are
// neither good nor failed.
function toneOf ({ state, failed, unconfirmed, unsure, unverified, out }) {
  if (failed.length || state === 'stopped' || state === 'interrupted') return 'error'
  if (state === 'cancelled' || (unsure.length && !unconfirmed.length)) return unverified.length || out.length ? 'warning' : 'info'
  if (unconfirmed.length) return 'error'
  return unverified.length || out.length ? 'warning' : 'success'
}

// "已打印" means one thing: the label came out of the printer; of those, how many hold their code.
function printedWords (printed, good, total, unverified) {
  let text = `已打印 ${count(printed)} / ${count(total)} 张`
  if (printed > 0) text += `，其中标签写好 ${count(good)} 张`
  if (unverified.length) text += `、无法确认 ${count(unverified.length)} 张`
  return text
}

function titleOf (tone, { state, cause, printed, good, total, failed, cancelled, unconfirmed, unsure, unverified }) {
  if (tone === 'success') return `全部 ${count(total)} 张已打印，标签均已写入`
  const parts = []
  if (state === 'cancelled') parts.push(cause.what)
  if (unsure.length && printed === 0) {
    parts.push(`已发送 ${count(unsure.length)} 张到打印机，打印机不回答，无法确认是否打出`)
  } else {
    parts.push(printedWords(printed, good, total, unverified))
    if (unsure.length) parts.push(`${count(unsure.length)} 张已发出、无法确认是否打出`)
  }
  if (failed.length) parts.push(`${count(failed.length)} 行失败`)
  if (cancelled.length) parts.push(`${count(cancelled.length)} 行取消，未打印`)
  if (unconfirmed.length) parts.push(`${count(unconfirmed.length)} 行未确认`)
  return state === 'cancelled' ? `${parts[0]}：${parts.slice(1).join('，')}` : parts.join('，')
}

// The steps in order; only a step that follows another starts with "然后".
function adviceOf ({ state, cause, good, voided, failed, cancelled, unconfirmed, unsure, unverified, out }) {
  const steps = []
  if (cause && cause.check) steps.push(`${cause.what}：${cause.check}。`)
  if (unsure.length) steps.push('这条连接不回答打印结果：请在打印机上看这些标签是否都已打出，并用读写器抽查标签是否写入。')
  if (unconfirmed.length) steps.push('先看打印机是否已打出“未确认”的行，没打出的在数据预览里选中后用“打印所选行”再打。')
  if (failed.length) {
    const then = steps.length ? '然后' : ''
    steps.push(`${then}点“重打失败的行”，只重打这 ${count(failed.length)} 行。`)
  }
  if (state === 'cancelled') {
    if (good) steps.push(`已打印且写好的 ${count(good)} 张可以贴。`)
    if (cancelled.length) steps.push(`取消的 ${count(cancelled.length)} 行如还要打印，请在数据预览里选中后用“打印所选行”。`)
  }
  if (unverified.length) steps.push('无法确认的标签请用读写器核对。')
  if (out.length) steps.push('未发送的行请在表格中改正后选中再打印。')
  if (voided) steps.push(`打印机打出的 ${count(voided)} 张作废（VOID）标签不要贴，请丢弃。`)
  if (steps.length === 0) steps.push('可以贴标签了。')
  return steps.join('')
}

/**
 * The result of a job the page stopped following before it ended: the dialog was closed, or the
 * service could not be reached to cancel it. `record` is the last version heard (or null);
 * `unreachable` says the service was not answering. Nothing is offered for a reprint: what the
 * printer did is not known.
 */
export function unknownResult (record, sent, leftOut = [], { unreachable = false } = {}) {
  const labels = record && Array.isArray(record.labels) ? record.labels : []
  let good = 0
  let printed = 0
  const unconfirmed = []
  sent.forEach((entry, i) => {
    const label = labels.find((l) => l.index === i + 1)
    if (label && label.state === 'printed') {
      printed++
      if (label.tag === 'written') good++
    } else {
      unconfirmed.push({ sheetRow: entry.sheetRow, code: entry.code, why: ROW_WORDS.unknown })
    }
  })
  const title = unreachable ? '状态未知：打印服务没有回答' : '状态未知：已不再跟踪这次打印'
  const heard = printed ? `最后一次得知时${printedWords(printed, good, sent.length, [])}。` : ''
  const advice = heard + (unreachable
    ? '打印任务可能仍在打印服务里：请确认打印服务仍在运行，在打印机上看实际打出了哪些标签，再决定重打哪些行，以免同一标签打印两次。'
    : '打印任务仍在打印服务里继续：请在打印机上看实际打出了哪些标签，再决定重打哪些行，以免同一标签打印两次。')
  return {
    tone: 'warning',
    title,
    advice,
    printed,
    good,
    total: sent.length,
    failed: [],
    cancelled: [],
    unconfirmed,
    unsure: [],
    unverified: [],
    leftOut: leftOut.map((row) => ({ ...row })),
    voided: 0,
    state: 'unknown',
    detail: []
  }
}

// Why the service refused a job outright, for the answers our services give with a reason.
export function refusalReason (error) {
  const response = error && error.response
  const reason = response && response.data && response.data.reason
  if (reason === 'queue-full') return `打印服务的任务队列已满（HTTP ${response.status}），这次的标签未打印。请等前面的任务打完后再打印`
  if (reason === 'disk-full') {
    return `打印服务所在电脑的磁盘已满，无法记下这次任务（HTTP ${response.status}），未打印。请清理磁盘后再打印`
  }
  if (reason === 'shutdown') return `打印服务正在停止（HTTP ${response.status}），这次的标签未打印。请等打印服务重新启动后再打印`
  if (reason === 'store') return `打印服务无法记下这次任务（HTTP ${response.status}），未打印。请查看打印服务的日志，排除后再打印`
  return null
}
