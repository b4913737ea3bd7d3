// Import and preview through the real print page: the served template workbook, a CSV with
// awkward headers, and a refused file that must leave the rows in place.
// Run: cd e2e && flock /tmp/korvane-ports.lock node --test import.test.mjs
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { TEMPLATE_HEADERS, importFile, importWorkbook, openPrintPage as openPage, press } from './lib/printPage.mjs'
import { programAndBrowser } from './lib/suite.mjs'

const TEMPLATE_SAMPLE = ['岚朔科技集团', 'B00000945400001369FFFFFF', 'SE-M21203400090', '低速离心机', 'KDC-1044', '总务办', '2013-03-02']

// The workbook library of the front end, for writing odd workbooks.
const XLSX = createRequire(new URL('../web/package.json', import.meta.url))('xlsx')

const suite = programAndBrowser({ workbook: true })

const openPrintPage = () => openPage(suite.browser, suite.program.baseUrl, 'tag2')

async function openPreview (page) {
  await press(page, '数据预览')
  const dialog = page.locator('.el-dialog', { hasText: '数据预览' })
  await dialog.locator('.el-table__body-wrapper tbody tr').first().waitFor()
  return dialog
}

// Headings and cells of the drawn rows, after the first column: the sheet's row numbers.
// The sheet's own columns: after the choice box and the sheet's row number.
async function tableOf (dialog) {
  const headings = await dialog.locator('.el-table__header-wrapper th:not(.gutter)')
    .evaluateAll((ths) => ths.slice(2).map((th) => th.textContent.trim()))
  const rows = await dialog.locator('.el-table__body-wrapper tbody tr')
    .evaluateAll((trs) => trs.map((tr) => [...tr.querySelectorAll('td')].slice(2).map((td) => td.textContent.trim())))
  return { headings, rows }
}

const rowNumbers = (dialog) => dialog.locator('.el-table__body-wrapper tbody tr td:nth-child(2)')
  .evaluateAll((tds) => tds.map((td) => Number(td.textContent)))

test('the template workbook shows its headings and sample row in the preview', async () => {
  const page = await openPrintPage()
  await importWorkbook(page, suite.workbook)
  const dialog = await openPreview(page)
  assert.equal(await dialog.locator('.el-dialog__title').textContent(), '数据预览')
  assert.deepEqual(await tableOf(dialog), { headings: TEMPLATE_HEADERS, rows: [TEMPLATE_SAMPLE] })
  await page.keyboard.press('Escape')
  await dialog.waitFor({ state: 'hidden' })
  assert.deepEqual(page.errors, [])
  await page.close()
})

test('CSV values and headers with "@:", "." and "[" reach the preview', async () => {
  const page = await openPrintPage()
  const text = '\ufeffa.b,RFID,c[0],x@:y,flag\r\n1.50,B01,"q,""r""",,TRUE\r\n\r\n"$1,234",B03,12%,=1,FALSE\r\n'
  await importFile(page, 'rows.csv', 'text/csv', Buffer.from(text, 'utf8'))
  const dialog = await openPreview(page)
  assert.deepEqual(await tableOf(dialog), {
    headings: ['a.b', 'RFID', 'c[0]', 'x', 'flag'],
    // Fields that look like numbers reach the preview as written.
    rows: [['1.50', 'B01', 'q,"r"', '', 'true'], ['', '', '', '', ''], ['$1,234', 'B03', '12%', '', 'false']]
  })
  assert.deepEqual(page.errors, [])
  await page.close()
})

test('a refused file leaves the rows of the previous import', async () => {
  const page = await openPrintPage()
  await importWorkbook(page, suite.workbook)
  await openPreview(page)
  await page.keyboard.press('Escape')
  const png = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0])
  await importFile(page, 'picture.png', 'image/png', png)
  for (let i = 0; i < 250 && page.errors.length === 0; i++) await page.waitForTimeout(20)
  assert.equal(page.errors.length, 1, 'the refusal is reported once on the console')
  const dialog = await openPreview(page)
  assert.deepEqual((await tableOf(dialog)).rows, [TEMPLATE_SAMPLE])
  await page.close()
})

