// The print page against the real program and a recording print service stub.
// Run: cd e2e && flock /tmp/korvane-ports.lock node --test print.test.mjs
import { test, before, after, beforeEach } from 'node:test'
import assert from 'node:assert/strict'
import { newPage } from './lib/browser.mjs'
import { ASSET_BASE_URL, TEMPLATE_HEADERS, headerButton, importFile, importWorkbook as importWorkbookInto, openPrintPage as openPage, press } from './lib/printPage.mjs'
import { startPrintStub } from './lib/printStub.mjs'
import { programAndBrowser } from './lib/suite.mjs'
import { workedExample } from '../web/src/utils/__fixtures__/workedExample.js'

const PRINT_PATH = '/postek/print'
const ERROR_MESSAGE = '打印服务未能接收打印任务，请确认打印服务已启动后重新打印'

const suite = programAndBrowser({ workbook: true })
let stub

before(async () => {
  stub = await startPrintStub()
})

after(async () => {
  await stub?.close()
})

beforeEach(() => {
  stub.mode = 'ok'
  stub.reset()
})

// Opens the chooser, picks a layout and waits for the print page's canvas to be built.
const openPrintPage = (tagName) => openPage(suite.browser, suite.program.baseUrl, tagName)
const importWorkbook = (page) => importWorkbookInto(page, suite.workbook)

// A UTF-8 CSV with the seven template columns; `rows` are lists of field texts.
function csv (rows) {
  return Buffer.from('\ufeff' + [TEMPLATE_HEADERS, ...rows].map((r) => r.join(',')).join('\r\n') + '\r\n', 'utf8')
}
const importCsv = (page, rows) => importFile(page, 'rows.csv', 'text/csv', csv(rows))

const bodyOf = (request) => request.body.toString('utf8')
const entriesOf = (request) => JSON.parse(JSON.parse(bodyOf(request)).printparams)
const messages = (page, kind) => page.$$eval(`.el-message--${kind} .el-message__content`, (els) => els.map((e) => e.textContent))

const workedExampleBody = () => JSON.stringify({
  reqParam: '1',
  printparams: JSON.stringify(workedExample({ base: ASSET_BASE_URL, logo: suite.program.baseUrl + '/img/rfid.png' }))
})

test('tag1 test print of the template workbook sends the worked example, byte for byte', async () => {
  const page = await openPrintPage('tag1')
  await importWorkbook(page)
  await page.waitForFunction(() => document.getElementById('text').textContent === 'B00000945400001369FFFFFF')
  await press(page, '测试一张')
  const [post] = await stub.waitForPosts(1)
  assert.equal(post.path, PRINT_PATH)
  assert.equal(bodyOf(post), workedExampleBody())
  assert.ok(post.body.includes(Buffer.from('微软雅黑', 'utf8')), 'Chinese as UTF-8')
  assert.equal(post.headers['content-type'], 'application/json;charset=utf-8')
  assert.equal(post.headers.accept, 'application/json, text/plain, */*')
  assert.equal(post.headers.origin, suite.program.baseUrl)
  for (const h of ['cookie', 'authorization', 'x-xsrf-token', 'x-requested-with']) assert.equal(post.headers[h], undefined, h)
  const preflight = stub.requests.find((r) => r.method === 'OPTIONS')
  assert.ok(preflight, 'a cross-origin preflight came first')
  assert.equal(preflight.path, PRINT_PATH)
  assert.match(preflight.headers['access-control-request-headers'], /content-type/)
  assert.deepEqual(page.errors, [])
  await page.close()
})

test('tag2 with three rows: "打印" sends 42 entries, one label per row in order', async () => {
  const page = await openPrintPage('tag2')
  await importCsv(page, [
    ['H1', 'E001', 'a1', 'b1', 'c1', 'd1', 'x'],
    ['H2', 'E002', 'a2', 'b2', 'c2', 'd2', 'x'],
    ['H3', 'E003', 'a3', 'b3', 'c3', 'd3', 'x']
  ])
  await page.waitForFunction(() => document.getElementById('name').textContent === 'H1')
  await press(page, '打印')
  const [post] = await stub.waitForPosts(1)
  const entries = entriesOf(post)
  assert.equal(entries.length, 42)
  assert.deepEqual(entries.filter((e) => e.PTK_RWRFIDLabel).map((e) => e.PTK_RWRFIDLabel),
    ['1,0,0,4,1,E001', '1,0,0,4,1,E002', '1,0,0,4,1,E003'])
  assert.equal(entries[8].PTK_DrawBar2D_QR, `40,120,0,0,0,8,0,1,8,${ASSET_BASE_URL}/sn/E001`)
  assert.equal(entries[9].PTK_AnyGraphicsPrint, `200,40,picture,${suite.program.baseUrl}/img/rfid.png,0,100,60,0`)
  assert.equal(entries[10].PTK_DrawText_TrueType, '320,120,36,0,微软雅黑,1,800,0,0,0,出厂编号：a1')
  assert.deepEqual(page.errors, [])
  await page.close()
})

