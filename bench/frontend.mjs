// Front-end speed: sizes of the start bundles and of the print page bundle (raw and gzip), and
// the median time in headless Chromium from navigating to "/print.html" until the chooser is
// shown, and from the chooser's click until the print page shows its layout (first visit, fresh
// browser context each run, so no bundle is cached). Needs the built program and binds port 1314:
//   flock /tmp/korvane-ports.lock node bench/frontend.mjs [runs] [--baseline DIR]
// The program serves web/dist (--asset-dir). With --baseline, an older build's dist folder (for
// example one built from an earlier commit in a temporary folder) is measured in the same run,
// in alternating rounds, and the ratios are printed beside the goals.
import { readFileSync } from 'node:fs'
import { gzipSync } from 'node:zlib'
import path from 'node:path'
import { startProgram, repoRoot } from '../e2e/lib/program.mjs'
import { launchBrowser, newPage } from '../e2e/lib/browser.mjs'
import { median } from './median.mjs'

const args = process.argv.slice(2)
const baselineAt = args.indexOf('--baseline')
const baselineDist = baselineAt >= 0 ? path.resolve(args[baselineAt + 1]) : null
const RUNS = Number(args[0]) > 0 ? Number(args[0]) : 15
const ROUNDS = 3
const currentDist = path.join(repoRoot, 'web', 'dist')

const kb = (bytes) => (bytes / 1024).toFixed(1).padStart(8) + ' KiB'

function bundleSizes (dist) {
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

const sum = (list, key) => list.reduce((n, f) => n + f[key], 0)

function printSizes (title, list) {
  console.log(title)
  for (const { file, raw, gzip } of list) console.log(`  ${file.padEnd(34)} raw ${kb(raw)}   gzip ${kb(gzip)}`)
  console.log(`  ${'total'.padEnd(34)} raw ${kb(sum(list, 'raw'))}   gzip ${kb(sum(list, 'gzip'))}`)
}

const builds = [{ name: 'this build', dist: currentDist }]
if (baselineDist) builds.push({ name: 'baseline', dist: baselineDist })
for (const build of builds) {
  build.sizes = bundleSizes(build.dist)
  build.toChooser = []
  build.toPrintPage = []
  console.log(`== ${build.name} (${build.dist})`)
  printSizes('Start bundles (loaded by print.html):', build.sizes.start)
  printSizes('Print page bundle (loaded on the first visit of /DetailedTag):', build.sizes.about)
}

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

async function measure (build, runs) {
  const program = await startProgram({ args: ['--asset-dir', build.dist] })
  const browser = await launchBrowser()
  try {
    for (let run = 0; run < runs; run++) {
      const page = await newPage(browser)
      // Start the renderer on the server's site first: the program's web view is already running.
      await page.goto(program.baseUrl + '/favicon.ico')
      await page.addInitScript(watchFor)
      await page.goto(program.baseUrl + '/print.html', { waitUntil: 'commit' })
      await page.waitForFunction(() => window.__seen && window.__seen.chooser)
      build.toChooser.push(await page.evaluate(() => window.__seen.chooser))

      const clickedAt = await page.evaluate(() => {
        const at = performance.now()
        document.querySelector('.entry[data-tag="tag2"]').click()
        return at
      })
      await page.waitForFunction(() => window.__seen.printPage)
      build.toPrintPage.push(await page.evaluate(() => window.__seen.printPage) - clickedAt)
      if (page.errors.length) throw new Error(`page errors: ${page.errors.join('; ')}`)
      await page.close()
    }
  } finally {
    await browser.close()
    await program.stop()
  }
}

// Alternating rounds, so that a change in the machine's load falls on both builds alike.
for (let round = 0; round < ROUNDS; round++) {
  const runs = Math.ceil(RUNS / ROUNDS)
  for (const build of builds) await measure(build, runs)
}

const fmt = (list) => `median ${median(list).toFixed(0)} ms (min ${Math.min(...list).toFixed(0)}, max ${Math.max(...list).toFixed(0)}, ${list.length} runs)`
for (const build of builds) {
  console.log(`== ${build.name}`)
  console.log(`Navigate to /print.html -> chooser shown:         ${fmt(build.toChooser)}   goal 300 ms`)
  console.log(`Chooser click -> print page shown (first visit):  ${fmt(build.toPrintPage)}   goal 300 ms`)
}
if (baselineDist) {
  const [now, before] = builds
  const bytes = sum(now.sizes.start, 'raw') / sum(before.sizes.start, 'raw')
  const chooser = median(now.toChooser) / median(before.toChooser)
  const pct = (x) => (100 * x).toFixed(0) + '%'
  console.log(`Start bundles: ${pct(bytes)} of the baseline's bytes (goal at most 40%)`)
  console.log(`Chooser shown: ${pct(chooser)} of the baseline's median (goal at most 60%)`)
  console.log(`Print page shown: ${pct(median(now.toPrintPage) / median(before.toPrintPage))} of the baseline's median`)
}
