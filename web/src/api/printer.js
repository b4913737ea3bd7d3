// The resolution of the printer behind the print service, so that the canvas shows the label as
// that printer draws it. Our services tell it (GET /postek/printer: { dotsPerMm }); the printer
// maker's service does not, and its printer counts the jobs' own 12 dots a millimetre.
import axios from 'axios'
import { PRINT_SERVICE_URL } from './t.js'
import { PRINTER_DOTS_PER_MM } from '../utils/labelConstants.js'

const ASK_MS = 3000
const client = axios.create({ withCredentials: false, withXSRFToken: false })

/** The printer's whole dots a millimetre; PRINTER_DOTS_PER_MM when the service does not say. */
export async function printerDotsPerMm () {
  try {
    const response = await client.get(new URL('/postek/printer', PRINT_SERVICE_URL).href, { timeout: ASK_MS })
    const dots = response.data && response.data.dotsPerMm
    return Number.isInteger(dots) && dots > 0 && dots <= 48 ? dots : PRINTER_DOTS_PER_MM
  } catch (error) {
    console.warn('printer resolution not read; the canvas draws at', PRINTER_DOTS_PER_MM, 'dots/mm:', error && error.message)
    return PRINTER_DOTS_PER_MM
  }
}

// Characters asked about in one request (UTF-8 bytes stay well under the service's 16 KB).
const CHARS_PER_REQUEST = 1000

/**
 * Which of `chars` (distinct characters) the printer behind the service cannot draw, as a Set;
 * null when the service does not say (the printer maker's).
 */
export async function undrawableCharacters (chars) {
  const missing = new Set()
  for (let start = 0; start < chars.length; start += CHARS_PER_REQUEST) {
    try {
      const response = await client.get(new URL('/postek/printer', PRINT_SERVICE_URL).href, {
        params: { chars: chars.slice(start, start + CHARS_PER_REQUEST).join('') },
        timeout: ASK_MS
      })
      const found = response.data && response.data.missing
      if (typeof found !== 'string') return null
      for (const c of found) missing.add(c)
    } catch (error) {
      console.warn('print service not asked which characters it draws:', error && error.message)
      return null
    }
  }
  return missing
}