test('a selected element is unmarked before measuring and stays unmarked', async () => {
  const page = await openPrintPage('tag1')
  await importWorkbook(page)
  await page.waitForFunction(() => document.getElementById('name').textContent === '岚朔科技集团')
  await page.click('#tag #text1')
  await page.click('#tag #name')
  const marks = await page.evaluate(() => ['name', 'text1'].map((id) => {
    const s = getComputedStyle(document.getElementById(id))
    return [s.borderTopStyle, s.borderTopWidth, s.borderTopColor]
  }))
  assert.deepEqual(marks, [['outset', '2px', 'rgb(0, 128, 0)'], ['none', '0px', 'rgb(0, 0, 0)']])
  await press(page, '测试一张')
  const [post] = await stub.waitForPosts(1)
  assert.equal(bodyOf(post), workedExampleBody())
  assert.equal(await page.evaluate(() => document.getElementById('name').style.border), '')
  assert.deepEqual(page.errors, [])
  await page.close()
})

test('canvas and print after an import of 0, "null", true and a date', async () => {
  const page = await openPrintPage('tag2')
  await importCsv(page, [['H', 'E009', '0', 'null', 'TRUE', '', '2013-03-02']])
  await page.waitForFunction(() => document.getElementById('name').textContent === 'H')
  const texts = await page.evaluate(() => ['text1', 'text2', 'text3', 'text4', 'text5']
    .map((id) => document.getElementById(id).textContent))
  assert.deepEqual(texts, ['出厂编号：0', '资产名称：', '规格型号：true', '归属科室：', '启用日期：2013-03-02'])
  await press(page, '测试一张')
  const [post] = await stub.waitForPosts(1)
  const printed = entriesOf(post).filter((e) => e.PTK_DrawText_TrueType).map((e) => e.PTK_DrawText_TrueType.split(',').slice(10).join(','))
  assert.deepEqual(printed, ['H', '出厂编号：0', '资产名称：', '规格型号：true', '归属科室：', '启用日期：2013-03-02'])
  await page.close()
})

// How the page takes each answer of the print service; the next print must be complete either way.
// A time-out is told apart from a refusal: the service may still be printing.
const NO_ANSWER_MESSAGE = '打印服务尚未答复，可能仍在打印这次的标签。请先查看打印机打出了哪些标签，再决定是否重新打印，以免同一标签打印两次'
// Only a 2xx answer means the service took the job: any other status is a refusal, told with the
// service's own message when its answer has one.
const failureCases = [
  { name: '404 is reported as a refusal', mode: '404', ends: 'requestfinished', message: '打印服务拒收了这次的打印任务（HTTP 404），未打印。打印服务上没有这个打印地址：请确认本机 888 端口上运行的是打印服务' },
  { name: '500 is reported with the service\'s message', mode: '500', ends: 'requestfinished', message: '打印服务拒收了这次的打印任务（HTTP 500：打印机未连接），未打印。请按打印服务的提示处理后重新打印' },
  { name: '503 is reported', mode: '503', ends: 'requestfinished', message: '打印服务拒收了这次的打印任务（HTTP 503），未打印。请稍后重新打印' },
  { name: 'no answer within 10 s is reported', mode: 'hang', ends: 'requestfailed', message: NO_ANSWER_MESSAGE },
  { name: 'no print service is reported', mode: 'down', ends: 'requestfailed', message: ERROR_MESSAGE }
]

