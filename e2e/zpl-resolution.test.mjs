// The same label at 203, 300 and 600 dpi: label-print-service draws every element of both layouts
// at the same millimetres whatever the printer's resolution. Each element goes out as a label of
// its own, the independent ZPL renderer (zpl-renderer-js) draws what the service sent, and the
// element's ink is measured there: inside its box scaled to the resolution (for texts that fit
// their box) and at the same millimetres as at 300 dpi, within one dot. The QR code keeps whole
// dots a module and reads back. No fixed port: every server here takes a free one.
// Run: cd e2e && node --test zpl-resolution.test.mjs
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import http from 'node:http'
import path from 'node:path'
import { repoRoot } from './lib/program.mjs'
import { startZplPrinter } from './lib/zplPrinter.mjs'
import { SERVICE, startService, jobBody, postJob, labelFormats, renderZpl, blackDots, inkBox, qrCodesIn, finishedJob } from './lib/labelServices.mjs'
import { qrPrintSize } from '../web/src/utils/qrSize.js'

const BASE = 'https://asset.korvane.cn'
const LABEL_MM = [65, 35]
const JOB_DPMM = 12
const RESOLUTIONS = [{ dpi: 203, dpmm: 8 }, { dpi: 300, dpmm: 12 }, { dpi: 600, dpmm: 24 }]

// Sample rows of the seven-column template: capitals, ideographs, descenders, brackets; a code of
// 24 and one of 32 hexadecimal digits.
const ROWS = [
  ['HMWQ广州医院', 'E2000017221101440890ABCD', 'SE-M21203400090', '低速离心机', 'KDC-1044', '总务办', '2013/3/2'],
  ['(jgpqy)【医院】', 'E28011606000020849AF12C3D4E5F601', 'Qjpg-(12)', '【离心机】', 'gyp[q]', '(南院)', '2024/12/31']
]
const TITLES = ['医院名称', 'RFID', '出厂编号：', '资产名称：', '规格型号：', '归属科室：', '启用日期：']
const rowOf = (values) => Object.fromEntries(values.map((v, i) => [`${TITLES[i]}@:${i}`, v]))

let logoServer
let logoUrl
let layouts
const running = []

before(async () => {
  const logo = readFileSync(path.join(repoRoot, 'web', 'public', 'img', 'rfid.png'))
  logoServer = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'image/png' })
    res.end(logo)
  })
  await new Promise((resolve) => logoServer.listen(0, '127.0.0.1', resolve))
  logoUrl = `http://127.0.0.1:${logoServer.address().port}/img/rfid.png`
  // The layouts as the chooser builds them on a page of the local server.
  globalThis.location = new URL('http://127.0.0.1:1314/')
  const { tag1, tag2 } = await import('../web/src/utils/tags.js')
  layouts = { 空标签: tag1(), 详细标: tag2() }
})

after(async () => {
  for (const stop of running) await stop()
  await new Promise((resolve) => logoServer.close(resolve))
})

