// Splits delimited text into a grid of values: "sep=" line or separator detection,
// double-quoted fields, lines ending at LF, CR or CR LF.
import { textFieldValue } from './textFieldValue.js'
import { MAX_CELLS, MAX_CELL_CHARS } from './cellLimit.js'
import { ImportRefusal, cellTooLong, tooManyCells } from './importRefusal.js'

const CANDIDATES = [',', '\t', ';', '|'] // tie order
const QUOTE = 34
const LF = 10
const CR = 13

/** Separator that occurs most often outside double quotes in the first 1024 characters. */
export function detectSeparator(text) {
  const counts = [0, 0, 0, 0]
  let quoted = false
  const end = Math.min(text.length, 1024)
  for (let i = 0; i < end; i++) {
    const c = text[i]
    if (c === '"') quoted = !quoted
    else if (!quoted) {
      const k = CANDIDATES.indexOf(c)
      if (k >= 0) counts[k]++
    }
  }
  let best = 0
  for (let k = 1; k < counts.length; k++) if (counts[k] > counts[best]) best = k
  return CANDIDATES[best]
}

/** A first line "sep=X" names the separator; returns it with the offset after that line. */
function separatorLine(text) {
  if (text.length < 5 || !text.startsWith('sep=')) return null
  const c = text.charCodeAt(4)
  if (c === LF || c === CR) return null
  if (text.length === 5) return { separator: text[4], start: 5 }
  const next = text.charCodeAt(5)
  if (next === LF) return { separator: text[4], start: 6 }
  if (next === CR) return { separator: text[4], start: text.charCodeAt(6) === LF ? 7 : 6 }
  return null
}

/** Splits text into lines of raw field strings, quotes removed. */
export function splitFields(text, separator, start = 0) {
  const sep = separator.charCodeAt(0)
  const n = text.length
  const lines = []
  let line = []
  let pos = start
  if (pos >= n) return lines
  for (;;) {
    let field
    if (text.charCodeAt(pos) === QUOTE) {
      // Quoted: runs to the closing quote, separators and line breaks included; "" is one quote.
      field = ''
      pos++
      for (;;) {
        const q = text.indexOf('"', pos)
        if (q < 0) { field += text.slice(pos); pos = n; break }
        field += text.slice(pos, q)
        if (text.charCodeAt(q + 1) === QUOTE) { field += '"'; pos = q + 2 } else { pos = q + 1; break }
      }
    } else {
      field = ''
    }
    // Unquoted text, or whatever follows a closing quote, up to the separator or line end.
    let end = pos
    while (end < n) {
      const c = text.charCodeAt(end)
      if (c === sep || c === LF || c === CR) break
      end++
    }
    if (end > pos) field += text.slice(pos, end)
    pos = end
    line.push(field)
    if (pos >= n) { lines.push(line); break }
    const c = text.charCodeAt(pos)
    pos++
    if (c === sep) {
      if (pos >= n) { line.push(''); lines.push(line); break }
      continue
    }
    if (c === CR && text.charCodeAt(pos) === LF) pos++
    lines.push(line)
    line = []
    if (pos >= n) break
  }
  return lines
}

/**
 * The number of lines and the most fields on one line, counted as splitFields reads them but
 * without building a single field, so that an oversized text is refused before it takes memory;
 * throws an ImportRefusal naming the first field longer than `maxChars` (quotes counted).
 */
export function gridSize(text, separator, start = 0, maxChars = MAX_CELL_CHARS) {
  const sep = separator.charCodeAt(0)
  const n = text.length
  let lines = 0
  let widest = 0
  let fields = 1
  let pos = start
  if (pos >= n) return { lines, widest }
  for (;;) {
    const fieldStart = pos
    const quoted = text.charCodeAt(pos) === QUOTE
    if (quoted) {
      pos++
      for (;;) {
        const q = text.indexOf('"', pos)
        if (q < 0) { pos = n; break }
        if (text.charCodeAt(q + 1) === QUOTE) pos = q + 2
        else { pos = q + 1; break }
      }
    }
    while (pos < n) {
      const c = text.charCodeAt(pos)
      if (c === sep || c === LF || c === CR) break
      pos++
    }
    if (pos - fieldStart - (quoted ? 2 : 0) > maxChars) throw new ImportRefusal(cellTooLong(lines + 1, fields - 1, maxChars))
    if (pos >= n) break
    const c = text.charCodeAt(pos)
    pos++
    if (c === sep) {
      fields++
      if (pos >= n) break
      continue
    }
    if (c === CR && text.charCodeAt(pos) === LF) pos++
    lines++
    if (fields > widest) widest = fields
    fields = 1
    if (pos >= n) return { lines, widest }
  }
  lines++
  if (fields > widest) widest = fields
  return { lines, widest }
}

/**
 * Grid of values for delimited text; throws an ImportRefusal past `maxCells` (lines × the
 * widest line's fields). The used range starts at the first line and field
 * and ends at the last line holding a value.
 */
export function readDelimitedGrid(text, maxCells = MAX_CELLS) {
  const sepLine = separatorLine(text)
  const separator = sepLine ? sepLine.separator : detectSeparator(text)
  const start = sepLine ? sepLine.start : 0
  const size = gridSize(text, separator, start)
  if (size.lines * size.widest > maxCells) throw new ImportRefusal(tooManyCells(size.lines * size.widest, maxCells))
  const lines = splitFields(text, separator, start)
  const grid = new Array(lines.length)
  let lastValued = -1
  for (let r = 0; r < lines.length; r++) {
    const fields = lines[r]
    const values = new Array(fields.length)
    for (let c = 0; c < fields.length; c++) {
      const v = textFieldValue(fields[c])
      values[c] = v
      if (v !== undefined) lastValued = r
    }
    grid[r] = values
  }
  grid.length = lastValued + 1
  return grid
}
