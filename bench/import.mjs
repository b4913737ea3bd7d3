// Import and preview benchmark in headless Chromium.
//
// Writes workbooks of 1,000, 10,000 and 100,000 rows of seven columns (xlsx and csv), builds a
// small page holding the import control and the preview dialog, and measures:
//   - import: from the file input's change event to `getResult`, beside the bare library read
//     (XLSX.read) of the same bytes in the same page, and their ratio; and the longest gap
//     between two frames meanwhile (the reading runs in a worker, so the page keeps drawing);
//   - preview: from `open(rows)` to the table showing the rows and the next frame being painted.
// Run: node bench/import.mjs   (needs web/node_modules and /usr/bin/chromium)
import { createRequire } from 'node:module'
import { mkdirSync, rmSync, writeFileSync, readFileSync, existsSync } from 'node:fs'
import http from 'node:http'
import path from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'
import { launchBrowser } from '../e2e/lib/browser.mjs'
import { median } from './median.mjs'

const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..')
const webDir = path.join(repoRoot, 'web')
const requireWeb = createRequire(path.join(webDir, 'package.json'))
const fromWeb = (name) => import(pathToFileURL(requireWeb.resolve(name)).href)

const XLSX = await fromWeb('xlsx')
const { build } = await fromWeb('vite')
const vue2 = (await fromWeb('@vitejs/plugin-vue2')).default

const ROW_COUNTS = (process.env.BENCH_ROWS || "1000,10000,100000").split(",").map(Number)
const PREVIEW_COUNTS = [1000, 10000]
const RUNS = 3
// Kept under web/node_modules so that the page's bare imports resolve like the app's own.
const workDir = path.join(webDir, 'node_modules', '.cache', 'korvane-bench-import')

function sheetData(rows) {
  const data = [['医院名称', 'RFID', '出厂编号：', '资产名称：', '规格型号：', '归属科室：', '启用日期：']]
  for (let i = 0; i < rows; i++) {
    data.push(['岚朔科技集团', 'B000009454' + String(i).padStart(14, '0'), 'SE-M' + (21203400090 + i),
      '低速离心机', 'KDC-' + (i % 5000), ['总务办', '检验科', '放射科'][i % 3], 41335 + (i % 3000)])
  }
  return data
}

function writeFixtures(dir) {
  const files = []
  for (const rows of ROW_COUNTS) {
    const ws = XLSX.utils.aoa_to_sheet(sheetData(rows))
    const wb = XLSX.utils.book_new()
    XLSX.utils.book_append_sheet(wb, ws, 'Sheet1')
    const xlsx = path.join(dir, `rows-${rows}.xlsx`)
    const xlsxBytes = XLSX.write(wb, { type: 'buffer', bookType: 'xlsx' })
    writeFileSync(xlsx, xlsxBytes)
    writeFileSync(xlsx.replace('.xlsx', '-copy.xlsx'), xlsxBytes)
    const csv = path.join(dir, `rows-${rows}.csv`)
    const csvText = '\ufeff' + XLSX.utils.sheet_to_csv(ws) + '\n'
    writeFileSync(csv, csvText)
    writeFileSync(csv.replace('.csv', '-copy.csv'), csvText)
    files.push({ rows, kind: 'xlsx', file: xlsx, copy: xlsx.replace('.xlsx', '-copy.xlsx') },
      { rows, kind: 'csv', file: csv, copy: csv.replace('.csv', '-copy.csv') })
  }
  return files
}

