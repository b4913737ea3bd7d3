// RFID codes as the sheet writes them, through the real print page and the ZPL print service in
// front of a raw TCP printer stand-in: each label's ^RFW data and its decoded QR code equal the
// cell's text, or the check before printing names the row and nothing of it is sent. A
// pass-through on port 888 hands every request to the service on a free port.
// Run: cd e2e && flock /tmp/korvane-ports.lock node --test codes-as-written-zpl.test.mjs
import { test, after, afterEach } from 'node:test'
import assert from 'node:assert/strict'
import { createRequire } from 'node:module'
import { mkdtempSync, rmSync } from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { ASSET_BASE_URL, TEMPLATE_HEADERS, importFile, openPrintPage, press } from './lib/printPage.mjs'
import { programAndBrowser } from './lib/suite.mjs'
import { SERVICE, startService, labelFormats, epcsOf, renderZpl, qrCodesIn } from './lib/labelServices.mjs'
import { startZplPrinter } from './lib/zplPrinter.mjs'
import { passThroughOn888 } from './lib/passThrough.mjs'

const XLSX = createRequire(new URL('../web/package.json', import.meta.url))('xlsx')
const XLSX_TYPE = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet'

const target = { port: 0 }
let passThrough = null
const stops = []
const suite = programAndBrowser()

afterEach(async () => {
  for (const stop of stops.splice(0)) await stop()
})
after(async () => {
  await passThrough?.close()
})

async function printerAndService () {
  const printer = await startZplPrinter('accept')
  const state = mkdtempSync(path.join(os.tmpdir(), 'codes-as-written-'))
  const service = await startService(SERVICE, ['--printer', printer.uri, '--timeout', '3'], { ...process.env, XDG_STATE_HOME: state })
  stops.push(() => service.stop(), () => printer.close(), () => rmSync(state, { recursive: true, force: true }))
  target.port = service.port
  if (!passThrough) passThrough = await passThroughOn888(() => target.port)
  return printer
}

// Codes as an asset register holds them, written into a CSV file as they are.
const CSV_CODES = ['1E03', '5E11', '1E15', '000000000000000000001234', '12345678901234567891', '1,234',
  'E2801160600002040A1B2C3D', 'E28011606000020400000000ABCDEF01', '00001234', '98765432109876543210']
