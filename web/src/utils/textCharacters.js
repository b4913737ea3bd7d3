// Characters of the printed texts that no printer face draws: control characters (U+0000 to
// U+001F and U+007F), the halves of a character that lost its other half, and those the print
// service says its printer's face lacks. Named by sheet row,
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

// Why `c` (one code point) cannot be printed, or null. `missing`: the characters the printer's
// face lacks, as the print service says (empty when it does not).
function why (c, missing) {
  const code = c.codePointAt(0)
  if (code < 0x20 || code === 0x7f) return `控制字符${CONTROL_NAMES[code] ? '（' + CONTROL_NAMES[code] + '）' : ''}`
  if (code >= 0xd800 && code <= 0xdfff) return '残缺的字符（只有一半）'
  if (missing.has(c)) return `“${c}”，打印机的字体里没有这个字`
  return null
}

const TEXT_OF = (template) => template.filter((element) => element.print && element.print.api === TEXT_API)

/** The distinct characters beyond ASCII of the rows' printed texts: what to ask the service about. */
export function printedCharacters (template, rows) {
  const chars = new Set()
  const texts = TEXT_OF(template)
  for (const row of rows) {
    const keys = Object.keys(row)
    for (const element of texts) for (const c of printValue(element, row, keys)) if (c.codePointAt(0) >= 0x80) chars.add(c)
  }
  return [...chars]
}

/**
 * [{ sheetRow, field, char, code, why }] for every such character of the rows' printed texts;
 * `missing` (a Set) adds those the printer's face lacks.
 */
export function unprintableCharacters (template, rows, sheetRows = rows.map((_, i) => i + FIRST_DATA_SHEET_ROW), missing = new Set()) {
  const found = []
  const texts = TEXT_OF(template)
  rows.forEach((row, i) => {
    const keys = Object.keys(row)
    for (const element of texts) {
      for (const c of new Set(printValue(element, row, keys))) {
        const reason = why(c, missing)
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
