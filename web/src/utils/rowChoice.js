// The rows the operator chose to print, by their place in the imported list (0-based). A click
// with Shift held chooses or clears the whole range from the row clicked before it, as file
// managers and spreadsheets do.
import { FIRST_DATA_SHEET_ROW } from './labelConstants.js'

export function createRowChoice (rowCount) {
  const chosen = new Set()
  let anchor = null
  return {
    rowCount,
    has: (index) => chosen.has(index),
    size: () => chosen.size,
    // Chosen places in sheet order.
    indices: () => [...chosen].sort((a, b) => a - b),
    click (index, shift = false) {
      const on = !chosen.has(index)
      if (shift && anchor !== null) {
        const [from, to] = anchor < index ? [anchor, index] : [index, anchor]
        const value = chosen.has(anchor)
        for (let i = from; i <= to; i++) value ? chosen.add(i) : chosen.delete(i)
      } else if (on) chosen.add(index)
      else chosen.delete(index)
      anchor = index
    },
    all () {
      for (let i = 0; i < rowCount; i++) chosen.add(i)
    },
    none () {
      chosen.clear()
      anchor = null
    },
    // Chooses sheet rows a to b (as the preview numbers them); returns the rows chosen or why not.
    range (text) {
      const parsed = parseRowRange(text, rowCount)
      if (parsed.error) return parsed
      for (let i = parsed.from; i <= parsed.to; i++) chosen.add(i)
      anchor = parsed.to
      return parsed
    }
  }
}

/**
 * "5-12", "5–12", "5~12", "5 至 12" or a single "7", in sheet rows, into places in the list:
 * { from, to } or { error }.
 */
export function parseRowRange (text, rowCount) {
  const match = /^\s*(\d+)\s*(?:[-–—~～至到]\s*(\d+))?\s*$/.exec(String(text || ''))
  const first = FIRST_DATA_SHEET_ROW
  const last = rowCount + FIRST_DATA_SHEET_ROW - 1
  if (!match) return { error: `请按“起始行-结束行”填写表格行号，例如 ${first}-${Math.min(last, first + 9)}` }
  let a = Number(match[1])
  let b = match[2] === undefined ? a : Number(match[2])
  if (a > b) [a, b] = [b, a]
  if (a < first || b > last) return { error: `表格行号应在 ${first} 到 ${last} 之间` }
  return { from: a - first, to: b - first }
}
