// Which texts will not fit their box on the printed label. The printer draws each text line in
// PRINT_FONT with a character cell twice the box height in dots (the face's ascent plus descent),
// on one line, never wrapped: a text wider than its box runs past it and is cut at the label's
// edge. The canvas draws it so too; this says by how much, in millimetres or in characters lost.
import { printValue } from './printJob.js'
import { DOTS_PER_PIXEL, FIRST_DATA_SHEET_ROW, LABEL_WIDTH_DOTS, PRINTER_DOTS_PER_MM } from './labelConstants.js'
import { columnTitle } from './sheet/sheetRows.js'
import { validatenull } from './validate.js'
import { formatCount } from './formatCount.js'

const TEXT_API = 'PTK_DrawText_TrueType'
// Places listed in the message before it is cut short.
const MAX_NAMED = 8
// The printer's face (PRINT_FONT) by its English name, then the face the printer simulator draws
// with where it is missing. Never PRINT_FONT itself: on a page without YaHei that name is the
// canvas's stand-in face, whose size and line box are made for the screen, not for the printer.
const MEASURE_FAMILIES = '"Microsoft YaHei", "Noto Sans CJK SC", "Source Han Sans SC", sans-serif'
// Cell height over em size of Microsoft YaHei, for engines that do not report a face's box.
const YAHEI_CELL_PER_EM = 1.32
const PROBE_PX = 100

/**
 * A text measurer on a 2D canvas: `(text, weight, cellHeight)` gives the printed line's width in
 * dots, with the em size worked out from the cell height as the printer does. null where the page
 * has no canvas to measure with.
 */
export function canvasMeasurer () {
  const context = typeof document === 'undefined' ? null : document.createElement('canvas').getContext('2d')
  if (!context) return null
  const cellPerEm = new Map()
  const widths = new Map()
  return (text, weight, cellHeight) => {
    if (!cellPerEm.has(weight)) {
      context.font = `${weight} ${PROBE_PX}px ${MEASURE_FAMILIES}`
      const probe = context.measureText('微')
      const box = probe.fontBoundingBoxAscent + probe.fontBoundingBoxDescent
      cellPerEm.set(weight, box > 0 ? box / PROBE_PX : YAHEI_CELL_PER_EM)
    }
    const key = `${weight}\n${text}`
    if (!widths.has(key)) {
      context.font = `${weight} ${PROBE_PX}px ${MEASURE_FAMILIES}`
      widths.set(key, context.measureText(text).width / PROBE_PX)
    }
    return widths.get(key) * cellHeight / cellPerEm.get(weight)
  }
}

// How far a line wider than its box goes: { overMm } past the box, within the label; or
// { cutChars }, the characters at its end that lie past the label's edge, which are not printed.
function pastBox (text, width, box, widthOf) {
  const left = DOTS_PER_PIXEL * (box.x || 0)
  if (left + width <= LABEL_WIDTH_DOTS + 0.5) {
    return { overMm: Math.ceil(10 * (width - DOTS_PER_PIXEL * box.width) / PRINTER_DOTS_PER_MM) / 10 }
  }
  const chars = [...text]
  let kept = chars.length - 1
  while (kept > 0 && left + widthOf(chars.slice(0, kept).join('')) > LABEL_WIDTH_DOTS + 0.5) kept--
  return { cutChars: chars.length - kept }
}

// What the operator calls the element: its column's title, else its own fixed text.
export function fieldName (element, row) {
  if (!validatenull(element.excelCol)) {
    const suffix = '@:' + (element.excelCol - 1)
    const key = Object.keys(row || {}).find((k) => k.endsWith(suffix))
    if (key) return columnTitle(key).replace(/[：:]$/, '')
    return element.excelKey || `第 ${element.excelCol} 列`
  }
  return element.value || element.elementId
}

/**
 * Every text of `rows` (the rows about to be printed, with their sheet row numbers in
 * `sheetRows`) wider than its box: [{ sheetRow, field, text }]. `boxes` maps elementId to its
 * measured box in canvas pixels; `measure` is a canvasMeasurer.
 */
export function overflowingTexts (template, boxes, rows, measure, sheetRows = rows.map((_, i) => i + FIRST_DATA_SHEET_ROW)) {
  const found = []
  const texts = template.filter((element) => element.print && element.print.api === TEXT_API && boxes[element.elementId])
  rows.forEach((row, i) => {
    const keys = Object.keys(row)
    for (const element of texts) {
      const text = printValue(element, row, keys)
      if (text === '') continue
      const box = boxes[element.elementId]
      const weight = validatenull(element.print.w) ? 800 : element.print.w
      const cell = DOTS_PER_PIXEL * box.height
      const width = measure(text, weight, cell)
      // Half a dot of slack: the measurer and the printer round differently.
      if (width > DOTS_PER_PIXEL * box.width + 0.5) {
        found.push({ sheetRow: sheetRows[i], field: fieldName(element, row), text, ...pastBox(text, width, box, (t) => measure(t, weight, cell)) })
      }
    }
  })
  return found
}

const howFar = (f) => f.cutChars ? `（超出标签，后 ${f.cutChars} 个字印不出来）` : f.overMm ? `（超出框 ${f.overMm} mm）` : ''

// The confirmation's text: the places, a few named, and what happens on printing anyway.
// `rows` holds, line by line, the sheet row a line names (null for the count at the end).
export function overflowMessage (found) {
  const shown = found.slice(0, MAX_NAMED)
  const named = shown.map((f) => `表格第 ${f.sheetRow} 行「${f.field}」：${f.text}${howFar(f)}`)
  const rows = shown.map((f) => f.sheetRow)
  if (found.length > MAX_NAMED) {
    named.push(`等，共 ${formatCount(found.length)} 处`)
    rows.push(null)
  }
  return { intro: '以下文字比标签上的框长，打印时印成一行，越过框；越过标签边缘的字印不出来：', lines: named, rows }
}