test('a sheet thousands of columns wide previews its first columns and says so', async () => {
  const page = await openPrintPage()
  const width = 16384
  const heading = ['医院名称', 'RFID', ...Array.from({ length: width - 2 }, (_, i) => `c${i}`)]
  const row = ['医院0', 'R00000', ...Array.from({ length: width - 2 }, (_, i) => String(i))]
  await importFile(page, 'wide.csv', 'text/csv', Buffer.from('\ufeff' + heading.join(',') + '\n' + row.join(',') + '\n', 'utf8'))
  await press(page, '数据预览')
  const dialog = page.locator('.el-dialog', { hasText: '数据预览' })
  await dialog.locator('.el-table__body-wrapper tbody tr').first().waitFor({ timeout: 10000 })
  const { headings, rows } = await tableOf(dialog)
  assert.deepEqual(headings, heading.slice(0, 40))
  assert.deepEqual(rows, [row.slice(0, 40)])
  assert.equal(await dialog.locator('.data-tag__columns-note').textContent(), '表格共有 16,384 列，预览只显示前 40 列')
  assert.deepEqual(page.errors, [])
  await page.close()
})

test('a long list opens at once and its last row is reached by scrolling the dialog', async () => {
  const page = await openPrintPage()
  // The window's size: at least 15 rows are in view, each on one line.
  await page.setViewportSize({ width: 1024, height: 768 })
  const lines = ['医院名称,RFID']
  for (let i = 0; i < 3000; i++) lines.push(`医院${i},B00000945400001369F${String(i).padStart(5, '0')}`)
  await importFile(page, 'long.csv', 'text/csv', Buffer.from('\ufeff' + lines.join('\n'), 'utf8'))
  const dialog = await openPreview(page)
  assert.deepEqual((await tableOf(dialog)).rows[0], ['医院0', 'B00000945400001369F00000'])
  assert.equal(await dialog.locator('.data-tag__count').textContent(), '共 3,000 行数据')
  const inView = await dialog.locator('.el-table__body-wrapper tbody tr').evaluateAll((trs) => trs.filter((tr) => {
    const box = tr.getBoundingClientRect()
    return box.top >= 0 && box.bottom <= window.innerHeight
  }).map((tr) => tr.getBoundingClientRect().height))
  assert.ok(inView.length >= 15, `${inView.length} rows in view`)
  const rfidLines = await dialog.locator('td.data-tag__rfid .cell').first().evaluate((cell) =>
    [cell.scrollWidth <= cell.clientWidth, Math.round(cell.getBoundingClientRect().height / parseFloat(getComputedStyle(cell).lineHeight))])
  assert.deepEqual(rfidLines, [true, 1], 'the RFID code whole on one line')
  const lastDrawn = () => page.evaluate(() => {
    const trs = [...document.querySelectorAll('.el-dialog__wrapper')].find((w) => w.style.display !== 'none')
      .querySelectorAll('.el-table__body-wrapper tbody tr')
    return trs[trs.length - 1].querySelector('td:nth-child(3)').textContent.trim()
  })
  await page.evaluate(() => {
    const layer = [...document.querySelectorAll('.el-dialog__wrapper')].find((w) => w.style.display !== 'none')
    layer.scrollTop = layer.scrollHeight
  })
  for (let i = 0; i < 250 && await lastDrawn() !== '医院2999'; i++) await page.waitForTimeout(20)
  assert.equal(await lastDrawn(), '医院2999')
  const { rows } = await tableOf(dialog)
  assert.deepEqual(rows.map((r) => r[0]), rows.map((_, i) => `医院${3000 - rows.length + i}`), 'the drawn rows run in order')
  assert.deepEqual(await rowNumbers(dialog), rows.map((_, i) => 3001 - rows.length + i + 1), 'numbered as in the sheet')
  assert.deepEqual(page.errors, [])
  await page.close()
})

