// The RFID code of a workbook cell that stores a number. The code is the text the cell shows,
// and only a display that writes out a whole number digit for digit can be that text: in
// scientific notation, with thousands separators, rounded, or past the 15 significant digits
// Excel keeps, the code the operator typed can no longer be known, and the row is named instead.
import { SSF } from 'xlsx'

// Excel keeps 15 significant digits: a 16-digit code typed as a number is stored with a 0 in
// place of its last digit, and nothing in the workbook tells which digit it was.
const MOST_EXACT = 1e15

const TEXT_FORMAT_HINT = '；请把这一列设为“文本”格式后重新输入编码'

function shownText (cell) {
  const format = typeof cell.z === 'string' || typeof cell.z === 'number' ? cell.z : 'General'
  try {
    return SSF.format(format, cell.v)
  } catch {
    return SSF.format('General', cell.v)
  }
}

/**
 * { text, why } for a number cell: `text` is what the cell shows, `why` null when that is the
 * code, otherwise the reason (in the operator's words) why it cannot be.
 */
export function numberCellCode (cell) {
  const value = cell.v
  const text = shownText(cell)
  let why = null
  if (Math.abs(value) >= MOST_EXACT) {
    why = '单元格存的是 16 位以上的数字，Excel 只保留 15 位有效数字，其后各位已变成 0' + TEXT_FORMAT_HINT
  } else if (/E[+-]?\d/i.test(text)) {
    why = '单元格存的是数字，Excel 以科学计数法显示，编码原文已无法得知' + TEXT_FORMAT_HINT
  } else if (text.includes(',')) {
    why = '单元格存的是数字，显示带千位分隔符' + TEXT_FORMAT_HINT
  } else if (!/^\d+$/.test(text) || !Number.isInteger(value) || Number(text) !== value) {
    why = `单元格存的是数字 ${value}，显示的不是它一位不差写出的整数` + TEXT_FORMAT_HINT
  }
  return { text, why }
}