for (const c of failureCases) {
  test(`print service: ${c.name}`, { timeout: 30000 }, async () => {
    const page = await openPrintPage('tag1')
    await importWorkbook(page)
    await page.waitForFunction(() => document.getElementById('text').textContent !== 'Excel第2列数据')
    if (c.mode === 'down') await stub.close()
    else stub.mode = c.mode
    try {
      const settled = page.waitForEvent(c.ends, {
        predicate: (r) => r.url().endsWith(PRINT_PATH) && r.method() === 'POST',
        timeout: 15000
      })
      const started = Date.now()
      await press(page, '测试一张')
      await settled
      if (c.mode === 'hang') assert.ok(Date.now() - started >= 9500, 'given up at the time-out, not earlier')
      if (c.message) {
        await page.waitForSelector('.el-message--error', { timeout: 2000 })
        assert.deepEqual(await messages(page, 'error'), [c.message])
        // The operator can print again at once: the message lets clicks through while it slides
        // in, and once in place it leaves the header bar free.
        assert.equal(await page.evaluate(() => {
          const button = [...document.querySelectorAll('.detailed-tag__header button')].find((b) => b.textContent.trim() === '测试一张')
          const box = button.getBoundingClientRect()
          return button.contains(document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2))
        }), true, 'a click on "测试一张" reaches the button')
        await page.waitForFunction(() => {
          const message = document.querySelector('.el-message--error')
          return message.getAnimations().length === 0 &&
            message.getBoundingClientRect().top >= document.querySelector('.detailed-tag__header').getBoundingClientRect().bottom
        }, null, { timeout: 2000 }).catch(() => assert.fail('the error message covers the header bar'))
      } else {
        await page.waitForTimeout(300)
        assert.deepEqual(await messages(page, 'error'), [])
      }
    } finally {
      if (c.mode === 'down') stub = await startPrintStub()
    }
    assert.equal(await headerButton(page, '打印').isDisabled(), false, 'rows kept')
    stub.mode = 'ok'
    stub.reset()
    await press(page, '测试一张')
    const [post] = await stub.waitForPosts(1)
    assert.equal(bodyOf(post), workedExampleBody(), 'the next print is complete and carries nothing of the last')
    await page.close()
  })
}

test('rows without an RFID code are left out with a message', async () => {
  const page = await openPrintPage('tag1')
  await importCsv(page, [
    ['H1', 'E001', '', '', '', '', ''],
    ['H2', '', '', '', '', '', ''],
    ['H3', 'E003', '', '', '', '', ''],
    ['H4', '', '', '', '', '', '']
  ])
  await page.waitForFunction(() => document.getElementById('name').textContent === 'H1')
  await press(page, '打印')
  const [post] = await stub.waitForPosts(1)
  const entries = entriesOf(post)
  assert.equal(entries.length, 6 + 2 * (6 + 4))
  assert.deepEqual(entries.filter((e) => e.PTK_RWRFIDLabel).map((e) => e.PTK_RWRFIDLabel), ['1,0,0,4,1,E001', '1,0,0,4,1,E003'])
  await page.waitForSelector('.el-message--warning')
  assert.deepEqual(await messages(page, 'warning'), ['已跳过 2 行没有 RFID 编码的数据（表格第 3、5 行）'])
  await page.close()
})

// What the page sent the print service besides asking about its printer (GET /postek/printer:
// its resolution when the page opens, which characters it lacks before a print).
const jobRequests = () => stub.requests.filter((r) => !(r.method === 'GET' && r.path.split('?')[0] === '/postek/printer')).map((r) => `${r.method} ${r.path}`)

test('nothing is sent when no row has a code, or a test print\'s first row has none', async () => {
  const page = await openPrintPage('tag1')
  await importCsv(page, [['H1', '', '', '', '', '', ''], ['H2', 'E002', '', '', '', '', '']])
  await page.waitForFunction(() => document.getElementById('name').textContent === 'H1')
  await press(page, '测试一张')
  await page.waitForSelector('.el-message--warning')
  assert.deepEqual(await messages(page, 'warning'), ['第一行数据（表格第 2 行）没有 RFID 编码，未发送测试打印'])
  await page.evaluate(() => document.querySelectorAll('.el-message').forEach((m) => m.remove()))
  await importCsv(page, [['H1', '', '', '', '', '', ''], ['H5', '', '', '', '', '', '']])
  await page.waitForFunction(() => document.getElementById('name').textContent === 'H1')
  await press(page, '打印')
  await page.waitForSelector('.el-message--warning')
  assert.deepEqual(await messages(page, 'warning'), ['所有数据行都没有 RFID 编码（表格第 2、3 行），未发送打印任务'])
  await page.waitForTimeout(500)
  assert.deepEqual(jobRequests(), [], 'nothing sent, not even a preflight')
  await page.close()
})