// Messages shown, as [type, text], oldest first.
const shownMessages = (page) => page.$$eval('.el-message', (els) => els.map((el) => [
  [...el.classList].find((c) => /^el-message--/.test(c)).slice('el-message--'.length),
  el.querySelector('.el-message__content').textContent
]))

async function waitForMessage (page, count) {
  await page.waitForFunction((n) => document.querySelectorAll('.el-message').length >= n, count, { timeout: 20000 })
  return (await shownMessages(page))[count - 1]
}

// Reproducible noise: a linear congruential generator.
function noise (length) {
  const bytes = Buffer.alloc(length)
  let x = 1
  for (let i = 0; i < length; i++) {
    x = (x * 1103515245 + 12345) >>> 0
    bytes[i] = x >>> 24
  }
  return bytes
}

// The template workbook with its recorded range widened to `ref`, the three rows kept.
function widenedRange (workbook, ref) {
  const zip = XLSX.CFB.read(workbook, { type: 'buffer' })
  const entry = zip.FileIndex[zip.FullPaths.findIndex((p) => p.endsWith('/xl/worksheets/sheet1.xml'))]
  const xml = Buffer.from(entry.content).toString('utf8').replace(/<dimension ref="[^"]*"/, `<dimension ref="${ref}"`)
  assert.ok(xml.includes(ref))
  entry.content = Buffer.from(xml, 'utf8')
  entry.size = entry.content.length
  return Buffer.from(XLSX.CFB.write(zip, { fileType: 'zip', type: 'buffer' }))
}

test('every import says what happened; refused and empty files keep the rows', async () => {
  const page = await openPrintPage()
  await importWorkbook(page, suite.workbook)
  assert.deepEqual(await waitForMessage(page, 1), ['success', '已从“打印模板.xlsx”导入 1 行数据'])
  const cases = [
    ['random bytes named .xlsx', 'noise.xlsx', noise(4096), 'error', /^无法导入“noise\.xlsx”：文件不是文本也不是表格（含有控制字符等二进制数据）。原有数据未改变$/],
    ['an empty file', 'empty.csv', Buffer.alloc(0), 'warning', /^“empty\.csv”是空文件（0 字节），原有数据未改变$/],
    ['a damaged workbook', 'cut.xlsx', suite.workbook.subarray(0, 2000), 'error', /^无法导入“cut\.xlsx”：文件已损坏/]
  ]
  let shown = 1
  for (const [name, file, bytes, type, text] of cases) {
    await importFile(page, file, 'application/octet-stream', bytes)
    const [kind, message] = await waitForMessage(page, ++shown)
    assert.equal(kind, type, name)
    assert.match(message, text, name)
  }
  const dialog = await openPreview(page)
  assert.deepEqual((await tableOf(dialog)).rows, [TEMPLATE_SAMPLE], 'the rows of the first import stay')
  await page.close()
})

test('a CSV saved by Chinese Excel (GBK) and one in UTF-8 without a mark keep their Chinese', async () => {
  const gbk = readFileSync(new URL('../web/src/utils/sheet/__tests__/fixtures/template-gbk.csv', import.meta.url))
  const utf8 = Buffer.from(TEMPLATE_HEADERS.join(',') + '\n' + TEMPLATE_SAMPLE.join(',') + '\n', 'utf8')
  for (const bytes of [gbk, utf8]) {
    const page = await openPrintPage()
    await importFile(page, 'rows.csv', 'text/csv', bytes)
    await page.waitForFunction(() => document.getElementById('text1').textContent === '出厂编号：SE-M21203400090')
    const dialog = await openPreview(page)
    const { headings, rows } = await tableOf(dialog)
    assert.deepEqual(headings, TEMPLATE_HEADERS)
    assert.deepEqual(rows[0].slice(0, 6), TEMPLATE_SAMPLE.slice(0, 6))
    await page.close()
  }
})