const csvField = (text) => (/[",]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text)
const csv = (codes) => Buffer.from('\ufeff' + [TEMPLATE_HEADERS, ...codes.map((code, i) => [`H${i}`, code, 'a', 'b', 'c', 'd', 'x'])]
  .map((r) => r.map(csvField).join(',')).join('\r\n') + '\r\n', 'utf8')

// A workbook whose RFID cells are numbers, as Excel stores codes typed without the apostrophe.
function numberWorkbook (cells) {
  const rows = [TEMPLATE_HEADERS, ...cells.map((cell, i) => [`H${i}`, cell, 'a', 'b', 'c', 'd', 'x'])]
  const wb = XLSX.utils.book_new()
  XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet(rows), 'Sheet1')
  return Buffer.from(XLSX.write(wb, { type: 'buffer', bookType: 'xlsx' }))
}

const checkLines = (page) => page.$$eval('.print-check__invalid li', (els) => els.map((e) => e.textContent.replace(/\s+/g, ' ').trim()))

// Prints every row; the check before printing must come, naming exactly `named` (sheet row
// 2 + i for code i), with nothing sent yet. Returns the label formats the printer received.
async function printAll (page, printer, named, labels) {
  await press(page, '打印')
  await page.waitForSelector('.print-check', { state: 'visible', timeout: 30000 })
  assert.deepEqual(await checkLines(page), named)
  assert.deepEqual(labelFormats(printer.jobs().join('')), [], 'no label reaches the printer before the operator decides')
  await page.click(`.print-check button:has-text("打印 ${labels} 张")`)
  await page.waitForSelector('.print-jobs__result .el-alert', { state: 'visible', timeout: 60000 })
  const formats = labelFormats(printer.jobs().join('')).filter((f) => f.includes('^RFW'))
  assert.equal(formats.length, labels)
  return formats
}

// Each label carries its code in the tag and in the QR code.
async function assertLabels (formats, codes) {
  assert.deepEqual(formats.map((f) => epcsOf(f)), codes.map((code) => [code]))
  for (const [i, format] of formats.entries()) {
    assert.deepEqual(qrCodesIn(await renderZpl(format, 65, 35, 12)), [`${ASSET_BASE_URL}/sn/${codes[i]}`], `label ${i + 1}`)
  }
}

test('CSV codes reach the tag and the QR code as written; "1,234" is named before sending', { timeout: 180000 }, async () => {
  const printer = await printerAndService()
  const page = await openPrintPage(suite.browser, suite.program.baseUrl, 'tag1')
  await importFile(page, 'codes.csv', 'text/csv', csv(CSV_CODES))
  await page.waitForFunction(() => document.getElementById('name').textContent === 'H0')
  const sent = CSV_CODES.filter((code) => code !== '1,234')
  const formats = await printAll(page, printer, ['表格第 7 行：1,234，第 2 个字符是字符“,”'], sent.length)
  await assertLabels(formats, sent)
  assert.deepEqual(page.errors, [])
  await page.close()
})

test('number cells: whole digits shown give the code, scientific notation and lost digits name the row', { timeout: 180000 }, async () => {
  const printer = await printerAndService()
  const page = await openPrintPage(suite.browser, suite.program.baseUrl, 'tag1')
  const cells = [
    { t: 'n', v: 12345678 },
    { t: 'n', v: 5e11 },
    { t: 'n', v: 1234, z: '00000000' },
    { t: 'n', v: 1000, z: '0.00E+00' },
    { t: 'n', v: 123456789012, z: '0' },
    { t: 'n', v: Number('12345678901234567891'), z: '0' }
  ]
  await importFile(page, 'numbers.xlsx', XLSX_TYPE, numberWorkbook(cells))
  await page.waitForFunction(() => document.getElementById('name').textContent === 'H0')
  const hint = '；请把这一列设为“文本”格式后重新输入编码'
  const formats = await printAll(page, printer, [
    `表格第 3 行：5E+11，单元格存的是数字，Excel 以科学计数法显示，编码原文已无法得知${hint}`,
    `表格第 5 行：1.00E+03，单元格存的是数字，Excel 以科学计数法显示，编码原文已无法得知${hint}`,
    `表格第 7 行：12345678901234567000，单元格存的是 16 位以上的数字，Excel 只保留 15 位有效数字，其后各位已变成 0${hint}`
  ], 3)
  await assertLabels(formats, ['12345678', '00001234', '123456789012'])
  assert.deepEqual(page.errors, [])
  await page.close()
})

test('a test print of a row whose code cannot be its cell\'s text sends nothing', { timeout: 90000 }, async () => {
  const printer = await printerAndService()
  const page = await openPrintPage(suite.browser, suite.program.baseUrl, 'tag1')
  await importFile(page, 'numbers.xlsx', XLSX_TYPE, numberWorkbook([{ t: 'n', v: 5e11 }]))
  await page.waitForFunction(() => document.getElementById('name').textContent === 'H0')
  await press(page, '测试一张')
  await page.waitForSelector('.print-check', { state: 'visible', timeout: 30000 })
  assert.match((await checkLines(page))[0], /^表格第 2 行：5E\+11，单元格存的是数字/)
  assert.equal(await page.$eval('.print-check__nothing', (el) => el.textContent.trim()), '没有可以打印的行')
  await page.click('.print-check button:has-text("返回修改")')
  await page.waitForSelector('.print-check', { state: 'hidden', timeout: 30000 })
  assert.deepEqual(labelFormats(printer.jobs().join('')), [])
  await page.close()
})
