// Builds the row records from a grid of values whose row 0 is the header row.

/** Header cell value as key text; undefined when the cell holds no value. */
export function headerText(value) {
  if (value === undefined) return undefined
  if (value === null) return 'null' // the #NULL! error
  if (typeof value === 'boolean') return value ? 'true' : 'false'
  return String(value) // numbers: shortest round-trip form, exponent from 1e21 up and below 1e-6
}

/** The column title of a record key: its text before the first "@:". */
export function columnTitle(key) {
  return key.slice(0, key.indexOf('@:'))
}

// A grid row without stored cells; every such row of one import gives the same blank record.
export const BLANK_ROW = Object.freeze([])

/**
 * One record per grid row below the header, blank rows included. Keys are
 * "<header text>@:<column index>" for every column whose header holds a value, in column order;
 * cells of headerless columns are dropped. The "@:" suffix keeps every key an ordinary own
 * property (never "__proto__" nor an array index, which would reorder keys). Rows without
 * stored cells share one frozen blank record, so a long formatted tail costs a pointer per row.
 */
export function sheetRows(grid) {
  if (grid.length === 0) return []
  const header = grid[0]
  const keys = []
  const columns = []
  for (let c = 0; c < header.length; c++) {
    const text = headerText(header[c])
    if (text === undefined) continue
    keys.push(text + '@:' + c)
    columns.push(c)
  }
  const rows = new Array(grid.length - 1)
  let blank = null
  for (let r = 1; r < grid.length; r++) {
    const values = grid[r]
    if (values === BLANK_ROW) {
      if (!blank) blank = Object.freeze(Object.fromEntries(keys.map((key) => [key, undefined])))
      rows[r - 1] = blank
      continue
    }
    const record = {}
    for (let k = 0; k < keys.length; k++) record[keys[k]] = values[columns[k]]
    rows[r - 1] = record
  }
  return rows
}
