// How big the printer draws a label's QR code. The command goes out with version 0, so the
// printer takes the smallest version that holds the data (byte mode, level M), and with the
// number of dots a module it is given. That number is the largest one, at most the layout's own,
// whose symbol still fits the element's box; below MIN_MODULE_DOTS a symbol no longer scans
// reliably, and the label is not printed.
import QRCode from 'qrcode'
import { PRINTER_DOTS_PER_MM } from './labelConstants.js'

export const QR_LEVEL = 'M'
// Error-correction argument of PTK_DrawBar2D_QR for QR_LEVEL.
export const QR_LEVEL_ARG = 1
// Version argument: the printer sizes the symbol for its data.
export const QR_VERSION_FROM_DATA = 0
export const MIN_MODULE_DOTS = 4
// Highest magnification the command takes.
const MAX_MODULE_DOTS = 99

const encoder = new TextEncoder()

// The symbol a printer makes of `data`: byte mode, level M, smallest version. Throws when no
// version holds it.
export function qrSymbol (data) {
  return QRCode.create([{ data: String(data), mode: 'byte' }], { errorCorrectionLevel: QR_LEVEL })
}

// In byte mode the version follows from the byte count alone; null: too long for version 40.
const sideByBytes = new Map()
export function qrModules (data) {
  const bytes = encoder.encode(String(data)).length
  if (!sideByBytes.has(bytes)) {
    let side = null
    try {
      side = qrSymbol('\0'.repeat(bytes)).modules.size
    } catch {
      side = null
    }
    sideByBytes.set(bytes, side)
  }
  return sideByBytes.get(bytes)
}

/**
 * The QR code of one label as the printer draws it: `{ dots, modules, side }` — dots a module,
 * modules a side, side length in dots — or null when the data needs a symbol that the box cannot
 * hold at MIN_MODULE_DOTS. `boxDots` is the box's smaller side in dots; `layoutDots` the layout's
 * magnification, the most it is given.
 */
export function qrPrintSize (data, boxDots, layoutDots) {
  const modules = qrModules(data)
  if (modules === null) return null
  const fits = Math.floor(boxDots / modules)
  if (fits < MIN_MODULE_DOTS) return null
  const most = Number(layoutDots) > 0 ? Math.floor(Number(layoutDots)) : MAX_MODULE_DOTS
  const dots = Math.min(fits, most, MAX_MODULE_DOTS)
  return { dots, modules, side: dots * modules }
}

// Most bytes a symbol may hold and still fit `boxDots` at MIN_MODULE_DOTS.
export function qrMostBytes (boxDots) {
  let most = 0
  for (let low = 0, high = 3000; low <= high;) {
    const middle = (low + high) >> 1
    const modules = qrModules('\0'.repeat(middle))
    if (modules !== null && modules * MIN_MODULE_DOTS <= boxDots) {
      most = middle
      low = middle + 1
    } else {
      high = middle - 1
    }
  }
  return most
}

/**
 * A module of `jobDots` job dots (12 a millimetre) as a printer of `dotsPerMm` draws it, in job
 * dots: the most whole printer dots no larger than asked, never below one (as both print services
 * draw modules).
 */
export function printedModuleDots (jobDots, dotsPerMm = PRINTER_DOTS_PER_MM) {
  const scale = dotsPerMm / PRINTER_DOTS_PER_MM
  return Math.max(1, Math.floor(jobDots * scale + 1e-9)) / scale
}
