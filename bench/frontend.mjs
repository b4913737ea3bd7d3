// Front-end speed: sizes of the start bundles and of the print page bundle (raw and gzip), and
// the median time in headless Chromium from navigating to "/print.html" until the chooser is
// shown, and from the chooser's click until the print page shows its layout (first visit, fresh
// browser context each run, so no bundle is cached). Needs the built program and binds port 1314:
//   flock /tmp/korvane-ports.lock node bench/frontend.mjs [runs]
import { readFileSync } from 'node:fs'
import { gzipSync } from 'node:zlib'
import path from 'node:path'
import { startProgram, repoRoot } from '../e2e/lib/program.mjs'
import { launchBrowser, newPage } from '../e2e/lib/browser.mjs'
import { median } from './median.mjs'

const RUNS = Number(process.argv[2]) > 0 ? Number(process.argv[2]) : 15
const dist = path.join(repoRoot, 'web', 'dist')

const kb = (bytes) => (bytes / 1024).toFixed(1).padStart(8) + ' KiB'

function bundleSizes () {
  const html = readFileSync(path.join(dist, 'print.html'), 'utf8')
  const files = (re) => [...new Set([...html.matchAll(re)].map((m) => m[1]))]
  const start = [
    ...files(/<script type="module" src="\/([^"]+)"/g),
    ...files(/<link rel="stylesheet" href="\/(css\/[^"]+)"/g)
  ]
  const about = files(/<link rel="prefetch" href="\/([^"]+)"/g)
  const measure = (list) => list.map((file) => {
    const data = readFileSync(path.join(dist, file))
    return { file, raw: data.length, gzip: gzipSync(data).length }
  })
  return { start: measure(start), about: measure(about) }
}

function printSizes (title, list) {
  console.log(title)
  for (const { file, raw, gzip } of list) console.log(`  ${file.padEnd(34)} raw ${kb(raw)}   gzip ${kb(gzip)}`)
  const sum = (key) => list.reduce((n, f) => n + f[key], 0)
  console.log(`  ${'total'.padEnd(34)} raw ${kb(sum('raw'))}   gzip ${kb(sum('gzip'))}`)
}

const sizes = bundleSizes()
printSizes('Start bundles (loaded by print.html):', sizes.start)
printSizes('Print page bundle (loaded on the first visit of /DetailedTag):', sizes.about)

// Times are taken inside the page (performance.now(), from the navigation's start), so that the
// figures hold the page's own work and not the test driver's round trips.
function watchFor () {
  window.__seen = {}
  const wanted = { chooser: '.fixed-tag-manage .entry', printPage: '#app #tag #text5' }
  new MutationObserver(() => {
    for (const [name, selector] of Object.entries(wanted)) {
      if (!window.__seen[name] && document.querySelector(selector)) window.__seen[name] = performance.now()
    }
  }).observe(document, { childList: true, subtree: true })
}

const program = await startProgram()
const browser = await launchBrowser()
const toChooser = []
const toPrintPage = []
try {
  for (let run = 0; run < RUNS; run++) {
    const page = await newPage(browser)
    // Start the renderer on the server's site first: the program's web view is already running.
    await page.goto(program.baseUrl + '/favicon.ico')
    await page.addInitScript(watchFor)
    await page.goto(program.baseUrl + '/print.html', { waitUntil: 'commit' })
    await page.waitForFunction(() => window.__seen && window.__seen.chooser)
    toChooser.push(await page.evaluate(() => window.__seen.chooser))

    const clickedAt = await page.evaluate(() => {
      const at = performance.now()
      document.querySelector('.entry[data-tag="tag2"]').click()
      return at
    })
    await page.waitForFunction(() => window.__seen.printPage)
    toPrintPage.push(await page.evaluate(() => window.__seen.printPage) - clickedAt)
    if (page.errors.length) throw new Error(`page errors: ${page.errors.join('; ')}`)
    await page.close()
  }
} finally {
  await browser.close()
  await program.stop()
}

const fmt = (list) => `median ${median(list).toFixed(0)} ms (min ${Math.min(...list).toFixed(0)}, max ${Math.max(...list).toFixed(0)}, ${list.length} runs)`
console.log(`Navigate to /print.html -> chooser shown:         ${fmt(toChooser)}   goal 300 ms`)
console.log(`Chooser click -> print page shown (first visit):  ${fmt(toPrintPage)}   goal 300 ms`)