test('a few-KB workbook recording A1:XFD1048576 reads its rows only, and the page lives on', async () => {
  const page = await openPrintPage()
  for (const ref of ['A1:XFD1048576', 'A1:G1048576']) {
    await importWorkbook(page, widenedRange(suite.workbook, ref))
    await page.waitForSelector('.el-message--success', { timeout: 20000 })
    assert.deepEqual(await shownMessages(page), [['success', '已从“打印模板.xlsx”导入 1 行数据']], ref)
    await page.evaluate(() => document.querySelectorAll('.el-message').forEach((m) => m.remove()))
  }
  const dialog = await openPreview(page)
  assert.deepEqual(await tableOf(dialog), { headings: TEMPLATE_HEADERS, rows: [TEMPLATE_SAMPLE] })
  assert.deepEqual(page.errors, [])
  await page.close()
})

test('a long import shows how far it got while the page keeps drawing', async () => {
  const page = await openPrintPage()
  const lines = ['医院名称,RFID']
  for (let i = 0; i < 200000; i++) lines.push(`医院${i},R${i}`)
  await importFile(page, 'big.csv', 'text/csv', Buffer.from(lines.join('\n'), 'utf8'))
  const indicator = await page.waitForSelector('.el-loading-text', { timeout: 20000 })
  assert.match(await indicator.textContent(), /^正在读取“big\.csv”/)
  // A frame is drawn while the file is read: the page is not blocked.
  const frameMs = await page.evaluate(() => new Promise((resolve) => {
    const at = performance.now()
    requestAnimationFrame(() => resolve(performance.now() - at))
  }))
  assert.ok(frameMs < 1000, `a frame came after ${frameMs} ms`)
  assert.deepEqual(await waitForMessage(page, 1), ['success', '已从“big.csv”导入 200,000 行数据'])
  await page.waitForSelector('.el-loading-mask', { state: 'hidden' })
  assert.deepEqual(page.errors, [])
  await page.close()
})

// The workbook library never returns from this file's damaged stream; its zip directory
// contradicts its local headers, so the pre-check refuses it before anything is inflated. (The
// reading deadline behind that check is tested in readSheetRowsAsync.test.js.)
test('a workbook the reader would never finish is refused before it is read; the rows stay', async () => {
  const page = await openPrintPage()
  const stuck = readFileSync(new URL('../web/src/utils/sheet/__tests__/fixtures/regressions/inflate-never-ends.xlsx', import.meta.url))
  // The next message not yet read, as [type, text]; earlier ones may still be showing or closing.
  const nextMessage = async () => {
    const handle = await page.waitForSelector('.el-message:not([data-read])', { timeout: 20000 })
    return handle.evaluate((el) => {
      el.dataset.read = ''
      return [[...el.classList].find((c) => /^el-message--/.test(c)).slice('el-message--'.length),
        el.querySelector('.el-message__content').textContent]
    })
  }
  await importWorkbook(page, suite.workbook)
  assert.deepEqual(await nextMessage(), ['success', '已从“打印模板.xlsx”导入 1 行数据'])
  await importFile(page, 'stuck.xlsx', 'application/octet-stream', stuck)
  const [kind, message] = await nextMessage()
  assert.equal(kind, 'error')
  assert.match(message, /^无法导入“stuck\.xlsx”：工作簿的压缩目录前后不一致，文件已损坏或被改动过/)
  const dialog = await openPreview(page)
  assert.deepEqual((await tableOf(dialog)).rows, [TEMPLATE_SAMPLE], 'the rows of the first import stay')
  await page.keyboard.press('Escape')
  await dialog.waitFor({ state: 'hidden' })
  await importWorkbook(page, suite.workbook)
  assert.deepEqual(await nextMessage(), ['success', '已从“打印模板.xlsx”导入 1 行数据'])
  await page.close()
})
