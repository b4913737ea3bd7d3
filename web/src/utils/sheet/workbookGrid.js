// Reads the first sheet of an Office Open XML or legacy binary workbook into a grid of raw values.
import { read, utils } from 'xlsx'
import { firstSheetPart, formulaCellsWithoutResult, recordsRange } from './sheetPart.js'
import { ImportRefusal, REASONS, cellTooLong, tooLargeUnzipped, tooManyCells, tooManyStoredCells } from './importRefusal.js'
import { zipEntries, pinLocalSizes } from './zipDirectory.js'
import { BLANK_ROW } from './sheetRows.js'
import { dateText } from './dateCell.js'
import { numberCellCode } from './numberCode.js'
import { CODE_COLUMN, CODE_HEADER } from './codeColumn.js'

import { storedXlsCells } from './xlsCells.js'
import { MAX_CELLS, MAX_CELL_CHARS } from './cellLimit.js'

export { MAX_CELLS }

// Most bytes a zip-based workbook may inflate to: some 150,000 rows of the template (about 300
// bytes of sheet XML and 100 of shared strings a row). The library takes about twenty times a
// workbook's inflated size in memory, so a larger one would bring the page down.
export const MAX_UNZIPPED_BYTES = 64 * 1048576

function isZip (bytes) {
  return bytes.length >= 4 && bytes[0] === 0x50 && bytes[1] === 0x4b
}

// Refuses a zip-based workbook whose descriptions of its entries disagree, or that declares more
// than `maxBytes` in all, before anything is inflated, and holds every entry to its declared size.
function checkUnzippedSize (bytes, maxBytes) {
  if (!isZip(bytes)) return
  const entries = zipEntries(bytes)
  const size = entries.reduce((sum, entry) => sum + entry.size, 0)
  if (size > maxBytes) throw new ImportRefusal(tooLargeUnzipped(maxBytes), new Error(`${size} bytes declared`))
  pinLocalSizes(bytes, entries)
}

// A legacy binary workbook has no compressed size to check: the cells it stores are counted
// instead, before the library builds them.
function checkStoredCells (bytes, maxCells) {
  if (isZip(bytes)) return
  let stored
  try {
    stored = storedXlsCells(bytes)
  } catch (error) {
    throw new ImportRefusal(REASONS.damaged, error)
  }
  if (stored !== null && stored > maxCells) throw new ImportRefusal(tooManyStoredCells(stored, maxCells))
}

const READ_OPTIONS = {
  type: 'array',
  sheets: 0, // only the first sheet in tab order is needed
  dense: true,
  cellDates: false, // dates come as the day counts the workbook stores, with their format:
  cellNF: true, // the format turns a count into the date the sheet shows (dateCell.js)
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
    case 'n': {
      const date = dateText(cell)
      return date === undefined ? cell.v : date
    }
    case 's':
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

// Last row and column that hold a stored cell of any kind (formatting-only cells included).
function storedBounds(data) {
  let lastRow = -1
  let lastCol = -1
  for (let r = data.length - 1; r >= 0; r--) {
    const row = data[r]
    if (!row) continue
    for (let c = row.length - 1; c > lastCol; c--) {
      if (row[c]) { lastCol = c; break }
    }
    if (lastRow < 0 && row.some(Boolean)) lastRow = r
  }
  return { lastRow, lastCol }
}

// The recorded range cut to the stored cells: a recorded "A1:XFD1048576" over three rows must not
// become a grid of seventeen billion cells.
function recordedRange(ref, data) {
  const range = utils.decode_range(ref)
  const { lastRow, lastCol } = storedBounds(data)
  if (lastRow < range.s.r || lastCol < range.s.c) return null
  range.e.r = Math.min(range.e.r, lastRow)
  range.e.c = Math.min(range.e.c, lastCol)
  return range
}

function parseWorkbook(bytes) {
  try {
    return read(bytes, READ_OPTIONS)
  } catch (error) {
    const reason = /password|encrypt/i.test(error && error.message) ? REASONS.encrypted : REASONS.damaged
    throw new ImportRefusal(reason, error)
  }
}

// A number cell of the code column gives the text it shows (numberCode.js); every other cell its
// value as stored.
function codeCellValue (cell, notes, gridRow) {
  if (!cell || cell.t !== 'n' || dateText(cell) !== undefined) return cellValue(cell)
  const { text, why } = numberCellCode(cell)
  if (why) notes.push([gridRow, why])
  return text
}

/**
 * Throws an ImportRefusal for protected, damaged or oversized workbooks. The grid's `codeNotes`
 * lists [grid row, why] for the number cells of the RFID column whose text cannot be the code.
 */
export function readWorkbookGrid(bytes, maxCells = MAX_CELLS, maxUnzipped = MAX_UNZIPPED_BYTES) {
  checkUnzippedSize(bytes, maxUnzipped)
  checkStoredCells(bytes, maxCells)
  const workbook = parseWorkbook(bytes)
  const name = workbook.SheetNames[0]
  if (name === undefined) return []
  const sheet = workbook.Sheets[name]
  // The library skips a sheet part it cannot parse; that is a damaged workbook, not an empty one.
  if (!sheet) throw new ImportRefusal(REASONS.damaged, new Error(`the first sheet "${name}" cannot be read`))
  const data = sheet['!data'] || []
  const part = firstSheetPart(workbook) // null for a legacy binary workbook: its cells are taken as read
  const recorded = sheet['!ref'] && (part === null || recordsRange(part))
  const range = recorded ? recordedRange(sheet['!ref'], data) : valuedBounds(data)
  if (!range) return []
  const height = range.e.r - range.s.r + 1
  const width = range.e.c - range.s.c + 1
  if (height * width > maxCells) throw new ImportRefusal(tooManyCells(height * width, maxCells))
  const grid = new Array(height)
  grid.codeNotes = []
  const doubtful = []
  const headerRow = data[range.s.r]
  const codeColumn = width > CODE_COLUMN && headerRow && cellValue(headerRow[range.s.c + CODE_COLUMN]) === CODE_HEADER
    ? range.s.c + CODE_COLUMN
    : -1
  for (let r = range.s.r; r <= range.e.r; r++) {
    const row = data[r]
    if (!row) {
      grid[r - range.s.r] = BLANK_ROW // rows without stored cells share one empty row
      continue
    }
    const values = new Array(width)
    for (let c = range.s.c; c <= range.e.c; c++) {
      const value = c === codeColumn && r > range.s.r ? codeCellValue(row[c], grid.codeNotes, r - range.s.r) : cellValue(row[c])
      if (typeof value === 'string' && value.length > MAX_CELL_CHARS) {
        throw new ImportRefusal(cellTooLong(r + 1, c, MAX_CELL_CHARS))
      }
      values[c - range.s.c] = value
      if (part !== null && mayLackResult(row[c])) doubtful.push([r, c])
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
