// The picture the canvas shows in a QR element's box: the row's own code, drawn at the place and
// size the printer gives it (top-left corner of the box, the print's dots a module), so what the
// operator sees is what the label carries.
import { printedModuleDots, qrPrintSize, qrSymbol } from './qrSize.js'
import { qrData } from './printJob.js'
import { DOTS_PER_PIXEL, PRINTER_DOTS_PER_MM } from './labelConstants.js'

const svgUrl = (svg) => 'data:image/svg+xml;charset=utf-8,' + encodeURIComponent(svg)

// One path for the dark modules, a run of them in a row drawn as one rectangle.
function modulePath (modules, dots) {
  const parts = []
  for (let row = 0; row < modules.size; row++) {
    let col = 0
    while (col < modules.size) {
      if (!modules.get(row, col)) {
        col++
        continue
      }
      const start = col
      while (col < modules.size && modules.get(row, col)) col++
      parts.push(`M${start * dots} ${row * dots}h${(col - start) * dots}v${dots}h${(start - col) * dots}z`)
    }
  }
  return parts.join('')
}

// A box of `width` × `height` canvas pixels, drawn in printer dots.
function svgBox (width, height, body) {
  const w = DOTS_PER_PIXEL * width
  const h = DOTS_PER_PIXEL * height
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${height}" viewBox="0 0 ${w} ${h}" shape-rendering="crispEdges">${body}</svg>`
}

// Why no code is shown: a dashed frame round the box and the reason in it.
function notice (width, height, text) {
  const w = DOTS_PER_PIXEL * width
  const h = DOTS_PER_PIXEL * height
  return svgUrl(svgBox(width, height,
    `<rect x="2" y="2" width="${w - 4}" height="${h - 4}" fill="none" stroke="#e6a23c" stroke-width="4" stroke-dasharray="12 8"/>` +
    `<text x="${w / 2}" y="${h / 2}" font-size="24" text-anchor="middle" dominant-baseline="middle" fill="#b88230" font-family="sans-serif">${text}</text>`))
}

/**
 * Address of the picture for a QR element of `width` × `height` canvas pixels and the layout's
 * magnification `layoutDots`, for the row's RFID code (absent: the row prints no label), as a
 * printer of `dotsPerMm` draws it.
 */
export function qrPictureUrl (assetBaseUrl, rfid, width, height, layoutDots, dotsPerMm = PRINTER_DOTS_PER_MM) {
  if (rfid === undefined || rfid === null || rfid === '') return notice(width, height, '无 RFID 编码')
  const data = qrData(assetBaseUrl, rfid)
  const size = qrPrintSize(data, DOTS_PER_PIXEL * Math.min(width, height), layoutDots)
  if (!size) return notice(width, height, '二维码过大')
  const path = modulePath(qrSymbol(data).modules, printedModuleDots(size.dots, dotsPerMm))
  return svgUrl(svgBox(width, height, `<path d="${path}" fill="#000"/>`))
}
