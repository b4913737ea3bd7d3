// The value of one field of delimited text, as a workbook cell would hold it.

// Optional sign and "$", digits (plain or grouped by thousands commas) with optional
// fraction and exponent, optional trailing "%"; parentheses around it mean negative.
const NUMBER = /^([-+]?)(\$?)([-+]?)((?:\d{1,3}(?:,\d{3})+|\d+)(?:\.\d*)?|\.\d+)((?:[eE][-+]?\d+)?)(%?)$/
const QUOTED_FORMULA_TEXT = /^="((?:[^"]|"")*)"$/

function numberValue(field) {
  let s = field.trim()
  let negative = false
  if (s.length > 2 && s[0] === '(' && s[s.length - 1] === ')') {
    s = s.slice(1, -1).trim()
    negative = true
  }
  const m = NUMBER.exec(s)
  if (!m) return undefined
  const sign = m[1] || m[3]
  if (m[1] && m[3]) return undefined
  if (negative && sign) return undefined
  let value = Number(m[4].replace(/,/g, '') + m[5])
  if (!Number.isFinite(value)) return undefined
  if (m[6]) value /= 100
  return negative || sign === '-' ? -value : value
}

/**
 * Returns text, a number, a boolean or undefined (no value). A date stays the text it is written
 * as: that is what the sheet shows and what the label is to carry, never a day count.
 */
export function textFieldValue(field) {
  if (field === '') return undefined
  if (field === 'TRUE') return true
  if (field === 'FALSE') return false
  if (field.length > 1 && field[0] === '=') {
    const m = QUOTED_FORMULA_TEXT.exec(field)
    return m ? m[1].replace(/""/g, '"') : undefined
  }
  const number = numberValue(field)
  if (number !== undefined) return number
  return field
}
