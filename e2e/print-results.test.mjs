// The print page against a print service that keeps job records (a stub on port 888 that speaks
// their contract): checks before tags are spent, the job followed while it prints, the result by
// sheet row in the right colour, exactly the failed rows printed again, chosen rows printed.
// Run: cd e2e && flock /tmp/korvane-ports.lock node --test print-results.test.mjs
import { test, before, after, beforeEach } from 'node:test'
import assert from 'node:assert/strict'
import { TEMPLATE_HEADERS, importFile, openPrintPage as openPage, press } from './lib/printPage.mjs'
import { startJobsStub } from './lib/jobsStub.mjs'
import { programAndBrowser } from './lib/suite.mjs'

const suite = programAndBrowser()
let stub

before(async () => {
  stub = await startJobsStub()
})
after(async () => {
  await stub?.close()
})
beforeEach(() => stub.reset())

const codes = (n) => Array.from({ length: n }, (_, i) => 'E280' + String(i + 1).padStart(4, '0'))
const csv = (rfids) => Buffer.from('\ufeff' + [TEMPLATE_HEADERS, ...rfids.map((r, i) => [`H${i}`, r, 'a', 'b', 'c', 'd', 'x'])]
  .map((r) => r.join(',')).join('\r\n') + '\r\n', 'utf8')

async function pageWith (rfids) {
  const page = await openPage(suite.browser, suite.program.baseUrl, 'tag1')
  await importFile(page, 'rows.csv', 'text/csv', csv(rfids))
  await page.waitForFunction(() => document.getElementById('name').textContent === 'H0')
  return page
}

const result = '.print-jobs__result'
async function verdict (page) {
  await page.waitForSelector(`${result} .el-alert`, { state: 'visible', timeout: 30000 })
  return page.$eval(`${result} .el-alert`, (el) => ({
    type: ['success', 'info', 'warning', 'error'].find((t) => el.classList.contains(`el-alert--${t}`)),
    title: el.querySelector('.el-alert__title').textContent.trim()
  }))
}
const groupRows = (page, key) => page.$$eval(`${result} .print-jobs__group--${key} li`, (els) => els.map((e) => e.textContent.replace(/\s+/g, ' ').trim()))
const closeResult = (page) => page.click(`${result} .el-dialog__footer button:has-text("关闭")`)

test('two voided tags: red, the two rows named with why, "重打失败的行" prints exactly them, then green', { timeout: 60000 }, async () => {
  const rfids = codes(6)
  stub.outcome = (index) => (stub.jobs.length === 1 && (index === 2 || index === 5) ? { tag: 'void', voidTries: 3 } : {})
  const page = await pageWith(rfids)
  await press(page, '打印')
  assert.deepEqual(await verdict(page), { type: 'error', title: '已打印 6 / 6 张，其中标签写好 4 张，2 行失败' })
  assert.deepEqual(await groupRows(page, 'failed'), [
    `表格第 3 行 ${rfids[1]}：标签写入失败：试了 3 张都作废（VOID）`,
    `表格第 6 行 ${rfids[4]}：标签写入失败：试了 3 张都作废（VOID）`
  ])
  await page.click(`${result} button:has-text("重打失败的行")`)
  await page.waitForFunction(() => document.querySelector('.print-jobs__result .el-alert--success'), null, { timeout: 30000 })
  assert.deepEqual(stub.posts, [rfids, [rfids[1], rfids[4]]])
  assert.deepEqual(await verdict(page), { type: 'success', title: '全部 2 张已打印，标签均已写入' })
  // Both results stay to be opened again.
  await closeResult(page)
  await press(page, '打印结果')
  assert.equal(await page.locator('.print-jobs__list li').count(), 2)
  assert.deepEqual(page.errors, [])
  await page.close()
})

