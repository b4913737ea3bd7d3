// Print page speed: median time from pressing "打印" to the print request leaving the page
// (XMLHttpRequest.send), and the request body size, for tag2 with 100, 1,000 and 10,000 rows.
// Needs the built program and binds ports 1314 and 888:
//   flock /tmp/korvane-ports.lock node bench/print.mjs [rows...]
import { startProgram } from '../e2e/lib/program.mjs'
import { launchBrowser } from '../e2e/lib/browser.mjs'
import { importFile, openPrintPage } from '../e2e/lib/printPage.mjs'
import { startPrintStub } from '../e2e/lib/printStub.mjs'
import { median } from './median.mjs'

const SIZES = process.argv.slice(2).map(Number).filter((n) => n > 0)
const ROW_COUNTS = SIZES.length ? SIZES : [100, 1000, 10000]
const RUNS = 7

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
    for (let run = 0; run < RUNS; run++) {
      const before = stub.posts().length
      const measured = await page.evaluate(() => new Promise((resolve) => {
        const button = [...document.querySelectorAll('.detailed-tag__header button')].find((b) => b.textContent.trim() === '打印')
        let start = 0
        window.onPrintSent = (at, size) => { window.onPrintSent = null; resolve({ ms: at - start, size }) }
        start = performance.now()
        button.click()
      }))
      await stub.waitForPosts(before + 1, 30000)
      const post = stub.posts()[before]
      if (post.body.length !== measured.size) throw new Error(`body sizes differ: ${post.body.length} vs ${measured.size}`)
      times.push(measured.ms)
      bytes = measured.size
    }
    results.push({ rows, medianMs: median(times), minMs: Math.min(...times), maxMs: Math.max(...times), bodyBytes: bytes })
    await page.close()
  }
  console.log('rows    median ms   min ms    max ms    body bytes   ms per 1000 rows')
  for (const r of results) {
    console.log(`${String(r.rows).padStart(6)}  ${r.medianMs.toFixed(1).padStart(9)}  ${r.minMs.toFixed(1).padStart(7)}  ${r.maxMs.toFixed(1).padStart(8)}  ${String(r.bodyBytes).padStart(11)}  ${(r.medianMs / r.rows * 1000).toFixed(1).padStart(9)}`)
  }
} finally {
  await browser.close()
  await stub.close()
  await program.stop()
}
