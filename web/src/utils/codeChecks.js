// Checks of the RFID codes about to be written, before any tag is spent. A tag's EPC memory takes
// whole 16-bit words: 4 hexadecimal digits each, at most 31 words (496 bits) after the header.
// Surrounding blanks and lower-case letters are normalised (the same bits); anything else that is
// not a hexadecimal digit is named by position, never guessed at: the sheet is the asset
// register's record, and a tag must hold exactly what it says.
import { validatenull } from './validate.js'
import { codeNoteOf } from './sheet/codeNotes.js'

export const MAX_EPC_DIGITS = 124 // 496 bits
const DIGITS_PER_WORD = 4

// Blanks that surround a code pasted from elsewhere: spaces, tabs, line breaks, the no-break and
// the ideographic (full-width) space. Zero-width characters are not among them: nobody sees them,
// so they are named rather than dropped.
const EDGE_BLANKS = /^[ \t\r\n\u00a0\u3000]+|[ \t\r\n\u00a0\u3000]+$/g

const INVISIBLE_NAMES = {
  0x00ad: '软连字符', 0x180e: '蒙古文元音分隔符', 0x200b: '零宽空格', 0x200c: '零宽非连接符',
  0x200d: '零宽连接符', 0x200e: '从左到右标记', 0x200f: '从右到左标记', 0x2060: '零宽不换行空格',
  0xfeff: '零宽不换行空格（BOM）'
}

const hex4 = (code) => 'U+' + code.toString(16).toUpperCase().padStart(4, '0')

// What one character that is not a hexadecimal digit is, in the operator's words.
export function describeCharacter (ch) {
  const code = ch.codePointAt(0)
  if (INVISIBLE_NAMES[code]) return `看不见的字符（${hex4(code)} ${INVISIBLE_NAMES[code]}）`
  if (code < 0x20 || (code >= 0x7f && code < 0xa0) || (code >= 0x2061 && code <= 0x206f) || (code >= 0xfff0 && code <= 0xfffb)) {
    return `看不见的字符（${hex4(code)}）`
  }
  if (ch === ' ' || ch === '\t') return '空格'
  if (code === 0x3000) return '全角空格'
  if (code === 0x00a0) return '不换行空格'
  if (code >= 0xff10 && code <= 0xff19) return `全角数字“${ch}”`
  if ((code >= 0xff21 && code <= 0xff3a) || (code >= 0xff41 && code <= 0xff5a)) return `全角字母“${ch}”`
  if (/^[G-Zg-z]$/.test(ch)) return `字母“${ch}”（十六进制只有 A–F）`
  return `字符“${ch}”`
}

// The code a row carries, as the sheet gives it. The sheet reader gives the text the cell shows;
// a number (rows made elsewhere) stands for its decimal text.
export function rawCode (value) {
  if (validatenull(value)) return ''
  return typeof value === 'string' ? value : String(value)
}

/**
 * One code checked: { code, problem }. `code` is the normalised code (edges trimmed, upper case)
 * or '' when there is none; `problem` is null when the code can be written, otherwise
 * { kind: 'empty' | 'character' | 'length', text } with the operator's words.
 */
export function checkCode (value) {
  const code = rawCode(value).replace(EDGE_BLANKS, '')
  if (code === '') return { code: '', problem: { kind: 'empty', text: validatenull(value) ? '没有 RFID 编码' : '只有空格，没有 RFID 编码' } }
  const chars = [...code]
  const bad = chars.findIndex((ch) => !/^[0-9A-Fa-f]$/.test(ch))
  if (bad >= 0) {
    return { code, problem: { kind: 'character', text: `第 ${bad + 1} 个字符是${describeCharacter(chars[bad])}` } }
  }
  const upper = code.toUpperCase()
  if (upper.length > MAX_EPC_DIGITS) {
    return { code: upper, problem: { kind: 'length', text: `有 ${upper.length} 位，超过标签能写的 ${MAX_EPC_DIGITS} 位（496 比特）` } }
  }
  if (upper.length % DIGITS_PER_WORD !== 0) {
    return { code: upper, problem: { kind: 'length', text: `有 ${upper.length} 位，不是 4 的倍数（标签按每 4 位一组写入）` } }
  }
  return { code: upper, problem: null }
}

/**
 * The rows about to print, checked together. `entries` are { sheetRow, code, ... } (code as the
 * row carries it). Returns
 * - `printable`: entries whose code can be written and is on no other row, `code` normalised;
 * - `noCode`: entries whose cell is empty (left out with a word, as rows without a code always were);
 * - `invalid`: [{ sheetRow, code, text }] codes that cannot be written, a blank-only cell included,
 *   and codes that cannot be the text their cell shows (a number cell noted by the sheet reader:
 *   `code` is what the cell shows, `text` why it is not the code);
 * - `duplicates`: [{ code, sheetRows }] codes on more than one row. All of those rows are left
 *   out: two tags with one EPC cannot be told apart, and only the sheet's owner knows which row
 *   holds the right code.
 */
export function checkEntries (entries) {
  const noCode = []
  const invalid = []
  const valid = []
  const rowsOf = new Map()
  for (const entry of entries) {
    const note = codeNoteOf(entry.row)
    if (note !== undefined) {
      invalid.push({ sheetRow: entry.sheetRow, code: rawCode(entry.code), text: note })
      continue
    }
    const { code, problem } = checkCode(entry.code)
    if (problem && validatenull(entry.code)) noCode.push(entry)
    else if (problem) invalid.push({ sheetRow: entry.sheetRow, code: rawCode(entry.code), text: problem.text })
    else {
      valid.push({ ...entry, code })
      rowsOf.set(code, [...(rowsOf.get(code) || []), entry.sheetRow])
    }
  }
  const duplicates = [...rowsOf].filter(([, rows]) => rows.length > 1).map(([code, sheetRows]) => ({ code, sheetRows }))
  const printable = valid.filter((entry) => rowsOf.get(entry.code).length === 1)
  return { printable, noCode, invalid, duplicates }
}

/**
 * Codes of `printable` that the service's history says were written before: [{ sheetRow, code,
 * job, at, tag }], in row order. `history` maps upper-case codes to { job, at, tag }. A tag that
 * was void is no good tag, and the job being reprinted (`ownJob`) is known: neither is named.
 */
export function writtenBefore (printable, history, ownJob = null) {
  const found = []
  for (const entry of printable) {
    const seen = history[entry.code]
    if (!seen || seen.tag === 'void' || (ownJob !== null && seen.job === ownJob)) continue
    found.push({ sheetRow: entry.sheetRow, code: entry.code, job: seen.job, at: seen.at, tag: seen.tag })
  }
  return found
}

const pad2 = (n) => String(n).padStart(2, '0')

// When a code was written, in the machine's local time: 2026-12-18 09:05.
export function localTime (iso) {
  const date = new Date(iso)
  if (Number.isNaN(date.getTime())) return String(iso)
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())} ${pad2(date.getHours())}:${pad2(date.getMinutes())}`
}

// Sheet rows as the messages name them: 5、12、40.
export const rowList = (rows) => rows.join('、')