const ENTRY = `
import Vue from 'vue'
import ElementUI from 'element-ui'
import 'element-ui/lib/theme-chalk/index.css'
import * as XLSX from 'xlsx'
import ImportExcel from ${JSON.stringify(path.join(webDir, 'src/views/components/ImportExcel.vue'))}
import DataTag from ${JSON.stringify(path.join(webDir, 'src/views/fixed/components/DataTag.vue'))}
Vue.use(ElementUI)

const state = { changeAt: 0, resultAt: 0, rows: null, longestFrame: 0 }
// The control empties its input once it has the file; keep the file for the bare read.
document.addEventListener('change', (event) => { state.changeAt = performance.now(); state.file = event.target.files[0] }, true)
// The longest gap between two frames while an import runs: how long the page stopped answering.
let lastFrame = 0
requestAnimationFrame(function tick (at) {
  if (state.changeAt && !state.rows && lastFrame) state.longestFrame = Math.max(state.longestFrame, at - lastFrame)
  lastFrame = at
  requestAnimationFrame(tick)
})
const vm = new Vue({
  render: (h) => h('div', [
    h(ImportExcel, { on: { getResult: (rows) => { state.resultAt = performance.now(); state.rows = rows } } }),
    h(DataTag, { ref: 'dataTag' })
  ])
}).$mount('#app')

const frame = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)))
window.bench = {
  reset () { state.changeAt = state.resultAt = state.longestFrame = 0; state.rows = null },
  importDone () { return state.rows ? { ms: state.resultAt - state.changeAt, rows: state.rows.length, longestFrame: state.longestFrame } : null },
  async bareRead () {
    const bytes = new Uint8Array(await state.file.arrayBuffer())

    const t0 = performance.now()
    XLSX.read(bytes, { type: 'array' })
    return performance.now() - t0
  },
  async preview (count) {
    const rows = state.rows.slice(0, count)
    const dialog = vm.$refs.dataTag
    dialog.show = false
    await frame()
    const t0 = performance.now()
    dialog.open(rows)
    const shownRows = () => dialog.$el.querySelectorAll('.el-table__body-wrapper tbody tr').length
    // Shown: the table holds the first rows of this list (or all of them) and a frame has been painted.
    // The dialog draws the rows around the visible part of its layer (a window for long lists).
    const target = Math.min(count, 100)
    const firstCell = () => {
      const td = dialog.$el.querySelector('.el-table__body-wrapper tbody tr td')
      return td ? td.textContent.trim() : null
    }
    const expected = String(rows[0][Object.keys(rows[0])[0]])
    const deadline = t0 + 60000
    while (shownRows() < target || firstCell() !== expected) {
      if (performance.now() > deadline) throw new Error('preview not shown after 60 s: ' + shownRows() + ' rows, first cell ' + firstCell())
      await frame()
    }
    await frame()
    const ms = performance.now() - t0
    return { ms, shown: shownRows(), first: firstCell() }
  },
  // Scrolls the open dialog's layer down a screen at a time until the last row is drawn, then
  // back to the top and straight to the end: total time, steps and the longest step.
  async scrollThrough () {
    const dialog = vm.$refs.dataTag
    const layer = dialog.$el
    const rows = dialog.tableData
    const key = Object.keys(rows[0])[1]
    const lastDrawn = () => {
      const trs = layer.querySelectorAll('.el-table__body-wrapper tbody tr')
      const td = trs.length ? trs[trs.length - 1].querySelectorAll('td')[1] : null
      return td ? td.textContent.trim() : null
    }
    const expected = String(rows[rows.length - 1][key])
    const t0 = performance.now()
    let steps = 0
    let longest = 0
    while (lastDrawn() !== expected) {
      const s0 = performance.now()
      layer.scrollTop += layer.clientHeight
      await frame()
      await frame()
      longest = Math.max(longest, performance.now() - s0)
      if (++steps > 20000) throw new Error('last row not reached')
    }
    const through = performance.now() - t0
    layer.scrollTop = 0
    await frame()
    await frame()
    const j0 = performance.now()
    layer.scrollTop = layer.scrollHeight
    while (lastDrawn() !== expected) await frame()
    await frame()
    return { ms: through, steps, longest, jump: performance.now() - j0 }
  }
}
`

async function buildPage() {
  rmSync(workDir, { recursive: true, force: true })
  mkdirSync(path.join(workDir, 'src'), { recursive: true })
  writeFileSync(path.join(workDir, 'src', 'index.html'), '<!doctype html><html><head><meta charset="utf-8"></head><body><div id="app"></div><script type="module" src="./main.js"></script></body></html>')
  writeFileSync(path.join(workDir, 'src', 'main.js'), ENTRY)
  await build({
    configFile: false,
    logLevel: 'warn',
    root: path.join(workDir, 'src'),
    base: './',
    plugins: [vue2()],
    // One Vue for the page and the UI kit, whose CommonJS build would otherwise get a copy of its own.
    resolve: { alias: [{ find: /^vue$/, replacement: requireWeb.resolve('vue/dist/vue.runtime.esm.js') }] },
    build: { outDir: path.join(workDir, 'dist'), emptyOutDir: true, chunkSizeWarningLimit: 5000 }
  })
}

