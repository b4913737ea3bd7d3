// What became of every row of one print, from the print service's job record: the rows with a
// good label, each row that failed and why, the rows whose tag could not be verified, the rows
// that were never sent. Green only when every label came out as asked; the words say what next.
import { formatCount as count } from './formatCount.js'

export const FINISHED_STATES = ['done', 'stopped', 'cancelled', 'interrupted']

// A printer's stop, in words: what happened and what to check.
const STOPS = {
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

// Why the job ended early, with the label it stopped at: { what, check } or null.
export function stopCause (record) {
  const reason = record.reason
  const after = reason && Number.isInteger(reason.afterLabel) ? reason.afterLabel : null
  const at = after === null ? '' : `（打印到第 ${count(after)} 张时）`
  if (record.state === 'cancelled') return { what: `已取消打印${at}`, check: '' }
  if (record.state === 'interrupted') {
    return { what: `打印服务在打印途中停止了${at}`, check: '请确认打印服务已重新启动，并查看打印机实际打出了哪些标签' }
  }
  if (record.state !== 'stopped') return null
  const [what, check] = STOPS[reason && reason.code] || STOPS.other
  const detail = reason && reason.code === 'other' && reason.text ? `：${reason.text}` : ''
  return { what: what + detail + at, check }
}

/**
 * The result of one followed job. `record`: the service's job record; `sent`: the rows sent, in
 * job order ({ sheetRow, code }); `leftOut`: rows the page kept back ({ sheetRow, code, why }).
 * Returns { tone, title, advice, good, total, failed, unconfirmed, unverified, leftOut, voided }:
 * `failed` rows carry `entry` (the sent row) so that exactly they can be printed again.
 */
export function jobResult (record, sent, leftOut = []) {
  const labels = Array.isArray(record.labels) ? record.labels : []
  const cause = stopCause(record)
  const stopWords = cause ? cause.what : '打印任务结束时还没有打印'
  const failed = []
  const unconfirmed = []
  const unverified = []
  const out = leftOut.map((row) => ({ ...row }))
  let good = 0
  sent.forEach((entry, i) => {
    const label = labels.find((l) => l.index === i + 1) || { state: 'pending', tag: null }
    const row = { sheetRow: entry.sheetRow, code: entry.code }
    if (label.state === 'printed') {
      if (label.tag === 'written') good++
      else if (label.tag === 'void') failed.push({ ...row, entry, why: `标签写入失败：试了 ${label.voidTries || 1} 张都作废（VOID）` })
      else unverified.push({ ...row, why: '已打印，但这条连接无法确认标签是否写入' })
    } else if (label.state === 'left-out') {
      out.push({ ...row, why: `打印服务没有接受：${label.reason || '编码无法写入'}` })
    } else if (label.state === 'sent') {
      unconfirmed.push({ ...row, why: `已发给打印机，但没有确认打出（${stopWords}）` })
    } else {
      failed.push({ ...row, entry, why: `未打印：${label.reason || stopWords}` })
    }
  })
  const total = sent.length
  const voided = record.counts && Number.isInteger(record.counts.tagsVoid) ? record.counts.tagsVoid : 0
  const tone = failed.length || unconfirmed.length || record.state !== 'done'
    ? 'error'
    : (unverified.length || out.length ? 'warning' : 'success')
  return { tone, title: titleOf(tone, good, total, failed, unconfirmed), advice: adviceOf({ cause, failed, unconfirmed, unverified, out, voided }), good, total, failed, unconfirmed, unverified, leftOut: out, voided, state: record.state }
}

function titleOf (tone, good, total, failed, unconfirmed) {
  if (tone === 'success') return `全部 ${count(total)} 张已打印，标签均已写入`
  const parts = [`已打印 ${count(good)} / ${count(total)} 张（标签已写入）`]
  if (failed.length) parts.push(`${count(failed.length)} 行失败`)
  if (unconfirmed.length) parts.push(`${count(unconfirmed.length)} 行未确认`)
  return parts.join('，')
}

function adviceOf ({ cause, failed, unconfirmed, unverified, out, voided }) {
  const steps = []
  if (cause && cause.check) steps.push(`${cause.what}：${cause.check}。`)
  if (unconfirmed.length) steps.push('先看打印机是否已打出“未确认”的行，没打出的在数据预览里选中后用“打印所选行”再打。')
  if (failed.length) steps.push(`然后点“重打失败的行”，只重打这 ${count(failed.length)} 行。`)
  if (unverified.length) steps.push('无法确认的标签请用读写器核对。')
  if (out.length) steps.push('未发送的行请在表格中改正后选中再打印。')
  if (voided) steps.push(`打印机打出的 ${count(voided)} 张作废（VOID）标签不要贴，请丢弃。`)
  if (steps.length === 0) steps.push('可以贴标签了。')
  return steps.join('')
}

// Why the service refused a job outright, for the answers our services give with a reason.
export function refusalReason (error) {
  const response = error && error.response
  const reason = response && response.data && response.data.reason
  if (reason === 'queue-full') return `打印服务的任务队列已满（HTTP ${response.status}），这次的标签未打印。请等前面的任务打完后再打印`
  if (reason === 'disk-full') {
    return `打印服务所在电脑的磁盘已满，无法记下这次任务（HTTP ${response.status}），未打印。请清理磁盘后再打印`
  }
  return null
}
