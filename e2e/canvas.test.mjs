// The label canvas as the operator sees it, against the real program (and the print stub on 888):
// every text whole inside its box, any row on the canvas with its own QR code where the printer
// draws it, the preview's whole texts and widening columns, and the keyboard's place.
// Run: cd e2e && flock /tmp/korvane-ports.lock node --test canvas.test.mjs
import { test, before, after, beforeEach } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { writeFileSync } from 'node:fs'
import { TEMPLATE_HEADERS, importFile, importWorkbook, openPrintPage, press } from './lib/printPage.mjs'
import { startPrintStub } from './lib/printStub.mjs'
import { programAndBrowser } from './lib/suite.mjs'
import { artifactPath } from './lib/artifacts.mjs'
import { pagePixels } from './lib/pagePixels.mjs'

const suite = programAndBrowser({ workbook: true })
// A pixel darker than this in any channel is ink; the canvas is white.
const INK_BELOW = 224
// Bytes a QR symbol holds in byte mode at level M, version by version (1 to 8).
const QR_BYTES_AT_M = [14, 26, 42, 62, 84, 106, 122, 152]
const modulesFor = (bytes) => 21 + 4 * QR_BYTES_AT_M.findIndex((most) => bytes <= most)

let stub
before(async () => { stub = await startPrintStub() })
after(async () => { await stub?.close() })
beforeEach(() => stub.reset())

// A UTF-8 CSV with the seven template columns; `rows` are lists of field texts.
const csv = (rows) => Buffer.from('\ufeff' + [TEMPLATE_HEADERS, ...rows].map((r) => r.join(',')).join('\r\n') + '\r\n', 'utf8')
const importCsv = (page, rows) => importFile(page, 'rows.csv', 'text/csv', csv(rows))

// Capitals, ideographs, descenders and brackets in every text.
const TALL_ROWS = [
  ['岚朔 (Qy) gj', 'B00000945400001369FFFFFF', 'SE-Mgjpqy(09)', '离心机 [A1]gy', 'KDC-(104)Qj', '总务办 {B}py', '2013-03-02'],
  ['第二 Hpy', 'E002', 'Jqg|y', '【详细】gq', 'ÇQ(j)', '(py)', 'Agy']
]

const pixelsOf = (page, box, dark = INK_BELOW) => pagePixels(page, box, dark)

// Element boxes relative to the canvas, as the page measures them for printing.
const boxesOf = (page) => page.evaluate(() => {
  const canvas = document.getElementById('tag').getBoundingClientRect()
  return Object.fromEntries([...document.getElementById('tag').children].map((node) => {
    const box = node.getBoundingClientRect()
    return [node.id, [box.left - canvas.left, box.top - canvas.top, box.width, box.height].map(Math.round)]
  }))
})

const LAYOUT_BOXES = {
  tag1: { name: [158, 40, 200, 26], text1: [158, 128, 200, 18], text2: [158, 148, 200, 18], img: [20, 40, 126, 126], text: [158, 80, 220, 19], img2: [310, 130, 65, 40] },
  tag2: { name: [160, 20, 200, 26], img: [20, 60, 125, 125], img2: [100, 20, 50, 30], text1: [160, 60, 220, 18], text2: [160, 86, 220, 18], text3: [160, 112, 220, 18], text4: [160, 138, 220, 18], text5: [160, 164, 220, 18] }
}

const textIds = (tag) => Object.keys(LAYOUT_BOXES[tag]).filter((id) => !id.startsWith('img'))

async function expectWholeTexts (page, tag, label) {
  await page.evaluate(() => document.fonts.ready)
  const style = await page.addStyleTag({ content: '#tag img { visibility: hidden }' })
  await page.locator('#tag').screenshot({ path: artifactPath(`canvas-${tag}-${label}.png`) })
  for (const id of textIds(tag)) {
    const box = await page.locator('#' + id).boundingBox()
    const { height, inkRows } = await pixelsOf(page, box)
    const text = await page.locator('#' + id).textContent()
    assert.ok(inkRows.length > 0, `${id} "${text}" shows ink`)
    assert.ok(inkRows[0] > 0 && inkRows.at(-1) < height - 1,
      `${label}: ${id} "${text}": ink on rows ${inkRows[0]}..${inkRows.at(-1)} of a ${height} px box touches its edge`)
  }
  await style.evaluate((node) => node.remove())
}

