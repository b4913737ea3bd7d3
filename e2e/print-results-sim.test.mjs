// The print page followed through the real printer simulator's job records: a test print, then
// "打印" with the test print's code flagged as written before, each job followed to a green result.
// A pass-through on port 888 hands every request (the long polls and history look-ups included)
// to the simulator on a free port. Skipped while the simulator keeps no job records.
// Run: cd e2e && flock /tmp/korvane-ports.lock node --test print-results-sim.test.mjs
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { mkdtempSync, rmSync } from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { TEMPLATE_HEADERS, importFile, openPrintPage, press } from './lib/printPage.mjs'
import { programAndBrowser } from './lib/suite.mjs'
import { SIMULATOR, startService } from './lib/labelServices.mjs'
import { passThroughOn888 } from './lib/passThrough.mjs'

// KORVANE_SIMULATOR names another simulator build to follow (the default: build/bin's).
const SIMULATOR_PROGRAM = process.env.KORVANE_SIMULATOR || SIMULATOR
let simulator
let labelsDir
let passThrough
let keepsRecords = false

before(async () => {
  labelsDir = mkdtempSync(path.join(os.tmpdir(), 'print-results-sim-'))
  simulator = await startService(SIMULATOR_PROGRAM, ['--out', labelsDir], { ...process.env, XDG_STATE_HOME: labelsDir })
  const probe = await fetch(`http://127.0.0.1:${simulator.port}/postek/jobs?epc=E2800000`)
  keepsRecords = probe.status === 200 && typeof (await probe.json()).epcs === 'object'
  passThrough = await passThroughOn888(() => simulator.port)
})

const suite = programAndBrowser()

after(async () => {
  await passThrough?.close()
  await simulator?.stop()
  if (labelsDir) rmSync(labelsDir, { recursive: true, force: true })
})

const rfids = ['E2800000000000000000A001', 'E2800000000000000000A002', 'E2800000000000000000A003']
const csv = () => Buffer.from('\ufeff' + [TEMPLATE_HEADERS, ...rfids.map((r, i) => [`H${i}`, r, 'a', 'b', 'c', 'd', 'x'])]
  .map((r) => r.join(',')).join('\r\n') + '\r\n', 'utf8')

async function verdict (page) {
  await page.waitForSelector('.print-jobs__result .el-alert', { state: 'visible', timeout: 30000 })
  return page.$eval('.print-jobs__result .el-alert', (el) => ({
    type: ['success', 'warning', 'error'].find((t) => el.classList.contains(`el-alert--${t}`)),
    title: el.querySelector('.el-alert__title').textContent.trim()
  }))
}

test('through the simulator: test print, then "打印" flags its code, each job followed to green', { timeout: 90000 }, async (t) => {
  if (!keepsRecords) {
    t.skip('the simulator keeps no job records')
    return
  }
  const page = await openPrintPage(suite.browser, suite.program.baseUrl, 'tag1')
  await importFile(page, 'rows.csv', 'text/csv', csv())
  await page.waitForFunction(() => document.getElementById('name').textContent === 'H0')
  await press(page, '测试一张')
  assert.deepEqual(await verdict(page), { type: 'success', title: '全部 1 张已打印，标签均已写入' })
  await page.click('.print-jobs__result .el-dialog__footer button:has-text("关闭")')
  await press(page, '打印')
  await page.waitForSelector('.print-check', { state: 'visible' })
  const flagged = await page.$$eval('.print-check__history li', (els) => els.map((e) => e.textContent.replace(/\s+/g, ' ').trim()))
  assert.equal(flagged.length, 1)
  assert.match(flagged[0], new RegExp(`^表格第 2 行：${rfids[0]}，`))
  await page.click('.print-check button:has-text("打印 2 张")')
  assert.deepEqual(await verdict(page), { type: 'success', title: '全部 2 张已打印，标签均已写入' })
  assert.deepEqual(page.errors, [])
  await page.close()
})
