// Reads the first sheet of an Office Open XML or legacy binary workbook into a grid of raw values.
import { read, utils } from 'xlsx'
import { firstSheetPart, formulaCellsWithoutResult, recordsRange } from './sheetPart.js'

const READ_OPTIONS = {
  type: 'array',
  sheets: 0, // only the first sheet in tab order is needed
  dense: true,
  cellDates: false, // dates stay the serial numbers the workbook stores
  cellNF: false,
  cellText: false, // no number formatting: values as stored
  cellHTML: false,
  cellFormula: true, // needed to see formulas that have no stored result
  cellStyles: false,
  sheetStubs: true, // a formula without a stored result only shows up as a stub
  bookFiles: true // the sheet's own XML tells what the cells do not (see sheetPart.js)
}

const ERROR_NULL = 0x00 // #NULL!

function cellValue(cell) {
  if (!cell) return undefined
  switch (cell.t) {
    case 's':
    case 'n':
    case 'b':
      return cell.v
    case 'e':
      return cell.v === ERROR_NULL ? null : undefined
    case 'd':
      return cell.v instanceof Date ? undefined : cell.v
    case 'z':
      return cell.f ? 0 : undefined
    default:
      return undefined
  }
}

// Smallest rectangle holding every cell with a value, for sheets that record no range.
function valuedBounds(data) {
  let bounds = null
  for (let r = 0; r < data.length; r++) {
    const row = data[r]
    if (!row) continue
    for (let c = 0; c < row.length; c++) {
      if (cellValue(row[c]) === undefined) continue
      if (!bounds) bounds = { s: { r, c }, e: { r, c } }
      if (r < bounds.s.r) bounds.s.r = r
      if (c < bounds.s.c) bounds.s.c = c
      if (r > bounds.e.r) bounds.e.r = r
      if (c > bounds.e.c) bounds.e.c = c
    }
  }
  return bounds
}

// A formula cell whose value may be the library's stand-in for a result that was never stored:
// it reads a missing text result as "", a missing boolean as false and a missing error as none.
function mayLackResult(cell) {
  if (!cell || !cell.f) return false
  return (cell.t === 's' && cell.v === '') || (cell.t === 'b' && cell.v === false) || (cell.t === 'e' && cell.v === undefined)
}

/** Throws for protected or damaged workbooks (the library's own errors). */
export function readWorkbookGrid(bytes) {
  const workbook = read(bytes, READ_OPTIONS)
  const name = workbook.SheetNames[0]
  if (name === undefined) return []
  const sheet = workbook.Sheets[name]
  // The library skips a sheet part it cannot parse; that is a damaged workbook, not an empty one.
  if (!sheet) throw new Error(`the first sheet "${name}" cannot be read`)
  const data = sheet['!data'] || []
  const part = firstSheetPart(workbook) // null for a legacy binary workbook: its cells are taken as read
  const recorded = sheet['!ref'] && (part === null || recordsRange(part))
  const range = recorded ? utils.decode_range(sheet['!ref']) : valuedBounds(data)
  if (!range) return []
  const grid = new Array(range.e.r - range.s.r + 1)
  const width = range.e.c - range.s.c + 1
  const doubtful = []
  for (let r = range.s.r; r <= range.e.r; r++) {
    const row = data[r]
    const values = new Array(width)
    if (row) {
      for (let c = range.s.c; c <= range.e.c; c++) {
        values[c - range.s.c] = cellValue(row[c])
        if (part !== null && mayLackResult(row[c])) doubtful.push([r, c])
      }
    }
    grid[r - range.s.r] = values
  }
  if (doubtful.length > 0) {
    // A formula without a stored result counts as 0.
    const unstored = formulaCellsWithoutResult(part)
    for (const [r, c] of doubtful) {
      if (unstored.has(utils.encode_cell({ r, c }))) grid[r - range.s.r][c - range.s.c] = 0
    }
  }
  return grid
}