for (const tag of ['tag1', 'tag2']) {
  test(`${tag}: every text lies whole inside its box, capitals, ideographs, descenders and brackets too; the boxes are the layout's`, async () => {
    const page = await openPrintPage(suite.browser, suite.program.baseUrl, tag)
    await importWorkbook(page, suite.workbook)
    await page.waitForFunction(() => document.getElementById('name').textContent === '岚朔科技集团')
    await expectWholeTexts(page, tag, 'template-row')
    await importCsv(page, TALL_ROWS)
    await page.waitForFunction((name) => document.getElementById('name').textContent === name, TALL_ROWS[0][0])
    await expectWholeTexts(page, tag, 'tall-row-1')
    await page.locator('.detailed-tag__rows button', { hasText: '下一行' }).click()
    await page.waitForFunction((name) => document.getElementById('name').textContent === name, TALL_ROWS[1][0])
    await expectWholeTexts(page, tag, 'tall-row-2')
    assert.deepEqual(await boxesOf(page), LAYOUT_BOXES[tag])
    assert.deepEqual(page.errors, [])
    await page.close()
  })

  test(`${tag}: the canvas shows each row's QR code where the printer draws it, readable`, async () => {
    const page = await openPrintPage(suite.browser, suite.program.baseUrl, tag)
    // Codes of two lengths: versions 4 and 3 of the symbol for the built-in address.
    for (const [i, row] of TALL_ROWS.entries()) {
      // A test print is of the first row: each row leads its own import.
      await importCsv(page, [row, ...TALL_ROWS.filter((other) => other !== row)])
      await page.waitForFunction((name) => document.getElementById('name').textContent === name, row[0])
      stub.reset()
      await press(page, '测试一张')
      const [post] = await stub.waitForPosts(1)
      const entry = JSON.parse(JSON.parse(post.body.toString('utf8')).printparams).find((e) => e.PTK_DrawBar2D_QR).PTK_DrawBar2D_QR
      const [x, y, , version, , dots] = entry.split(',').map(Number)
      const data = entry.split(',').slice(9).join(',')
      assert.equal(version, 0)
      assert.ok(data.endsWith('/sn/' + row[1]), entry)
      const side = dots * modulesFor(Buffer.byteLength(data))
      const canvas = await page.locator('#tag').boundingBox()
      const file = artifactPath(`canvas-${tag}-qr-${i + 1}.png`)
      writeFileSync(file, await page.screenshot({ clip: canvas }))
      const qrBox = await page.locator('#img').boundingBox()
      const { bounds } = await pixelsOf(page, qrBox, 128)
      const at = (offset, edge) => offset + bounds[edge]
      const drawn = { left: at(qrBox.x - canvas.x, 'left'), top: at(qrBox.y - canvas.y, 'top'), right: at(qrBox.x - canvas.x, 'right'), bottom: at(qrBox.y - canvas.y, 'bottom') }
      const printed = { left: x / 2, top: y / 2, right: (x + side) / 2, bottom: (y + side) / 2 }
      for (const edge of ['left', 'top', 'right', 'bottom']) {
        assert.ok(Math.abs(drawn[edge] - printed[edge]) <= 2, `row ${i + 1}: the canvas's code ${JSON.stringify(drawn)} is not where the printer draws it ${JSON.stringify(printed)}`)
      }
      const read = execFileSync('zbarimg', ['--raw', '-q', '-Sdisable', '-Sqrcode.enable', file], { encoding: 'utf8' }).trim()
      assert.equal(read, data)
    }
    assert.deepEqual(page.errors, [])
    await page.close()
  })
}

test('rows named by the fit check and rows chosen in the preview open on the canvas', async () => {
  const page = await openPrintPage(suite.browser, suite.program.baseUrl, 'tag1')
  const long = '岚朔科技集团第一人民医院东院区住院部'
  await importCsv(page, [TALL_ROWS[0], ['第二', 'E002', 'a', 'b', 'c', 'd', 'e'], [long, 'E003', 'a', 'b', 'c', 'd', 'e']])
  await page.waitForFunction((name) => document.getElementById('name').textContent === name, TALL_ROWS[0][0])
  await press(page, '打印')
  const show = page.locator('.print-check .overflow-list__show')
  await show.first().waitFor()
  assert.match(await page.locator('.print-check .print-check__overflow li').first().textContent(), /^表格第 4 行「医院名称」/)
  await show.first().click()
  await page.waitForFunction((name) => document.getElementById('name').textContent === name, long)
  assert.equal(await page.locator('.detailed-tag__row-name').textContent(), '标签显示表格第 4 行（第 3 / 3 行数据）')
  assert.equal(stub.requests.filter((r) => r.method === 'POST').length, 0)

  await press(page, '数据预览')
  await page.locator('.data-tag .data-tag__show', { hasText: '3' }).click()
  await page.waitForFunction(() => document.getElementById('name').textContent === '第二')
  await page.locator('.data-tag .el-dialog').waitFor({ state: 'hidden' })
  assert.deepEqual(page.errors, [])
  await page.close()
})

