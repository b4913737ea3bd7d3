// Print page speed: median time from pressing "打印" to the print request leaving the page
// (XMLHttpRequest.send), the request body size and the page's script heap afterwards (Chromium's
// JSHeapTotalSize), for tag2 with 100, 1,000 and 10,000 rows. Larger counts show where a single
// job stops being sound: a page that crashes or refuses the job is reported as such.
// Needs the built program and binds ports 1314 and 888:
//   flock /tmp/korvane-ports.lock node bench/print.mjs [rows...]
// KORVANE_ASSET_DIR=<dist> measures another front-end build (see e2e/lib/program.mjs).
import { startProgram } from '../e2e/lib/program.mjs'
import { launchBrowser } from '../e2e/lib/browser.mjs'
import { importFile, openPrintPage } from '../e2e/lib/printPage.mjs'
import { startPrintStub } from '../e2e/lib/printStub.mjs'
import { median } from './median.mjs'

const SIZES = process.argv.slice(2).map(Number).filter((n) => n > 0)
const ROW_COUNTS = SIZES.length ? SIZES : [100, 1000, 10000]
const runsFor = (rows) => rows > 20000 ? 1 : 7
const mib = (bytes) => (bytes / 1048576).toFixed(0).padStart(6) + ' MiB'

function csv (rows) {
  const header = '医院名称,RFID,出厂编号：,资产名称：,规格型号：,归属科室：,启用日期：'
  const lines = [header]
  for (let i = 0; i < rows; i++) {
    lines.push(`岚朔科技集团,B000009454${String(i).padStart(14, '0')},SE-M${i},低速离心机,KDC-1044,总务办,2013-03-02`)
  }
  return Buffer.from('\ufeff' + lines.join('\r\n') + '\r\n', 'utf8')
}

const program = await startProgram()
const stub = await startPrintStub()
const browser = await launchBrowser()
try {
  const results = []
  for (const rows of ROW_COUNTS) {
    const page = await openPrintPage(browser, program.baseUrl, 'tag2')
    let crashed = false
    page.on('crash', () => { crashed = true })
    const cdp = await page.context().newCDPSession(page)
    await cdp.send('Performance.enable')
    const heap = async () => (await cdp.send('Performance.getMetrics')).metrics.find((m) => m.name === 'JSHeapTotalSize').value
    // Note when the print request is handed to the network, and its size.
    await page.evaluate(() => {
      const send = XMLHttpRequest.prototype.send
      XMLHttpRequest.prototype.send = function (body) {
        if (window.onPrintSent) window.onPrintSent(performance.now(), body ? body.byteLength ?? body.length : 0)
        return send.call(this, body)
      }
    })
    await importFile(page, 'rows.csv', 'text/csv', csv(rows))
    await page.waitForFunction(() => [...document.querySelectorAll('.detailed-tag__header button')]
      .some((b) => b.textContent.trim() === '打印' && !b.disabled), null, { timeout: 120000 })
    const times = []
    let bytes = 0
    let heapAfter = 0
    let outcome = 'sent'
    for (let run = 0; run < runsFor(rows); run++) {
      const before = stub.posts().length
      const measured = await Promise.race([
        page.evaluate(() => new Promise((resolve) => {
          const button = [...document.querySelectorAll('.detailed-tag__header button')].find((b) => b.textContent.trim() === '打印')
          let start = 0
          window.onPrintSent = (at, size) => { window.onPrintSent = null; resolve({ ms: at - start, size }) }
          // A refused job sends nothing and says so.
          new MutationObserver(() => {
            const refusal = document.querySelector('.el-message--warning .el-message__content')
            if (refusal) resolve({ refused: refusal.textContent })
          }).observe(document.body, { childList: true, subtree: true })
          start = performance.now()
          button.click()
        })),
        new Promise((resolve) => page.once('crash', () => resolve({ crashed: true })))
      ]).catch((error) => ({ crashed: crashed, error }))
      if (measured.crashed || crashed) { outcome = 'page crashed'; break }
      if (measured.refused) { outcome = 'refused: ' + measured.refused; break }
      heapAfter = await heap()
      await stub.waitForPosts(before + 1, 120000)
      const post = stub.posts()[before]
      if (post.body.length !== measured.size) throw new Error(`body sizes differ: ${post.body.length} vs ${measured.size}`)
      times.push(measured.ms)
      bytes = measured.size
    }
    results.push({ rows, outcome, times, bodyBytes: bytes, heapAfter })
    await page.close().catch(() => {})
  }
  console.log('  rows  median ms   min ms    max ms    body bytes   ms per 1000 rows   heap after')
  for (const r of results) {
    if (r.times.length === 0) {
      console.log(`${String(r.rows).padStart(6)}  ${r.outcome}`)
      continue
    }
    const m = median(r.times)
    console.log(`${String(r.rows).padStart(6)}  ${m.toFixed(1).padStart(9)}  ${Math.min(...r.times).toFixed(1).padStart(7)}  ${Math.max(...r.times).toFixed(1).padStart(8)}  ${String(r.bodyBytes).padStart(11)}  ${(m / r.rows * 1000).toFixed(1).padStart(9)}         ${mib(r.heapAfter)}`)
  }
} finally {
  await browser.close()
  await stub.close()
  await program.stop()
}
