// End to end into the label printer simulator: the print page of the real program prints the
// template workbook's first row with each layout; the simulator draws the label and logs the tag.
// Run: cd e2e && flock /tmp/korvane-ports.lock node --test printer.test.mjs
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { spawn, execFileSync } from 'node:child_process'
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import http from 'node:http'
import os from 'node:os'
import path from 'node:path'
import { repoRoot } from './lib/program.mjs'
import { newPage } from './lib/browser.mjs'
import { ASSET_BASE_URL, importWorkbook, openPrintPage, press } from './lib/printPage.mjs'
import { artifactPath } from './lib/artifacts.mjs'
import { programAndBrowser } from './lib/suite.mjs'

const SAMPLE_RFID = 'B00000945400001369FFFFFF'
const SIMULATOR = path.join(repoRoot, 'build', 'bin', 'label-printer-sim')
const PRINT_URL = 'http://127.0.0.1:888/postek/print'
const JOB_TIMEOUT_MS = 15000

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

let simulator
let simulatorLog = ''
let labelsDir

async function startSimulator () {
  if (!existsSync(SIMULATOR)) throw new Error(`simulator not built: ${SIMULATOR} (run make build)`)
  labelsDir = mkdtempSync(path.join(os.tmpdir(), 'printer-e2e-'))
  simulator = spawn(SIMULATOR, ['--out', labelsDir], { stdio: ['ignore', 'ignore', 'pipe'] })
  simulator.stderr.on('data', (d) => { simulatorLog += d.toString() })
  const deadline = Date.now() + 10000
  while (Date.now() < deadline) {
    if (simulator.exitCode !== null) throw new Error(`simulator exited:\n${simulatorLog}`)
    try {
      const res = await fetch(PRINT_URL, { signal: AbortSignal.timeout(1000) })
      await res.arrayBuffer()
      if (res.status === 405) return
    } catch {
      // not answering yet
    }
    await sleep(100)
  }
  throw new Error(`simulator did not answer on port 888:\n${simulatorLog}`)
}

function logLines () {
  const log = path.join(labelsDir, 'jobs.jsonl')
  if (!existsSync(log)) return []
  return readFileSync(log, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line))
}

// Resolves with the log lines of job `number` once its summary line is there.
async function waitForJob (number) {
  const deadline = Date.now() + JOB_TIMEOUT_MS
  while (Date.now() < deadline) {
    const lines = logLines().filter((l) => l.job === number)
    if (lines.some((l) => l.type === 'job')) return lines
    await sleep(100)
  }
  throw new Error(`job ${number} not in the simulator's log within ${JOB_TIMEOUT_MS} ms:\n${simulatorLog}`)
}

function pngSize (file) {
  const png = readFileSync(file)
  assert.equal(png.toString('latin1', 1, 4), 'PNG')
  return [png.readUInt32BE(16), png.readUInt32BE(20)]
}

function qrCodesIn (file) {
  const out = execFileSync('zbarimg', ['--raw', '-q', '-Sdisable', '-Sqrcode.enable', file], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })
  return out.split('\n').filter(Boolean)
}

before(startSimulator)
const suite = programAndBrowser({ workbook: true })

after(async () => {
  if (simulator && simulator.exitCode === null) {
    const exited = new Promise((resolve) => simulator.once('exit', resolve))
    simulator.kill('SIGTERM')
    await Promise.race([exited, sleep(5000).then(() => simulator.kill('SIGKILL'))])
  }
  if (labelsDir) rmSync(labelsDir, { recursive: true, force: true })
})

async function testPrint (tagName) {
  const page = await openPrintPage(suite.browser, suite.program.baseUrl, tagName)
  await importWorkbook(page, suite.workbook)
  await page.waitForFunction(() => document.getElementById('name').textContent === '岚朔科技集团')
  await press(page, '测试一张')
  // The simulator keeps job records: a code an earlier test print wrote is flagged before the
  // next one, which writes it again on purpose.
  const asked = await page.waitForSelector('.print-check', { state: 'visible', timeout: 5000 }).then(() => true, () => false)
  if (asked) {
    await page.click('.print-check__rewrite')
    await page.click('.print-check button:has-text("打印 1 张")')
  }
  return page
}

for (const tagName of ['tag1', 'tag2']) {
  test(`${tagName}: "测试一张" prints one label whose QR code and tag hold the RFID code`, { timeout: 60000 }, async () => {
    // The simulator numbers its jobs; this one is the next after those already logged.
    const job = Math.max(0, ...logLines().map((l) => l.job)) + 1
    const page = await testPrint(tagName)
    const lines = await waitForJob(job)
    const labels = lines.filter((l) => l.type === 'label')
    const summary = lines.find((l) => l.type === 'job')
    assert.equal(labels.length, 1, simulatorLog)
    assert.equal(summary.labelsPrinted, 1)
    assert.equal(summary.voidLabels, 0)
    assert.deepEqual(summary.errors, [], 'the logo was fetched from the program and every command understood')

    const [label] = labels
    const expectedQr = `${ASSET_BASE_URL}/sn/${SAMPLE_RFID}`
    assert.equal(label.epc, SAMPLE_RFID, 'the EPC log holds the code')
    assert.equal(label.void, null)
    assert.deepEqual(label.qr, [expectedQr])
    assert.ok(label.texts.includes('岚朔科技集团'), JSON.stringify(label.texts))

    const picture = path.join(labelsDir, label.file)
    assert.deepEqual(pngSize(picture), [780, 420])
    assert.deepEqual(qrCodesIn(picture), [expectedQr], 'the printed QR code reads back')
    copyFileSync(picture, artifactPath(`printer-${tagName}.png`))
    assert.deepEqual(page.errors, [])
    await page.close()
  })
}

test('a page of another origin cannot make the simulator print', { timeout: 30000 }, async () => {
  // A page served from a free port: not one of the asset server's origins.
  const server = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' })
    res.end('<!doctype html><title>other</title>')
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  const page = await newPage(suite.browser)
  try {
    await page.goto(`http://127.0.0.1:${server.address().port}/`)
    const before = logLines().length
    const body = JSON.stringify({ reqParam: '1', printparams: JSON.stringify([{ PTK_OpenUSBPort: 255 }, { PTK_SetLabelHeight: '420,60,0,false' }, { PTK_SetLabelWidth: 780 }, { PTK_PrintLabel: '1,1' }, { PTK_CloseUSBPort: '' }]) })
    const outcome = await page.evaluate(async ({ url, body }) => {
      const results = {}
      try {
        await fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json;charset=utf-8' }, body })
        results.json = 'sent'
      } catch {
        results.json = 'refused'
      }
      // A "simple" request skips the preflight; the simulator has to refuse it by its Origin.
      const res = await fetch(url, { method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' }, body })
      results.simple = res.type
      return results
    }, { url: PRINT_URL, body })
    assert.equal(outcome.json, 'refused', 'the preflight is not let through')
    assert.equal(outcome.simple, 'opaque')
    await sleep(500)
    assert.equal(logLines().length, before, 'nothing printed and nothing logged')
  } finally {
    await page.close()
    await new Promise((resolve) => server.close(resolve))
  }
})