test('the preview shows a cut text whole on hover and widens a column by its header edge; the RFID column keeps its width', async () => {
  const page = await openPrintPage(suite.browser, suite.program.baseUrl, 'tag2')
  const long = '岚朔科技集团第一人民医院东院区住院部设备科'
  await importCsv(page, [[long, 'B00000945400001369FFFFFF', 'a', 'b', 'c', 'd', '2013-03-02']])
  await page.waitForFunction(() => document.getElementById('name').textContent !== '医院名称')
  await press(page, '数据预览')
  // Column 0 is the row choice, 1 the sheet row.
  const cell = page.locator('.data-tag .el-table__body td').nth(2)
  await cell.waitFor()
  await cell.hover()
  const tip = page.locator('.el-tooltip__popper', { hasText: long })
  await tip.waitFor()
  // The tooltip covers the header above the cell until the pointer leaves.
  await page.mouse.move(5, 700)
  await tip.waitFor({ state: 'hidden' })
  const header = (n) => page.locator('.data-tag .el-table__header th').nth(n)
  const before = (await header(2).boundingBox()).width
  const rfid = (await header(3).boundingBox()).width
  const edge = await header(2).boundingBox()
  // Over the header, then onto its right edge, where the table offers to resize.
  await page.mouse.move(edge.x + edge.width / 2, edge.y + edge.height / 2)
  await page.mouse.move(edge.x + edge.width - 2, edge.y + edge.height / 2)
  await page.mouse.down()
  await page.mouse.move(edge.x + edge.width + 150, edge.y + edge.height / 2, { steps: 5 })
  await page.mouse.up()
  await page.waitForFunction((w) => document.querySelectorAll('.data-tag .el-table__header th')[2].getBoundingClientRect().width > w, before)
  const after = (await header(2).boundingBox()).width
  assert.ok(after >= before + 100, `the name column went from ${before} to ${after} px`)
  assert.equal((await header(3).boundingBox()).width, rfid)
  await page.locator('.data-tag').screenshot({ path: artifactPath('preview-widened.png') })
  assert.deepEqual(page.errors, [])
  await page.close()
})

test('every control the keyboard reaches shows a focus ring, which hover and disabled never show', async () => {
  const page = await openPrintPage(suite.browser, suite.program.baseUrl, 'tag2')
  await importCsv(page, TALL_ROWS)
  await page.waitForFunction((name) => document.getElementById('name').textContent === name, TALL_ROWS[0][0])
  const ring = () => page.evaluate(() => {
    const el = document.activeElement
    const style = getComputedStyle(el)
    const text = el === document.body ? 'BODY' : (el.textContent || el.getAttribute('aria-label') || el.tagName).trim()
    return { text, style: style.outlineStyle, width: style.outlineWidth }
  })
  const seen = []
  for (let i = 0; i < 12; i++) {
    await page.keyboard.press('Tab')
    await page.waitForTimeout(250) // the kit's buttons ease their outline in over 0.1 s
    const focused = await ring()
    if (focused.text === 'BODY') continue
    seen.push(focused.text)
    assert.deepEqual([focused.style, focused.width], ['solid', '2px'], `focus on "${focused.text}" shows no ring`)
  }
  for (const name of ['返回选择标签', '上传Excel表格数据', '数据预览', '测试一张', '打印', '下载模板', '下一行']) {
    assert.ok(seen.includes(name), `the keyboard reaches "${name}" (${seen.join(' | ')})`)
  }
  await page.locator('#tag').click()
  const hovered = page.locator('.detailed-tag__header button', { hasText: '下载模板' })
  await hovered.hover()
  assert.equal(await hovered.evaluate((el) => getComputedStyle(el).outlineStyle), 'none')
  const disabled = page.locator('.detailed-tag__rows button', { hasText: '上一行' })
  assert.equal(await disabled.evaluate((el) => el.disabled && getComputedStyle(el).outlineStyle), 'none')
  assert.deepEqual(page.errors, [])
  await page.close()
})
