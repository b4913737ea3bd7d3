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
    if (msg.type() === 'error') page.errors.push(`console: ${msg.text()}`)
  })
  page.on('pageerror', (err) => page.errors.push(`pageerror: ${err.message}`))
  page.on('close', () => { context.close().catch(() => {}) })
  return page
}
