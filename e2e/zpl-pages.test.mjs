// The label pages end to end through label-print-service to a raw TCP printer stand-in: the real
// program serves the print page, Chromium presses "测试一张" and "打印", the page posts to port 888.
// A pass-through on port 888 hands each request to the print service unchanged and its answer back
// to the page, and also gives each job to the simulator, so that the label the printer was sent
// (drawn by an independent ZPL renderer) can be set beside the simulator's label of the same job.
// Run: cd e2e && flock /tmp/korvane-ports.lock node --test zpl-pages.test.mjs
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import http from 'node:http'
import os from 'node:os'
import path from 'node:path'
import { ASSET_BASE_URL, importWorkbook, openPrintPage, press } from './lib/printPage.mjs'
import { programAndBrowser } from './lib/suite.mjs'
import { artifactPath } from './lib/artifacts.mjs'
import { pagePixels } from './lib/pagePixels.mjs'
import { startZplPrinter } from './lib/zplPrinter.mjs'
import {
  SERVICE, SIMULATOR, startService, finishedJob, labelFormats, epcsOf, renderZpl, blackDots, differingDots, inkBox, qrCodesIn
} from './lib/labelServices.mjs'

const SAMPLE_RFID = 'B00000945400001369FFFFFF'
const WIDTH = 780
const HEIGHT = 420
// As in zpl-service.test.mjs: at 300 dpi the printer is sent the simulator's own dots.
const MAX_DIFFERING = 0.005
const JOB_TIMEOUT_MS = 20000

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

let simulator
let labelsDir
let passThrough
const target = { service: null } // where port 888's requests go
const jobs = [] // { status, answer } of every job the page posted

before(async () => {
  labelsDir = mkdtempSync(path.join(os.tmpdir(), 'zpl-pages-'))
  simulator = await startService(SIMULATOR, ['--out', labelsDir])
  passThrough = http.createServer(async (req, res) => {
    const chunks = []
    for await (const chunk of req) chunks.push(chunk)
    const body = Buffer.concat(chunks)
    try {
      const isJob = req.method === 'POST' && req.url.startsWith('/postek/print')
      let simulated = null
      if (isJob) {
        simulated = await fetch(simulator.url, { method: 'POST', body, headers: { 'Content-Type': 'application/json' } }).then((r) => r.json())
      }
      const headers = { ...req.headers }
      delete headers.host
      delete headers['content-length']
      const answer = await fetch(`http://127.0.0.1:${target.service.port}${req.url}`, { method: req.method, headers, body: req.method === 'POST' ? body : undefined })
      const text = await answer.text()
      if (isJob) jobs.push({ status: answer.status, answer: JSON.parse(text), simulated, service: target.service })
      const out = {}
      answer.headers.forEach((value, name) => { if (!['content-length', 'connection', 'keep-alive', 'transfer-encoding'].includes(name)) out[name] = value })
      res.writeHead(answer.status, out)
      res.end(text)
    } catch (e) {
      res.writeHead(599)
      res.end(String(e))
    }
  })
  await new Promise((resolve, reject) => {
    passThrough.once('error', reject)
    passThrough.listen(888, '127.0.0.1', resolve)
  })
})

const suite = programAndBrowser({ workbook: true })

const stops = []
after(async () => {
  for (const stop of stops) await stop()
  await simulator?.stop()
  if (passThrough) await new Promise((resolve) => passThrough.close(resolve))
  if (labelsDir) rmSync(labelsDir, { recursive: true, force: true })
})

async function printerAndService (mode, args = []) {
  const printer = await startZplPrinter(mode)
  const service = await startService(SERVICE, ['--printer', printer.uri, '--timeout', '3', ...args])
  stops.push(() => service.stop(), () => printer.close())
  target.service = service
  return { printer, service }
}

async function waitForJobs (count) {
  const deadline = Date.now() + JOB_TIMEOUT_MS
  while (jobs.length < count && Date.now() < deadline) await sleep(100)
  assert.ok(jobs.length >= count, `${count} jobs expected, ${jobs.length} came`)
  return jobs[count - 1]
}

function simulatorLabel () {
  const lines = readFileSync(path.join(labelsDir, 'jobs.jsonl'), 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l))
  return readFileSync(path.join(labelsDir, lines.filter((l) => l.type === 'label').at(-1).file))
}

const errorMessages = (page) => page.$$eval('.el-message--error .el-message__content', (els) => els.map((e) => e.textContent))