// The box the page measures for an element: its layout transform and size, in canvas pixels.
function boxOf (element) {
  const [, x, y] = /translate3d\((-?\d+)px,(-?\d+)px/.exec(element.style.transform)
  return { x: Number(x), y: Number(y), width: parseFloat(element.style.width), height: parseFloat(element.style.height) }
}

// What the page prints for an element of `row` (the print value of the label page).
function textOf (element, row) {
  const keys = Object.keys(row)
  if (element.excelCol) {
    const key = keys.find((k) => k.endsWith(`@:${element.excelCol - 1}`))
    const title = key.slice(0, key.indexOf('@:'))
    return (element.dynamicLabel ? title : element.label || '') + row[key]
  }
  return element.value
}

// The drawing command of one element, in the job's dots (twice the canvas pixels).
function drawingOf (element, row) {
  const b = boxOf(element)
  const [x, y, w, h] = [2 * b.x, 2 * b.y, 2 * b.width, 2 * b.height]
  switch (element.print.api) {
    case 'PTK_DrawText_TrueType':
      return { PTK_DrawText_TrueType: `${x},${y},${h},0,微软雅黑,1,${element.print.w || 800},0,0,0,${textOf(element, row)}` }
    case 'PTK_DrawBar2D_QR': {
      const data = `${BASE}/sn/${row['RFID@:1']}`
      const size = qrPrintSize(data, Math.min(w, h), element.style.r)
      return { PTK_DrawBar2D_QR: `${x},${y},0,0,0,${size.dots},0,1,8,${data}` }
    }
    default:
      return { PTK_AnyGraphicsPrint: `${x},${y},picture,${logoUrl},0,${w},${h},0` }
  }
}

// One job holding each element of the layout as a label of its own.
function elementJob (layout, row) {
  const labels = layout.flatMap((element) => [
    { PTK_SetLabelHeight: '420,60,0,false' }, { PTK_SetLabelWidth: 780 }, drawingOf(element, row), { PTK_PrintLabel: '1,1' }
  ])
  return jobBody([{ PTK_OpenUSBPort: 255 }, { PTK_ClearBuffer: '' }, ...labels, { PTK_CloseUSBPort: '' }])
}

// Each element's ink at one resolution, in the printer's dots, with the rendered pictures.
async function elementInk (dpi, dpmm, layout, row) {
  const printer = await startZplPrinter('accept')
  const service = await startService(SERVICE, ['--printer', printer.uri, '--dpi', String(dpi)])
  running.push(() => service.stop(), () => printer.close())
  try {
    const sent = await postJob(service.url, elementJob(layout, row))
    assert.equal(sent.status, 200, sent.text)
    assert.deepEqual(sent.answer.errors, [], sent.text)
    assert.deepEqual(sent.answer.warnings ?? [], [], sent.text)
    assert.equal((await finishedJob(service, sent.answer)).state, 'done')
    const formats = labelFormats(printer.jobs().join(''))
    assert.equal(formats.length, layout.length)
    const width = LABEL_MM[0] * dpmm
    const result = []
    for (const format of formats) {
      const png = await renderZpl(format, ...LABEL_MM, dpmm)
      result.push({ ink: inkBox(blackDots(png), width), png, format })
    }
    return result
  } finally {
    await service.stop()
    await printer.close()
  }
}

for (const [name, rowIndex] of [['空标签', 0], ['空标签', 1], ['详细标', 0], ['详细标', 1]]) {
  test(`${name}, sample row ${rowIndex + 1}: every element at the same millimetres at 203, 300 and 600 dpi`, { timeout: 240000 }, async () => {
    const layout = layouts[name]
    const row = rowOf(ROWS[rowIndex])
    const inks = {}
    for (const { dpi, dpmm } of RESOLUTIONS) inks[dpi] = await elementInk(dpi, dpmm, layout, row)
    layout.forEach((element, i) => {
      const reference = inks[300][i].ink
      assert.ok(reference, `${element.elementId} drew nothing at 300 dpi`)
      const b = boxOf(element)
      // The box in the job's dots: does the text fit it at 300 dpi?
      const job = { x0: 2 * b.x, y0: 2 * b.y, x1: 2 * (b.x + b.width), y1: 2 * (b.y + b.height) }
      const fits = reference.x1 <= job.x1 + 1
      for (const { dpi, dpmm } of RESOLUTIONS) {
        const { ink, png, format } = inks[dpi][i]
        const where = `${element.elementId} at ${dpi} dpi: ink ${JSON.stringify(ink)}`
        assert.ok(ink, `${element.elementId} drew nothing at ${dpi} dpi`)
        const k = dpmm / JOB_DPMM
        const box = { x0: job.x0 * k, y0: job.y0 * k, x1: job.x1 * k, y1: job.y1 * k }
        // Inside its box (a text that fits it), and the label's ink inside the label.
        assert.ok(ink.x0 >= box.x0 - 1 && ink.y0 >= box.y0 - 1 && ink.y1 <= box.y1 + 1, `${where} outside ${JSON.stringify(box)}`)
        if (fits) assert.ok(ink.x1 <= box.x1 + 1, `${where} past ${JSON.stringify(box)}`)
        assert.ok(ink.x1 <= LABEL_MM[0] * dpmm && ink.y1 <= LABEL_MM[1] * dpmm, where)
        // The millimetres of 300 dpi within one dot of the coarser resolution of the two (and
        // one for the edge smoothing of the finer).
        const slack = Math.max(1, k) + 1
        // A QR code's far sides follow its whole dots a module (checked below).
        const sides = element.print.api === 'PTK_DrawBar2D_QR' ? ['x0', 'y0'] : ['x0', 'y0', 'x1', 'y1']
        for (const side of sides) {
          assert.ok(Math.abs(ink[side] - reference[side] * k) <= slack, `${where}, ${side} at 300 dpi ${reference[side]}`)
        }
        if (element.print.api === 'PTK_DrawBar2D_QR') {
          // Whole dots a module, never more than the job's 12-dots-a-mm module asked for.
          const data = `${BASE}/sn/${row['RFID@:1']}`
          assert.deepEqual(qrCodesIn(png), [data], where)
          const size = qrPrintSize(data, 2 * Math.min(b.width, b.height), element.style.r)
          assert.equal(ink.x1 - ink.x0, size.modules * Math.floor(size.dots * k + 1e-9), where)
          assert.match(format, dpi === 600 ? /\^GFA/ : /\^BQN,2,/)
        }
      }
    })
  })
}
