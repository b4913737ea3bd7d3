// Makes the pictures of the asset tree into public/ (run by hand: `npm run pictures`; the
// outputs are committed). Draws with headless Chromium (Debian's /usr/bin/chromium) and encodes
// the formats a canvas cannot write with ./image-encoders.js.
import { writeFileSync, mkdirSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import path from 'node:path'
import QRCode from 'qrcode'
import { chromium } from 'playwright-core'
import { encodePalettePng, encodeBmp24, encodeIco32, toGrey16 } from './image-encoders.js'
import { renderLabelHtml } from './label-picture.js'
import { tag1, tag2 } from '../src/utils/tags.js'
import { TEMPLATES } from './make-workbooks.mjs'

// The builders resolve the logo address against the page origin; give them the local server's.
globalThis.location ??= new URL('http://127.0.0.1:1314/')

const here = path.dirname(fileURLToPath(import.meta.url))
const publicDir = path.join(here, '..', 'public')
// The template workbook's header and sample row.
const [SAMPLE_HEADERS, SAMPLE_VALUES] = TEMPLATES[0].rows
const SAMPLE_RFID = SAMPLE_VALUES[1]
const SAMPLE_QR_TEXT = `https://asset.korvane.cn/sn/${SAMPLE_RFID}`

function write (relative, data) {
  const file = path.join(publicDir, relative)
  mkdirSync(path.dirname(file), { recursive: true })
  writeFileSync(file, data)
  console.log(`${relative}  ${data.length} bytes`)
}

const dataUrlBytes = (url) => Buffer.from(url.slice(url.indexOf(',') + 1), 'base64')

// Sample row shown on the chooser pictures, as the print page shows it after an import.
// Keyed by the 1-based column number that a layout element's excelCol names.
const SAMPLE_ROW = Object.fromEntries(SAMPLE_HEADERS.map((title, i) => [i + 1, { title, value: SAMPLE_VALUES[i] }]))

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking']
})
try {
  const page = await browser.newPage()
  await page.setContent('<!DOCTYPE html><html><body></body></html>')
  await page.addScriptTag({ path: path.join(here, 'pictures-draw.browser.js') })

  const pixels = (fn, ...args) => page.evaluate(({ fn, args }) => window.canvasPixels(window[fn](...args)), { fn, args })
  const dataUrl = (fn, type, quality, ...args) =>
    page.evaluate(({ fn, type, quality, args }) => window[fn](...args).toDataURL(type, quality), { fn, type, quality, args })

  const qr = QRCode.create(SAMPLE_QR_TEXT, { errorCorrectionLevel: 'M' })
  const qrPng = dataUrlBytes(await dataUrl('drawQrCode', 'image/png', undefined, 363, qr.modules.size, Array.from(qr.modules.data)))
  write('img/qrcode.png', qrPng)

  const logo = await pixels('drawRfidLogo', 250, 150)
  write('img/rfid.bmp', encodeBmp24(250, 150, logo))
  const grey = toGrey16(250, 150, logo)
  write('img/rfid.png', encodePalettePng(250, 150, grey.palette, grey.indices))

  write('assets/images/ic.jpg', dataUrlBytes(await dataUrl('drawBackground', 'image/jpeg', 0.9, 700, 636)))
  write('assets/images/logo.png', dataUrlBytes(await dataUrl('drawLogo', 'image/png', undefined, 740, 263)))
  write('favicon.ico', encodeIco32(32, await pixels('drawFavicon', 32)))

  // The chooser pictures: the two real layouts drawn from the template builders.
  const pictures = {
    qr: 'data:image/png;base64,' + qrPng.toString('base64'),
    logo: 'data:image/bmp;base64,' + encodeBmp24(250, 150, logo).toString('base64')
  }
  for (const [name, build, width, height] of [['tag1', tag1, 539, 200], ['tag2', tag2, 502, 261]]) {
    const shot = await browser.newPage({ viewport: { width, height } })
    await shot.setContent(renderLabelHtml(build(), { width, height, pictures, row: SAMPLE_ROW }))
    await shot.evaluate(() => document.fonts.ready)
    write(`img/${name}.png`, await shot.screenshot({ omitBackground: true }))
    await shot.close()
  }
} finally {
  await browser.close()
}
