// A date-valued workbook cell as the sheet shows it. The workbook stores a date as a day count
// with a date number format; a label is to carry the date, never the count.
import { SSF } from 'xlsx'

// The built-in short date formats follow the reader's regional settings: Excel set to Simplified
// Chinese shows them with the year first, as here.
const REGIONAL = { 'm/d/yy': 'yyyy/m/d', 'm/d/yy h:mm': 'yyyy/m/d h:mm' }

/** The shown text of a number cell with a date or time format; undefined for any other cell. */
export function dateText (cell) {
  if (!cell || cell.t !== 'n' || typeof cell.z !== 'string' || !SSF.is_date(cell.z)) return undefined
  try {
    return SSF.format(REGIONAL[cell.z] || cell.z, cell.v)
  } catch {
    return undefined // a count outside the calendar keeps its number
  }
}
