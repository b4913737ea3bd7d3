// Characters of the printed texts that no printer face draws: control characters (U+0000 to
// U+001F and U+007F) and the halves of a character that lost its other half. Named by sheet row,
// field and character before anything is sent; the print services leave them out and draw the
// rest of the text.
import { printValue } from './printJob.js'
import { FIRST_DATA_SHEET_ROW } from './labelConstants.js'
import { fieldName } from './labelFit.js'
import { formatCount } from './formatCount.js'

const TEXT_API = 'PTK_DrawText_TrueType'
const MAX_NAMED = 8
const CONTROL_NAMES = { 0: '空字符', 9: '制表符', 10: '换行符', 13: '回车符', 127: '删除符' }

export const codeOf = (c) => 'U+' + c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0')

// Why `c` (one code point) cannot be printed, or null.
function why (c) {
  const code = c.codePointAt(0)
  if (code < 0x20 || code === 0x7f) return `控制字符${CONTROL_NAMES[code] ? '（' + CONTROL_NAMES[code] + '）' : ''}`
  if (code >= 0xd800 && code <= 0xdfff) return '残缺的字符（只有一半）'
  return null
}

/** [{ sheetRow, field, char, code, why }] for every such character of the rows' printed texts. */
export function unprintableCharacters (template, rows, sheetRows = rows.map((_, i) => i + FIRST_DATA_SHEET_ROW)) {
  const found = []
  const texts = template.filter((element) => element.print && element.print.api === TEXT_API)
  rows.forEach((row, i) => {
    const keys = Object.keys(row)
    for (const element of texts) {
      for (const c of new Set(printValue(element, row, keys))) {
        const reason = why(c)
        if (reason) found.push({ sheetRow: sheetRows[i], field: fieldName(element, row), char: c, code: codeOf(c), why: reason })
      }
    }
  })
  return found
}

// The dialog's section: the places, a few named.
export function charactersMessage (found) {
  const shown = found.slice(0, MAX_NAMED)
  const lines = shown.map((f) => `表格第 ${f.sheetRow} 行「${f.field}」：${f.code}，${f.why}`)
  const rows = shown.map((f) => f.sheetRow)
  if (found.length > MAX_NAMED) {
    lines.push(`等，共 ${formatCount(found.length)} 处`)
    rows.push(null)
  }
  return { intro: '以下文字含有打印机印不出的字符，打印时略去这些字符，其余照印：', lines, rows }
}