for (const tagName of ['tag1', 'tag2']) {
  for (const button of ['测试一张', '打印']) {
    test(`${tagName}: "${button}" reaches the printer as ZPL that draws the simulator's label, with the row's EPC`, { timeout: 90000 }, async () => {
      const { printer } = await printerAndService('accept')
      const page = await openPrintPage(suite.browser, suite.program.baseUrl, tagName)
      await importWorkbook(page, suite.workbook)
      await page.waitForFunction(() => document.getElementById('name').textContent === '岚朔科技集团')
      const before = jobs.length
      await press(page, button)
      const job = await waitForJobs(before + 1)
      assert.equal(job.status, 200, JSON.stringify(job.answer))
      assert.deepEqual(job.answer.errors, [], 'every label could be taken')
      const record = await finishedJob(job.service, job.answer)
      assert.equal(record.state, 'done', JSON.stringify(record))
      assert.equal(record.counts.printed, record.counts.labels)
      assert.equal(record.counts.tagsWritten, record.counts.labels)
      assert.equal((await finishedJob(simulator, job.simulated)).state, 'done')

      const formats = labelFormats(printer.jobs().join(''))
      assert.ok(formats.length >= 1)
      assert.deepEqual(epcsOf(formats[0]), [SAMPLE_RFID])
      const rendered = await renderZpl(formats[0], 65, 35, 12)
      writeFileSync(artifactPath(`zpl-${tagName}.png`), rendered)
      assert.deepEqual(qrCodesIn(rendered), [`${ASSET_BASE_URL}/sn/${SAMPLE_RFID}`])
      const strip = inkBox(blackDots(await renderZpl(`^XA^RS8^RFW,H^FD${SAMPLE_RFID}^FS^XZ`, 65, 35, 12)), WIDTH)
      const differing = differingDots(blackDots(rendered), blackDots(simulatorLabel(), WIDTH, HEIGHT), WIDTH, strip ? [strip] : [])
      console.log(`${tagName} ${button}: ${differing} of ${WIDTH * HEIGHT} dots differ`)
      assert.ok(differing / (WIDTH * HEIGHT) <= MAX_DIFFERING, `${differing} dots differ`)

      await sleep(500)
      assert.deepEqual(await errorMessages(page), [], 'the operator sees no failure')
      assert.deepEqual(page.errors, [])
      await page.close()
    })
  }
}

// The canvas shows the label as the printer behind the service draws it: its QR code where and
// as large as the printed one (whole printer dots a module), within 2 canvas pixels, at 203, 300
// and 600 dpi. The canvas has 6 px a millimetre.
for (const [dpi, dpmm] of [[203, 8], [300, 12], [600, 24]]) {
  test(`${dpi} dpi: the canvas's QR code is the printed one within 2 canvas pixels`, { timeout: 90000 }, async () => {
    const { printer } = await printerAndService('accept', ['--dpi', String(dpi)])
    const page = await openPrintPage(suite.browser, suite.program.baseUrl, 'tag1')
    await importWorkbook(page, suite.workbook)
    await page.waitForFunction(() => document.getElementById('name').textContent === '岚朔科技集团')
    const before = jobs.length
    await press(page, '测试一张')
    const job = await waitForJobs(before + 1)
    assert.equal((await finishedJob(job.service, job.answer)).state, 'done')
    const [format] = labelFormats(printer.jobs().join(''))
    const width = 65 * dpmm
    const dots = blackDots(await renderZpl(format, 65, 35, dpmm))
    // The QR element's box: 40, 80 and 252 dots square at 12 dots a millimetre.
    const k = dpmm / 12
    const inBox = dots.map((dot, i) => {
      const x = i % width
      const y = Math.floor(i / width)
      return x >= 40 * k && x < 292 * k && y >= 80 * k && y < 332 * k ? dot : 0
    })
    const code = inkBox(inBox, width)
    const px = 6 / dpmm
    const printed = { left: code.x0 * px, top: code.y0 * px, right: code.x1 * px, bottom: code.y1 * px }
    const canvas = await page.locator('#tag').boundingBox()
    const qrBox = await page.locator('#img').boundingBox()
    // The result ("打印结果") and its dialog's mask, which would darken the canvas: closed first.
    await page.waitForSelector('.v-modal', { timeout: JOB_TIMEOUT_MS })
    await page.keyboard.press('Escape')
    await page.waitForFunction(() => ![...document.querySelectorAll('.v-modal')].some((m) => getComputedStyle(m).display !== 'none'), null, { timeout: JOB_TIMEOUT_MS })
    // The canvas asked the service for its resolution when it opened: its picture settles on it.
    let drawn = null
    const deadline = Date.now() + JOB_TIMEOUT_MS
    while (Date.now() < deadline) {
      const { bounds } = await pagePixels(page, qrBox, 128)
      drawn = { left: qrBox.x - canvas.x + bounds.left, top: qrBox.y - canvas.y + bounds.top, right: qrBox.x - canvas.x + bounds.right, bottom: qrBox.y - canvas.y + bounds.bottom }
      if (Math.abs(drawn.right - printed.right) <= 2) break
      await sleep(100)
    }
    for (const edge of ['left', 'top', 'right', 'bottom']) {
      assert.ok(Math.abs(drawn[edge] - printed[edge]) <= 2, `${dpi} dpi: the canvas's code ${JSON.stringify(drawn)}, the printed one ${JSON.stringify(printed)}`)
    }
    assert.deepEqual(page.errors, [])
    await page.close()
  })
}

test('a printer that closes the connection mid-job: the job the page sent stops, its reason named', { timeout: 60000 }, async () => {
  await printerAndService('close')
  const page = await openPrintPage(suite.browser, suite.program.baseUrl, 'tag1')
  await importWorkbook(page, suite.workbook)
  await page.waitForFunction(() => document.getElementById('name').textContent === '岚朔科技集团')
  const before = jobs.length
  await press(page, '测试一张')
  const job = await waitForJobs(before + 1)
  assert.equal(job.status, 200)
  const record = await finishedJob(job.service, job.answer)
  assert.equal(record.state, 'stopped')
  assert.equal(record.reason.code, 'closed')
  assert.equal(record.counts.printed, 0)
  await page.close()
})
