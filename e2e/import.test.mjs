// Import and preview through the real print page: the served template workbook, a CSV with
// awkward headers, and a refused file that must leave the rows in place.
// Run: cd e2e && flock /tmp/korvane-ports.lock node --test import.test.mjs
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { TEMPLATE_HEADERS, importFile, importWorkbook, openPrintPage as openPage, press } from './lib/printPage.mjs'
import { programAndBrowser } from './lib/suite.mjs'

const TEMPLATE_SAMPLE = ['岚朔科技集团', 'B00000945400001369FFFFFF', 'SE-M21203400090', '低速离心机', 'KDC-1044', '总务办', '2013-03-02']

const suite = programAndBrowser({ workbook: true })

const openPrintPage = () => openPage(suite.browser, suite.program.baseUrl, 'tag2')

async function openPreview (page) {
  await press(page, '数据预览')
  const dialog = page.locator('.el-dialog', { hasText: '数据预览' })
  await dialog.locator('.el-table__body-wrapper tbody tr').first().waitFor()
  return dialog
}

async function tableOf (dialog) {
  const headings = await dialog.locator('.el-table__header-wrapper th:not(.gutter)')
    .evaluateAll((ths) => ths.map((th) => th.textContent.trim()))
  const rows = await dialog.locator('.el-table__body-wrapper tbody tr')
    .evaluateAll((trs) => trs.map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent.trim())))
  return { headings, rows }
}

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
    rows: [['1.5', 'B01', 'q,"r"', '', 'true'], ['', '', '', '', ''], ['1234', 'B03', '0.12', '', 'false']]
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

test('a long list opens at once and its last row is reached by scrolling the dialog', async () => {
  const page = await openPrintPage()
  const lines = ['医院名称,RFID']
  for (let i = 0; i < 3000; i++) lines.push(`医院${i},R${String(i).padStart(5, '0')}`)
  await importFile(page, 'long.csv', 'text/csv', Buffer.from('\ufeff' + lines.join('\n'), 'utf8'))
  const dialog = await openPreview(page)
  assert.deepEqual((await tableOf(dialog)).rows[0], ['医院0', 'R00000'])
  const lastDrawn = () => page.evaluate(() => {
    const trs = [...document.querySelectorAll('.el-dialog__wrapper')].find((w) => w.style.display !== 'none')
      .querySelectorAll('.el-table__body-wrapper tbody tr')
    return trs[trs.length - 1].querySelector('td').textContent.trim()
  })
  await page.evaluate(() => {
    const layer = [...document.querySelectorAll('.el-dialog__wrapper')].find((w) => w.style.display !== 'none')
    layer.scrollTop = layer.scrollHeight
  })
  for (let i = 0; i < 250 && await lastDrawn() !== '医院2999'; i++) await page.waitForTimeout(20)
  assert.equal(await lastDrawn(), '医院2999')
  const { rows } = await tableOf(dialog)
  assert.deepEqual(rows.map((r) => r[0]), rows.map((_, i) => `医院${3000 - rows.length + i}`), 'the drawn rows run in order')
  assert.deepEqual(page.errors, [])
  await page.close()
})
