// Reads a date written as text into the serial number a workbook stores for it
// (1900 date system: days since 30 December 1899, time of day as the fraction).
// Dates are taken as written, with no offset from UTC.

const MONTHS = {
  jan: 1, january: 1, feb: 2, february: 2, mar: 3, march: 3, apr: 4, april: 4,
  may: 5, jun: 6, june: 6, jul: 7, july: 7, aug: 8, august: 8,
  sep: 9, sept: 9, september: 9, oct: 10, october: 10, nov: 11, november: 11, dec: 12, december: 12
}
const MONTH = '([A-Za-z]{3,9})\\.?'
const TIME = '(?:(?:[T ]|\\s+)(\\d{1,2}):(\\d{2})(?::(\\d{2}(?:\\.\\d+)?))?\\s*([AaPp][Mm])?)?'

// Each form gives the positions of year, month and day among its captures; a month
// written as a name is looked up in MONTHS.
const FORMS = [
  { re: new RegExp('^(\\d{4})([-/.])(\\d{1,2})\\2(\\d{1,2})' + TIME + '$'), y: 1, m: 3, d: 4, t: 5 },
  { re: new RegExp('^(\\d{1,2})([-/.])(\\d{1,2})\\2(\\d{4})' + TIME + '$'), m: 1, d: 3, y: 4, t: 5 },
  { re: new RegExp('^(\\d{1,2})[-/ ]+' + MONTH + '[-/ ,]+(\\d{4})' + TIME + '$'), d: 1, m: 2, y: 3, t: 4 },
  { re: new RegExp('^' + MONTH + '[-/ ]+(\\d{1,2})(?:st|nd|rd|th)?,?[-/ ]+(\\d{4})' + TIME + '$'), m: 1, d: 2, y: 3, t: 4 },
  { re: new RegExp('^(\\d{4})[-/ ]+' + MONTH + '[-/ ]+(\\d{1,2})' + TIME + '$'), y: 1, m: 2, d: 3, t: 4 }
]

const DAY_MS = 86400000
const EPOCH = Date.UTC(1899, 11, 30)

function monthNumber(text) {
  if (/^\d+$/.test(text)) return Number(text)
  return MONTHS[text.toLowerCase()] || 0
}

function dayCount(y, m, d) {
  // The 1900 system counts a 29 February 1900 that never was; days before March 1900 are one lower.
  if (y === 1900 && m === 2 && d === 29) return 60
  const utc = Date.UTC(y, m - 1, d)
  const check = new Date(utc)
  if (check.getUTCFullYear() !== y || check.getUTCMonth() !== m - 1 || check.getUTCDate() !== d) return undefined
  const days = Math.round((utc - EPOCH) / DAY_MS)
  return days < 61 ? days - 1 : days
}

function timeFraction(h, min, s, ampm) {
  if (h === undefined) return 0
  let hour = Number(h)
  const minute = Number(min)
  const second = s === undefined ? 0 : Number(s)
  if (ampm) {
    if (hour < 1 || hour > 12) return undefined
    hour = hour % 12 + (/^p/i.test(ampm) ? 12 : 0)
  }
  if (hour > 23 || minute > 59 || second >= 60) return undefined
  return (hour * 3600 + minute * 60 + second) / 86400
}

/** Serial number of a date in the years 1900 to 9999 written as text, or undefined. */
export function dateSerial(text) {
  const s = text.trim()
  if (s.length < 6 || s.length > 40) return undefined
  for (const form of FORMS) {
    const m = form.re.exec(s)
    if (!m) continue
    const year = Number(m[form.y])
    const month = monthNumber(m[form.m])
    const day = Number(m[form.d])
    if (year < 1900 || year > 9999 || month < 1 || month > 12) return undefined
    const days = dayCount(year, month, day)
    if (days === undefined) return undefined
    const fraction = timeFraction(m[form.t], m[form.t + 1], m[form.t + 2], m[form.t + 3])
    if (fraction === undefined) return undefined
    return days + fraction
  }
  return undefined
}
