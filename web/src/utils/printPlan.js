// Which rows one print sends, and what the operator is asked first. Rows are checked before any
// tag is spent: a code that cannot be written, or that stands on more than one row, is never sent;
// a code written before is sent again only when the operator says so.
import { RFID_KEY, MAX_LABELS_PER_JOB, rfidOf, tooManyLabels } from './printJob.js'
import { checkEntries, rowList } from './codeChecks.js'
import { FIRST_DATA_SHEET_ROW } from './labelConstants.js'

const MAX_ROWS_NAMED = 10

const named = (rows) => rows.length > MAX_ROWS_NAMED ? rowList(rows.slice(0, MAX_ROWS_NAMED)) + ' 等' : rowList(rows)

/**
 * The rows asked for: `which` is 'test' (the first row), 'all', or a list of places (the chosen
 * rows). Entries are { index, row, sheetRow, code } in sheet order.
 */
export function entriesOf (data, which) {
  const places = which === 'test' ? [0] : which === 'all' ? data.map((_, i) => i) : which
  return places.filter((i) => i < data.length).map((index) => ({
    index, row: data[index], sheetRow: index + FIRST_DATA_SHEET_ROW, code: rfidOf(data[index])
  }))
}

/**
 * Checks the entries. Returns { refusal } when nothing can be sent, else { checks, warning }:
 * `checks` as checkEntries gives them, `warning` the word on rows without a code (left out,
 * as they always were).
 */
export function planOf (entries, test) {
  if (entries.length === 0) return { refusal: '没有可打印的数据' }
  const checks = checkEntries(entries)
  const noCode = checks.noCode.map((e) => e.sheetRow)
  if (test && noCode.length) return { refusal: `第一行数据（表格第 ${noCode[0]} 行）没有 RFID 编码，未发送测试打印` }
  if (noCode.length === entries.length) return { refusal: `所有数据行都没有 RFID 编码（表格第 ${named(noCode)} 行），未发送打印任务` }
  if (checks.printable.length > MAX_LABELS_PER_JOB) return { refusal: tooManyLabels(checks.printable.length) }
  const warning = noCode.length ? `已跳过 ${noCode.length} 行没有 RFID 编码的数据（表格第 ${named(noCode)} 行）` : null
  return { checks, warning }
}

/**
 * The rows sent and those kept back, once the operator has decided (`rewrite`: also the codes
 * written before). A row sent carries its normalised code, so that its text, QR code and tag agree.
 */
export function rowsToSend (checks, history, rewrite) {
  const again = new Set(history.map((h) => h.sheetRow))
  const sent = []
  const leftOut = [
    ...checks.noCode.map((e) => ({ sheetRow: e.sheetRow, code: '', why: '未发送：没有 RFID 编码' })),
    ...checks.invalid.map((e) => ({ sheetRow: e.sheetRow, code: e.code, why: `未发送：编码无法写入标签，${e.text}` })),
    ...checks.duplicates.flatMap((d) => d.sheetRows.map((sheetRow) => ({
      sheetRow, code: d.code, why: `未发送：编码与表格第 ${rowList(d.sheetRows.filter((r) => r !== sheetRow))} 行重复`
    })))
  ]
  for (const entry of checks.printable) {
    if (again.has(entry.sheetRow) && !rewrite) continue
    const row = entry.row[RFID_KEY] === entry.code ? entry.row : { ...entry.row, [RFID_KEY]: entry.code }
    sent.push({ ...entry, row })
  }
  leftOut.sort((a, b) => a.sheetRow - b.sheetRow)
  return { sent, leftOut, skipped: rewrite ? [] : history }
}

// Whether the operator must be asked before printing. A history that could not be read is said
// only beside something else: the printer maker's service has none, and must print as it did.
export function needsAsking (checks, history, overflow) {
  return checks.invalid.length > 0 || checks.duplicates.length > 0 || history.length > 0 || overflow.length > 0
}