test('the print page without a chosen layout: empty canvas, notice back to the chooser', async () => {
  const page = await newPage(suite.browser)
  await page.goto(suite.program.baseUrl + '/print.html#/DetailedTag')
  await page.waitForSelector('.detailed-tag__notice')
  assert.equal(await page.locator('#tag').evaluate((el) => el.childElementCount), 0)
  await importWorkbook(page)
  await page.waitForTimeout(300)
  for (const text of ['数据预览', '测试一张', '打印']) {
    assert.equal(await page.locator('.detailed-tag__header button', { hasText: text }).first().isDisabled(), true, text)
  }
  assert.equal(await page.locator('.detailed-tag__header button', { hasText: '下载模板' }).isDisabled(), false)
  await page.click('.detailed-tag__notice a')
  await page.waitForSelector('.entry[data-tag="tag1"]')
  assert.match(page.url(), /#\/$/)
  assert.deepEqual(jobRequests(), [])
  await page.close()
})

test('canvas geometry and the template download', async () => {
  const page = await openPrintPage('tag1')
  const geometry = await page.evaluate(() => {
    const tag = document.getElementById('tag')
    const r = tag.getBoundingClientRect()
    const s = getComputedStyle(tag)
    const header = document.querySelector('.detailed-tag__header').getBoundingClientRect()
    return { w: r.width, h: r.height, cx: r.left + r.width / 2, radius: s.borderTopLeftRadius, bg: s.backgroundColor, header: header.height }
  })
  assert.deepEqual(geometry, { w: 390, h: 210, cx: 512, radius: '15px', bg: 'rgb(255, 255, 255)', header: 50 })
  await page.evaluate(() => { window.opened = []; window.open = (url) => { window.opened.push(url); return null } })
  await press(page, '下载模板')
  const opened = await page.evaluate(() => window.opened)
  assert.deepEqual(opened.map(decodeURIComponent), [suite.program.baseUrl + '/excel/打印模板.xlsx'])
  await page.close()
})

// Rows of the template's columns, each with its own RFID code.
const manyRows = (n) => Array.from({ length: n }, (_, i) => ['H', `E${String(i).padStart(7, '0')}`, 'a', 'b', 'c', 'd', 'x'])

test('a job the service refuses as too large (413) is reported as too large, and the rows stay', async () => {
  const page = await openPrintPage('tag2')
  await importCsv(page, manyRows(3))
  await page.waitForFunction(() => document.getElementById('name').textContent === 'H')
  stub.mode = '413'
  await press(page, '打印')
  await stub.waitForPosts(1)
  await page.waitForSelector('.el-message--error')
  const [text] = await messages(page, 'error')
  assert.match(text, /^打印服务拒收了这次的 3 张标签：任务过大（0\.0 MB，HTTP 413），未打印。/)
  assert.equal(await headerButton(page, '打印').isDisabled(), false, 'rows kept')
  await page.close()
})

test('more labels than one job may hold are refused with the limit named; nothing is sent', async () => {
  const page = await openPrintPage('tag1')
  await importCsv(page, manyRows(10001))
  await page.waitForFunction(() => document.getElementById('name').textContent === 'H')
  await press(page, '打印')
  await page.waitForSelector('.el-message--warning')
  assert.deepEqual(await messages(page, 'warning'),
    ['一次最多打印 10,000 张标签，这次有 10,001 张，未发送打印任务。请把表格拆分成每份不超过 10,000 行，分批导入打印'])
  await press(page, '测试一张')
  const [post] = await stub.waitForPosts(1)
  assert.equal(entriesOf(post).length, 16, 'a test print still goes out')
  assert.equal(stub.posts().length, 1)
  assert.deepEqual(page.errors, [])
  await page.close()
})

test('10,000 labels go out as one job, with the progress shown while it is built', async () => {
  const page = await openPrintPage('tag1')
  await importCsv(page, manyRows(10000))
  await page.waitForFunction(() => document.getElementById('name').textContent === 'H')
  // Slow the page down so that building takes long enough for the indicator on any machine.
  const cdp = await page.context().newCDPSession(page)
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 6 })
  await press(page, '打印')
  const shown = await page.waitForSelector('.el-loading-text', { timeout: 10000 })
  // Built, sent, or waiting for the service's answer: the indicator stays until the answer.
  assert.match(await shown.textContent(), /^(正在(生成|发送)打印任务：|已发送 10,000 张标签，正在等待打印服务应答)/)
  // Seen: the rest of the job runs at the machine's own speed (slowed down on a busy machine it
  // would outlast the waits below).
  await cdp.send('Emulation.setCPUThrottlingRate', { rate: 1 })
  // The word of success lasts 3 s: looked for while the 9 MB job is read here, not after.
  const said = page.waitForSelector('.el-message--success >> text=已发送 10,000 张标签到打印服务', { timeout: 60000 })
  const [post] = await stub.waitForPosts(1, 60000)
  await said
  await page.waitForSelector('.el-loading-mask', { state: 'hidden', timeout: 10000 })
  const entries = entriesOf(post)
  assert.equal(entries.length, 6 + 10000 * (6 + 4))
  assert.equal(entries.filter((e) => e.PTK_RWRFIDLabel).at(-1).PTK_RWRFIDLabel, '1,0,0,4,1,E0009999')
  assert.deepEqual(page.errors, [])
  await page.close()
})

