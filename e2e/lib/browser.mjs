// Debian's Chromium driven by playwright-core; each launch gets a fresh profile.
import { chromium } from 'playwright-core'

export const chromiumOptions = {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync']
}

export function launchBrowser (extra = {}) {
  return chromium.launch({ ...chromiumOptions, ...extra })
}

// A new page in its own context. `page.errors` collects console errors and uncaught page errors
// as text, so a test can assert that nothing went wrong: assert.deepEqual(page.errors, []).
export async function newPage (browser, contextOptions = {}) {
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 }, ...contextOptions })
  const page = await context.newPage()
  page.errors = []
  page.on('console', (msg) => {
    // A page asks the print service about its printer when it opens; with no service running the
    // browser logs the refused connection, which the page answers by drawing at 12 dots a mm.
    const askedPrinter = /^http:\/\/127\.0\.0\.1:888\/postek\/printer(\?|$)/.test(msg.location().url || '')
    if (msg.type() === 'error' && !askedPrinter) page.errors.push(`console: ${msg.text()}`)
  })
  page.on('pageerror', (err) => page.errors.push(`pageerror: ${err.message}`))
  page.on('close', () => { context.close().catch(() => {}) })
  return page
}