test('the printer closes the link after 3 of 8: the unconfirmed and never-printed rows named, what to check', { timeout: 60000 }, async () => {
  const rfids = codes(8)
  stub.outcome = (index) => (index === 4 ? { stop: 'closed' } : {})
  const page = await pageWith(rfids)
  await press(page, '打印')
  assert.deepEqual(await verdict(page), { type: 'error', title: '已打印 3 / 8 张，其中标签写好 3 张，4 行失败，1 行未确认' })
  assert.deepEqual(await groupRows(page, 'unconfirmed'), [`表格第 5 行 ${rfids[3]}：已发给打印机，但没有确认打出（打印机中途断开了连接（打印到第 3 张时））`])
  assert.equal((await groupRows(page, 'failed')).length, 4)
  const advice = await page.$eval(`${result} .el-alert__description`, (el) => el.textContent)
  assert.match(advice, /请检查打印机和连接线/)
  // In Chinese, whatever the service wrote; its own words only behind "打印服务的原始记录".
  assert.deepEqual((await groupRows(page, 'failed')).filter((line) => /[a-z]{3,}/.test(line.replace(/E28\d+/, ''))), [])
  assert.equal(await page.isVisible(`${result} .print-jobs__detail p`), false)
  await page.click(`${result} .print-jobs__detail summary`)
  assert.match(await page.textContent(`${result} .print-jobs__detail`), /not sent: printer tcp:\/\/127\.0\.0\.1:9100 reports closed/)
  assert.deepEqual(page.errors, [])
  await page.close()
})

test('a slow printer (0.7 s a label, 16 labels) is followed past 10 s: "已打印 k / N" while it prints, green at the end', { timeout: 90000 }, async () => {
  stub.labelMs = 700
  const page = await pageWith(codes(16))
  await press(page, '打印')
  await page.waitForFunction(() => /^已打印 [1-9]\d* \/ 16 张，其中标签写好 \d+ 张/.test(document.querySelector('.print-jobs__progress')?.textContent || ''), null, { timeout: 10000 })
  assert.deepEqual(await verdict(page), { type: 'success', title: '全部 16 张已打印，标签均已写入' })
  const messages = await page.$$eval('.el-message', (els) => els.map((e) => e.textContent))
  assert.deepEqual(messages, [], 'no word of a service that has not answered')
  assert.deepEqual(page.errors, [])
  await page.close()
})

test('a stuck job can be cancelled: told as a cancel, the rows not printed named as cancelled', { timeout: 60000 }, async () => {
  const rfids = codes(5)
  stub.outcome = (index) => (index === 3 ? { hang: true } : {})
  const page = await pageWith(rfids)
  await press(page, '打印')
  await page.waitForFunction(() => /^已打印 2 \/ 5/.test(document.querySelector('.print-jobs__progress')?.textContent || ''), null, { timeout: 10000 })
  await page.click('.print-jobs__follow button:has-text("取消打印")')
  assert.deepEqual(await verdict(page), { type: 'info', title: '已取消打印（打印到第 2 张时）：已打印 2 / 5 张，其中标签写好 2 张，3 行取消，未打印' })
  assert.deepEqual(await groupRows(page, 'cancelled'), [2, 3, 4].map((i) => `表格第 ${i + 2} 行 ${rfids[i]}：取消，未打印`))
  assert.deepEqual(await groupRows(page, 'failed'), [])
  assert.equal(await page.isVisible(`${result} button:has-text("重打失败的行")`), false)
  assert.ok(stub.requests.some((r) => r.method === 'POST' && r.path === '/postek/jobs/1/cancel'))
  await page.close()
})

test('a job stuck for 30 s says so from the last label on, counts the time on, and Escape then leaves it', { timeout: 90000 }, async () => {
  stub.outcome = (index) => (index === 2 ? { hang: true } : {})
  const page = await pageWith(codes(3))
  await press(page, '打印')
  const stalled = '.print-jobs__follow .print-jobs__stalled .el-alert__title'
  await page.waitForSelector(stalled, { timeout: 60000 })
  // Told at 30 s after the last label, with the time since it: not at the end of a 25 s long
  // poll (about 50 s), and not a fixed "30 秒".
  const first = Number(/^已有 (\d+) 秒没有打出新的标签$/.exec(await page.textContent(stalled))[1])
  assert.ok(first >= 30 && first < 45, `${first}`)
  await page.waitForFunction((s) => Number(/(\d+) 秒/.exec(document.querySelector(s).textContent)[1]) >= 33, stalled, { timeout: 10000 })
  await page.keyboard.press('Escape')
  await page.waitForSelector('.print-jobs__follow .el-dialog', { state: 'hidden' })
  await press(page, '打印结果')
  assert.match(await page.textContent('.print-jobs__list li'), /打印（“rows\.csv”，空标签（35mm\*65mm））：状态未知：已不再跟踪这次打印/)
  stub.jobs[0].cancel = true
  await page.close()
})

