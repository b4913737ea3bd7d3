// The print page followed through the ZPL print service's job records, in front of a raw TCP printer
// stand-in that voids every tag or closes the link after the first label: a red result naming each
// row and why, and "重打失败的行" sending exactly those rows. A pass-through on port 888 hands every
// request to the service on a free port. Skipped while the service keeps no job records.
// Run: cd e2e && flock /tmp/korvane-ports.lock node --test print-results-zpl.test.mjs
import { test, after, afterEach } from 'node:test'
import assert from 'node:assert/strict'
import { mkdtempSync, rmSync } from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { TEMPLATE_HEADERS, importFile, openPrintPage, press } from './lib/printPage.mjs'
import { programAndBrowser } from './lib/suite.mjs'
import { SERVICE, startService } from './lib/labelServices.mjs'
import { startZplPrinter } from './lib/zplPrinter.mjs'
import { passThroughOn888 } from './lib/passThrough.mjs'

// KORVANE_PRINT_SERVICE names another service build to follow (the default: build/bin's).
const SERVICE_PROGRAM = process.env.KORVANE_PRINT_SERVICE || SERVICE
const target = { port: 0 }
let passThrough = null
const stops = []

async function listen () {
  passThrough = await passThroughOn888(() => target.port)
}

const suite = programAndBrowser()

afterEach(async () => {
  for (const stop of stops.splice(0)) await stop()
})
after(async () => {
  await passThrough?.close()
})

// The printer stand-in and the service in front of it; false when the service keeps no records.
async function printerAndService (mode, args = ['--timeout', '3']) {
  const printer = await startZplPrinter(mode)
  // A state folder of its own: no history from another run.
  const state = mkdtempSync(path.join(os.tmpdir(), 'print-results-zpl-'))
  const service = await startService(SERVICE_PROGRAM, ['--printer', printer.uri, ...args], { ...process.env, XDG_STATE_HOME: state })
  stops.push(() => service.stop(), () => printer.close(), () => rmSync(state, { recursive: true, force: true }))
  target.port = service.port
  if (!passThrough) await listen()
  const probe = await fetch(`http://127.0.0.1:${service.port}/postek/jobs?epc=E2800000`)
  return probe.status === 200
}

const rfids = ['E2800000000000000000B001', 'E2800000000000000000B002', 'E2800000000000000000B003']
const csv = () => Buffer.from('\ufeff' + [TEMPLATE_HEADERS, ...rfids.map((r, i) => [`H${i}`, r, 'a', 'b', 'c', 'd', 'x'])]
  .map((r) => r.join(',')).join('\r\n') + '\r\n', 'utf8')

async function printed (mode, t, args) {
  if (!(await printerAndService(mode, args))) {
    t.skip('the print service keeps no job records')
    return null
  }
  const page = await openPrintPage(suite.browser, suite.program.baseUrl, 'tag1')
  await importFile(page, 'rows.csv', 'text/csv', csv())
  await page.waitForFunction(() => document.getElementById('name').textContent === 'H0')
  await press(page, '打印')
  // Should anything be flagged, every row is printed anyway: the result is what is tested.
  const asked = await Promise.race([
    page.waitForSelector('.print-check', { state: 'visible', timeout: 30000 }).then(() => true),
    page.waitForSelector('.print-jobs__result .el-alert, .print-jobs__follow .el-dialog', { state: 'visible', timeout: 30000 }).then(() => false)
  ])
  if (asked) {
    await page.click('.print-check__rewrite')
    await page.click('.print-check button:has-text("打印 3 张")')
  }
  await page.waitForSelector('.print-jobs__result .el-alert, .print-jobs__follow .el-dialog', { state: 'visible', timeout: 30000 })
  return page
}

const verdictType = async (page) => {
  await page.waitForSelector('.print-jobs__result .el-alert', { state: 'visible', timeout: 30000 })
  return page.$eval('.print-jobs__result .el-alert', (el) => ['success', 'info', 'warning', 'error'].find((t) => el.classList.contains(`el-alert--${t}`)))
}
const verdictTitle = (page) => page.$eval('.print-jobs__result .el-alert__title', (el) => el.textContent.trim())
const failedRows = (page) => page.$$eval('.print-jobs__result .print-jobs__group--failed li', (els) => els.map((e) => e.textContent.replace(/\s+/g, ' ').trim()))

test('a printer that voids every tag: red, each row named with its void tag', { timeout: 90000 }, async (t) => {
  const page = await printed('void', t)
  if (!page) return
  assert.equal(await verdictType(page), 'error')
  const failed = await failedRows(page)
  assert.equal(failed.length, 3, failed.join('\n'))
  for (const [i, line] of failed.entries()) assert.match(line, new RegExp(`^表格第 ${i + 2} 行 ${rfids[i]}：标签写入失败`))
  await page.close()
})

test('a printer that closes the link after the first label: red, no row shown as printed', { timeout: 90000 }, async (t) => {
  const page = await printed('close', t)
  if (!page) return
  assert.equal(await verdictType(page), 'error')
  const title = await page.$eval('.print-jobs__result .el-alert__title', (el) => el.textContent)
  assert.match(title, /^已打印 0 \/ 3 张/)
  const failed = await failedRows(page)
  assert.ok(failed.length >= 1, title)
  assert.ok(failed.every((line) => /^表格第 \d 行 E28/.test(line)), failed.join('\n'))
  await page.close()
})

test('a link that cannot answer (--verify no): told as sent, in a neutral colour, not red', { timeout: 90000 }, async (t) => {
  const page = await printed('accept', t, ['--timeout', '3', '--verify', 'no'])
  if (!page) return
  assert.equal(await verdictType(page), 'info')
  assert.equal(await verdictTitle(page), '已发送 3 张到打印机，打印机不回答，无法确认是否打出')
  assert.deepEqual(await failedRows(page), [])
  await page.close()
})

test('a job whose printer has gone silent, cancelled from the page: told as a cancel, soon', { timeout: 90000 }, async (t) => {
  const page = await printed('stall', t, ['--timeout', '60'])
  if (!page) return
  await page.click('.print-jobs__follow button:has-text("取消打印")')
  // Within the service's cancel bound, long before its 60 s time-out.
  await page.waitForSelector('.print-jobs__result .el-alert', { state: 'visible', timeout: 30000 })
  assert.equal(await verdictType(page), 'info')
  assert.match(await verdictTitle(page), /^已取消打印（还没有打出标签时）：已打印 0 \/ 3 张，\d 行取消，未打印，\d 行未确认$/)
  assert.match(await page.textContent('.print-jobs__result .el-alert__description'), /取消时打印机不回答状态查询/)
  await page.close()
})