function serve(dir) {
  const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff': 'font/woff', '.ttf': 'font/ttf' }
  const server = http.createServer((req, res) => {
    const file = path.join(dir, decodeURIComponent(new URL(req.url, 'http://x').pathname).replace(/^\/$/, '/index.html'))
    if (!file.startsWith(dir) || !existsSync(file)) { res.writeHead(404); res.end(); return }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' })
    res.end(readFileSync(file))
  })
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)))
}

const fmt = (ms) => ms.toFixed(1).padStart(8)

async function main() {
  await buildPage()
  const fixturesDir = path.join(workDir, 'files')
  mkdirSync(fixturesDir, { recursive: true })
  const fixtures = writeFixtures(fixturesDir)
  const server = await serve(path.join(workDir, 'dist'))
  const browser = await launchBrowser()
  try {
    console.log(`median of ${RUNS} runs, milliseconds`)
    console.log('kind       rows   import  bare read  ratio  longest frame gap')
    for (const { rows, kind, file, copy } of fixtures) {
      // One page per file. A first untimed import and read warm the code up; then the file and
      // its copy are chosen in turn, since choosing the same file again raises no change event.
      const page = await browser.newPage({ viewport: { width: 1024, height: 768 } })
      await page.goto(`http://127.0.0.1:${server.address().port}/index.html`)
      await page.waitForFunction(() => window.bench)
      const imports = []
      const bares = []
      const gaps = []
      for (let run = -1; run < RUNS; run++) {
        await page.evaluate(() => window.bench.reset())
        await page.setInputFiles('input.input-file', run % 2 === 0 ? copy : file)
        const done = await page.waitForFunction(() => window.bench.importDone(), null, { timeout: 120000, polling: 50 })
        const result = await done.jsonValue()
        if (result.rows !== rows) throw new Error(`expected ${rows} rows, got ${result.rows}`)
        const bare = await page.evaluate(() => window.bench.bareRead())
        if (run < 0) continue
        imports.push(result.ms)
        bares.push(bare)
        gaps.push(result.longestFrame)
      }
      await page.close()
      const i = median(imports)
      const b = median(bares)
      console.log(`${kind.padEnd(5)} ${String(rows).padStart(9)} ${fmt(i)} ${fmt(b)}  ${(i / b).toFixed(2)}  ${fmt(median(gaps))}`)
    }
    for (const rows of [Math.max(...ROW_COUNTS)]) {
      const page = await browser.newPage({ viewport: { width: 1024, height: 768 } })
      await page.goto(`http://127.0.0.1:${server.address().port}/index.html`)
      await page.waitForFunction(() => window.bench)
      await page.setInputFiles('input.input-file', fixtures.find((f) => f.rows === rows && f.kind === 'csv').file)
      await page.waitForFunction(() => window.bench.importDone(), null, { timeout: 120000 })
      for (const n of PREVIEW_COUNTS) {
        const runs = []
        for (let run = 0; run < RUNS; run++) runs.push(await page.evaluate((count) => window.bench.preview(count), n))
        console.log(`preview ${String(n).padStart(6)} rows: open and first rows shown in ${fmt(median(runs.map((r) => r.ms)))} ms (${runs[0].shown} rows in the table at first)`)
        const scroll = await page.evaluate(() => window.bench.scrollThrough())
        console.log(`preview ${String(n).padStart(6)} rows: scrolled a screen at a time to the last row in ${fmt(scroll.ms)} ms, ${scroll.steps} steps, longest step ${scroll.longest.toFixed(1)} ms; jump from top to end ${scroll.jump.toFixed(1)} ms`)
      }
      await page.close()
    }
  } finally {
    await browser.close()
    server.close()
  }
}

await main()
