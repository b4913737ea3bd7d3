// Counts the cells a legacy binary workbook stores, from its record stream, before the workbook
// library builds them: it builds every sheet's cells, blank ones included, and a few megabytes of
// blank-cell records stand for millions of cells and gigabytes of memory.
import { CFB } from 'xlsx'

// Cell records of BIFF2 to BIFF8, each one cell, and the two that hold a run of cells.
const ONE_CELL = new Set([0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0201, 0x0203, 0x0204,
  0x0205, 0x0206, 0x0406, 0x027e, 0x00fd, 0x00d6])
const MUL_BLANK = 0x00be // row, first column, a 2-byte format per cell, last column
const MUL_RK = 0x00bd // row, first column, 6 bytes per cell, last column

/** The cells the workbook's record stream stores in all sheets; null when it has no such stream. */
export function storedXlsCells (bytes) {
  const container = CFB.read(bytes, { type: 'array' })
  const stream = CFB.find(container, 'Workbook') || CFB.find(container, 'Book')
  if (!stream || !stream.content) return null
  const data = stream.content
  let cells = 0
  for (let at = 0; at + 4 <= data.length;) {
    const type = data[at] | (data[at + 1] << 8)
    const length = data[at + 2] | (data[at + 3] << 8)
    if (ONE_CELL.has(type)) cells++
    else if (type === MUL_BLANK && length >= 6) cells += (length - 6) >> 1
    else if (type === MUL_RK && length >= 6) cells += Math.floor((length - 6) / 6)
    at += 4 + length
  }
  return cells
}