test('the service gone mid-job: "取消打印" says the cancel did not reach it, and the page is free again', { timeout: 60000 }, async () => {
  stub.outcome = (index) => (index === 2 ? { hang: true } : {})
  const page = await pageWith(codes(3))
  await press(page, '打印')
  await page.waitForFunction(() => /^已打印 1 \/ 3/.test(document.querySelector('.print-jobs__progress')?.textContent || ''), null, { timeout: 10000 })
  await stub.close()
  try {
    await page.click('.print-jobs__follow button:has-text("取消打印")')
    await page.waitForSelector('.el-message--error', { timeout: 15000 })
    assert.match(await page.textContent('.el-message--error'), /^取消请求没有送到打印服务（联系不上打印服务）/)
    await page.waitForSelector('.print-jobs__follow .el-dialog', { state: 'hidden' })
    await press(page, '打印结果')
    assert.match(await page.textContent('.print-jobs__list li'), /状态未知：打印服务没有回答/)
  } finally {
    stub = await startJobsStub()
  }
  await page.close()
})

test('a link that cannot answer: told as sent, in a neutral colour, with what to look at', { timeout: 60000 }, async () => {
  stub.outcome = () => ({ unanswered: true })
  const page = await pageWith(codes(1))
  await press(page, '测试一张')
  assert.deepEqual(await verdict(page), { type: 'info', title: '已发送 1 张到打印机，打印机不回答，无法确认是否打出' })
  assert.match(await page.$eval(`${result} .el-alert__description`, (el) => el.textContent), /请在打印机上看这些标签是否都已打出/)
  await page.close()
})

test('duplicate, invisible-character and full-width codes are named before anything is sent', { timeout: 60000 }, async () => {
  const page = await pageWith(['E2800001', 'E2800002', 'E2800001', 'E280\u200b0004', 'E280\uff10\uff10\uff10\uff15', 'e2800006 '])
  await press(page, '打印')
  await page.waitForSelector('.print-check', { state: 'visible' })
  const lines = await page.$$eval('.print-check li', (els) => els.map((e) => e.textContent.replace(/\s+/g, ' ').trim()))
  assert.deepEqual(lines, [
    '表格第 5 行：E280\u200b0004，第 5 个字符是看不见的字符（U+200B 零宽空格）',
    '表格第 6 行：E280００05，第 5 个字符是全角数字“０”'.replace('００05', '\uff10\uff10\uff10\uff15'),
    'E2800001：表格第 2、4 行'
  ])
  assert.deepEqual(stub.posts, [], 'nothing sent while the operator decides')
  await page.click('.print-check button:has-text("打印 2 张")')
  assert.deepEqual(await verdict(page), { type: 'warning', title: '已打印 2 / 2 张，其中标签写好 2 张' })
  assert.deepEqual(stub.posts, [['E2800002', 'E2800006']])
  await page.close()
})

test('a code written by the test print is flagged when "打印" follows, and skipped unless ticked', { timeout: 60000 }, async () => {
  const rfids = codes(3)
  const page = await pageWith(rfids)
  await press(page, '测试一张')
  assert.deepEqual(await verdict(page), { type: 'success', title: '全部 1 张已打印，标签均已写入' })
  await closeResult(page)
  await press(page, '打印')
  await page.waitForSelector('.print-check', { state: 'visible' })
  const lines = await page.$$eval('.print-check__history li', (els) => els.map((e) => e.textContent.replace(/\s+/g, ' ').trim()))
  assert.equal(lines.length, 1)
  assert.match(lines[0], new RegExp(`^表格第 2 行：${rfids[0]}，\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d 由打印任务 1 已写入$`))
  await page.click('.print-check button:has-text("打印 2 张")')
  assert.deepEqual(await verdict(page), { type: 'success', title: '全部 2 张已打印，标签均已写入' })
  assert.deepEqual(stub.posts, [[rfids[0]], [rfids[1], rfids[2]]])
  await page.close()
})

test('rows chosen in the preview (a range, Shift-click) print alone with "打印所选行"', { timeout: 60000 }, async () => {
  const rfids = codes(10)
  const page = await pageWith(rfids)
  await press(page, '数据预览')
  await page.fill('.row-choice__range input', '4-6')
  await page.click('.row-choice button:has-text("选中这些行")')
  const boxes = page.locator('.data-tag__choose input[type=checkbox]')
  await boxes.nth(8).click()
  await boxes.nth(9).click({ modifiers: ['Shift'] })
  await page.keyboard.press('Escape')
  await press(page, '打印所选行')
  await verdict(page)
  assert.deepEqual(stub.posts, [[rfids[2], rfids[3], rfids[4], rfids[8], rfids[9]]])
  await page.close()
})