test('a text too wide for the printed label is listed first; printed only on "仍然打印"', async () => {
  const page = await openPrintPage('tag1')
  const long = '岚朔科技集团第一人民医院东院区'
  await importCsv(page, [['岚朔', 'E001', '', '', '', '', ''], [long, 'E002', '', '', '', '', '']])
  await page.waitForFunction(() => document.getElementById('name').textContent === '岚朔')
  for (const [answer, posts] of [['返回修改', 0], ['仍然打印', 1]]) {
    await press(page, '打印')
    const box = page.locator('.print-check')
    await box.waitFor()
    // The line also says what of it the label loses: its last characters, past the label's edge.
    assert.deepEqual(await box.locator('.print-check__overflow li .overflow-line').allTextContents(), [`表格第 3 行「医院名称」：${long}（超出标签，后 3 个字印不出来）`])
    await box.locator('button', { hasText: answer }).click()
    await box.waitFor({ state: 'hidden' })
    if (posts) await stub.waitForPosts(posts)
    else await page.waitForTimeout(300)
    assert.equal(stub.posts().length, posts)
  }
  // The import's own word may still be shown beside it.
  await page.waitForSelector('.el-message--success >> text=已发送 2 张标签到打印服务')
  await page.close()
})

test('after a print no button holds the keyboard focus: Return and Space send nothing more', async () => {
  const page = await openPrintPage('tag1')
  await importWorkbook(page)
  await page.waitForFunction(() => document.getElementById('text').textContent !== 'Excel第2列数据')
  await press(page, '打印')
  await stub.waitForPosts(1)
  await page.keyboard.press('Enter')
  await page.keyboard.press('Space')
  await page.waitForTimeout(500)
  assert.equal(stub.posts().length, 1)
  await page.close()
})

test('a long "text does not fit" dialog stays in the window: its list scrolls, long texts are shortened, "仍然打印" can be pressed', async () => {
  const page = await openPrintPage('tag1')
  const names = Array.from({ length: 8 }, (_, i) => `第${i}院` + '医'.repeat(120))
  const longest = '名'.repeat(2000)
  await importCsv(page, [longest, ...names].map((name, i) => [name, 'E00' + i, '', '', '', '', '']))
  await page.waitForFunction((first) => document.getElementById('name').textContent === first, longest)
  await press(page, '打印')
  const box = page.locator('.print-check .el-dialog')
  await box.waitFor()
  const { height } = page.viewportSize()
  const dialog = await box.boundingBox()
  assert.ok(dialog.y >= 0 && dialog.y + dialog.height <= height, `dialog ${dialog.y}..${dialog.y + dialog.height} in ${height}`)
  const list = box.locator('.el-dialog__body')
  assert.ok(await list.evaluate((el) => el.scrollHeight > el.clientHeight && getComputedStyle(el).overflowY === 'auto'))
  const lines = box.locator('.print-check__overflow li .overflow-line')
  const titles = await lines.evaluateAll((items) => items.map((line) => line.title))
  assert.equal(titles[0], `表格第 2 行「医院名称」：${longest}（超出标签，后 1988 个字印不出来）`)
  assert.equal(titles[1], `表格第 3 行「医院名称」：${names[0]}（超出标签，后 110 个字印不出来）`)
  const texts = await lines.allTextContents()
  assert.ok(texts.every((text) => [...text].length <= 80), 'every text shown shortened')
  await box.locator('button', { hasText: '仍然打印' }).click()
  await stub.waitForPosts(1)
  assert.deepEqual(page.errors, [])
  await page.close()
})
