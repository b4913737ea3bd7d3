// Browser tests of the landing page, the page shell and the chooser, against the real program.
// Run: cd e2e && flock /tmp/korvane-ports.lock node --test shell.test.mjs
/* global wsBrowserOpenURL, wsQuit -- the landing page's own functions, called inside the page */
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { newPage } from './lib/browser.mjs'
import { programAndBrowser } from './lib/suite.mjs'
import { artifactPath } from './lib/artifacts.mjs'

const suite = programAndBrowser()

const CHOOSER = '.fixed-tag-manage .entry'
// The print page's label canvas has the id "tag".
const PRINT_PAGE = '#app #tag'

async function openChooser (options) {
  const page = await newPage(suite.browser, options)
  await page.goto(suite.program.baseUrl + '/print.html')
  await page.waitForSelector(CHOOSER)
  return page
}

test('landing page shows its texts, its button leads to the chooser with one history entry, the back arrow returns', async () => {
  const page = await newPage(suite.browser)
  await page.goto(suite.program.baseUrl + '/')
  await page.evaluate(() => document.fonts.ready)
  const texts = await page.evaluate(() => ({
    heading: document.querySelector('h1').textContent,
    notice: document.querySelector('.notice').textContent,
    button: document.querySelector('button').textContent,
    logo: [document.querySelector('.logo img').naturalWidth, document.querySelector('.logo img').width],
    footer: document.querySelector('footer').textContent,
    fontsLoaded: [...document.fonts].filter((f) => f.status === 'loaded').map((f) => f.family).sort()
  }))
  assert.deepEqual(texts, {
    heading: '物联网RFID标签专用',
    notice: '请先用电缆连接打印机，并启动打印机驱动程序',
    button: '进入RFID打印程序',
    logo: [740, 600],
    footer: '',
    fontsLoaded: texts.fontsLoaded
  })
  assert.deepEqual(texts.fontsLoaded.map((f) => f.replace(/"/g, '')), ['Nunito', 'siyuanlite', 'siyuanmd'])
  await page.screenshot({ path: artifactPath('landing.png') })

  const historyBefore = await page.evaluate(() => history.length)
  await page.click('button')
  await page.waitForSelector(CHOOSER)
  assert.equal(page.url(), suite.program.baseUrl + '/print.html#/')
  assert.equal(await page.evaluate(() => history.length), historyBefore + 1)

  // The chooser's back arrow steps back through the history to the landing page.
  await page.click('.header .el-icon-back')
  await page.waitForSelector('h1')
  assert.equal(page.url(), suite.program.baseUrl + '/')
  assert.deepEqual(page.errors, [])
  await page.close()
})

test('the landing page functions of the desktop shell do nothing in a plain browser', async () => {
  const page = await newPage(suite.browser)
  await page.goto(suite.program.baseUrl + '/')
  await page.evaluate(() => { wsBrowserOpenURL(); wsQuit() })
  assert.equal(page.url(), suite.program.baseUrl + '/')
  // With a runtime present they reach it with the print page address.
  const calls = await page.evaluate(() => {
    const seen = []
    window.runtime = { BrowserOpenURL: (url) => seen.push(['BrowserOpenURL', url]), Quit: () => seen.push(['Quit']) }
    wsBrowserOpenURL()
    wsQuit()
    return seen
  })
  assert.deepEqual(calls, [['BrowserOpenURL', 'http://127.0.0.1:1314/print.html'], ['Quit']])
  assert.deepEqual(page.errors, [])
  await page.close()
})

test('landing page and chooser keep their sizes and colours', async () => {
  const landing = await newPage(suite.browser)
  await landing.goto(suite.program.baseUrl + '/')
  const styles = await landing.evaluate(() => {
    const css = (sel) => getComputedStyle(document.querySelector(sel))
    const rect = (sel) => { const r = document.querySelector(sel).getBoundingClientRect(); return [r.width, r.height] }
    return {
      body: [css('body').backgroundColor, css('body').color, css('body').textAlign, css('body').backgroundSize],
      main: rect('.main')[1] === window.innerHeight,
      logo: [rect('.logo'), css('.logo').paddingTop, css('.logo').paddingBottom, rect('.logo img')],
      notice: [css('.notice').height, css('.notice').fontFamily],
      button: [rect('button'), css('button').borderRadius, css('button').color, css('button').lineHeight, css('button').cursor]
    }
  })
  assert.deepEqual(styles, {
    body: ['rgb(240, 242, 245)', 'rgb(51, 51, 51)', 'center', 'cover'],
    main: true,
    logo: [[600, 380], '90px', '90px', [600, 200]],
    notice: ['20px', 'siyuanlite, sans-serif'],
    button: [[300, 60], '3px', 'rgb(255, 255, 255)', '30px', 'pointer']
  })
  await landing.close()

  const chooser = await openChooser()
  const layout = await chooser.evaluate(() => {
    const rect = (el) => { const r = el.getBoundingClientRect(); return [r.width, r.height] }
    const header = document.querySelector('.header')
    const card = document.querySelector('.card')
    return {
      header: [rect(header)[1], getComputedStyle(header).borderBottom],
      card: [rect(card), getComputedStyle(card).borderRadius, getComputedStyle(card).boxShadow],
      background: getComputedStyle(document.querySelector('.fixed-tag-manage')).backgroundColor
    }
  })
  assert.deepEqual(layout, {
    header: [50, '1px solid rgb(215, 218, 226)'],
    card: [[260, 140], '15px', 'rgba(0, 0, 0, 0.1) 0px 2px 12px 0px'],
    background: 'rgb(240, 242, 245)'
  })
  await chooser.close()
})

test('the chooser shows the header and two entries', async () => {
  const page = await openChooser()
  await page.evaluate(() => document.fonts.ready)
  const shown = await page.evaluate(() => ({
    title: document.querySelector('.header .title').textContent,
    captions: [...document.querySelectorAll('.caption')].map((c) => c.textContent),
    pictures: [...document.querySelectorAll('.card img')].map((img) => [img.naturalWidth, img.naturalHeight, img.width])
  }))
  assert.deepEqual(shown, {
    title: '请选择标签打印',
    captions: ['空标签（35mm*65mm）', '详细标（35mm*65mm）'],
    pictures: [[539, 200, 240], [502, 261, 240]]
  })
  await page.screenshot({ path: artifactPath('chooser.png') })
  assert.deepEqual(page.errors, [])
  await page.close()
})

const CHOICES = [
  ['card', 0, ['name', 'text1', 'text2', 'img', 'text', 'img2']],
  ['caption', 0, ['name', 'text1', 'text2', 'img', 'text', 'img2']],
  ['card', 1, ['name', 'img', 'img2', 'text1', 'text2', 'text3', 'text4', 'text5']],
  ['caption', 1, ['name', 'img', 'img2', 'text1', 'text2', 'text3', 'text4', 'text5']]
]

for (const [part, index, ids] of CHOICES) {
  test(`choosing entry ${index + 1} by its ${part} stores the layout and shows the print page`, async () => {
    const page = await openChooser()
    await page.locator(`${CHOOSER} .${part}`).nth(index).click()
    await page.waitForSelector(PRINT_PAGE, { state: 'attached' })
    assert.equal(page.url(), suite.program.baseUrl + '/print.html#/DetailedTag')
    const stored = JSON.parse(await page.evaluate(() => sessionStorage.getItem('DetailedTag')))
    assert.deepEqual(stored.map((el) => el.elementId), ids)
    assert.equal(stored.find((el) => el.elementId === 'img2').print.imgUrl, suite.program.baseUrl + '/img/rfid.png')
    assert.equal(await page.locator(CHOOSER).count(), 0)
    assert.deepEqual(page.errors, [])
    await page.close()
  })
}

test('an unknown route shows an empty page without errors', async () => {
  const page = await newPage(suite.browser)
  await page.goto(suite.program.baseUrl + '/print.html#/no-such-page')
  // The root view has replaced the mount element once Vue has mounted.
  await page.waitForFunction(() => document.getElementById('app') && document.getElementById('app').__vue__)
  assert.equal(await page.evaluate(() => document.querySelector('#app').textContent.trim()), '')
  assert.equal(await page.evaluate(() => document.querySelector('#app').children.length), 0)
  assert.deepEqual(page.errors, [])
  await page.close()
})

test('the theme icon font is served beside the theme and used by the back arrow', async () => {
  for (const file of ['element-icons.woff', 'element-icons.ttf']) {
    const res = await fetch(`${suite.program.baseUrl}/cdn/element-ui/2.15.1/theme-chalk/fonts/${file}`)
    assert.equal(res.status, 200, file)
    assert.ok((await res.arrayBuffer()).byteLength > 1000, file)
  }
  const page = await openChooser()
  const loaded = await page.evaluate(async () => {
    await document.fonts.ready
    return [...document.fonts].filter((f) => f.family.replace(/"/g, '') === 'element-icons').map((f) => f.status)
  })
  assert.ok(loaded.includes('loaded'), `element-icons: ${loaded}`)
  const arrow = await page.evaluate(() => getComputedStyle(document.querySelector('.el-icon-back'), '::before').content)
  assert.notEqual(arrow, 'none')
  await page.close()
})

test('a narrow window puts the second entry under the first', async () => {
  const entryBoxes = async (width) => {
    const page = await openChooser({ viewport: { width, height: 700 } })
    const boxes = await page.locator(CHOOSER).evaluateAll((els) => els.map((el) => el.getBoundingClientRect().toJSON()))
    await page.close()
    return boxes
  }
  const [wideFirst, wideSecond] = await entryBoxes(1024)
  assert.equal(wideSecond.top, wideFirst.top)
  assert.ok(wideSecond.left > wideFirst.right)
  const [narrowFirst, narrowSecond] = await entryBoxes(400)
  assert.ok(narrowSecond.top >= narrowFirst.bottom, `second entry top ${narrowSecond.top}, first bottom ${narrowFirst.bottom}`)
  assert.equal(narrowSecond.left, narrowFirst.left)
})

test('the print page bundle is loaded only on the first visit of its route', async () => {
  const page = await newPage(suite.browser)
  const loads = []
  page.on('request', (req) => {
    if (/\/(js|css)\/about\.[0-9a-f]{8}\.(js|css)$/.test(req.url())) {
      loads.push({ type: req.resourceType(), purpose: req.headers()['sec-purpose'] || '', url: req.url() })
    }
  })
  await page.goto(suite.program.baseUrl + '/print.html')
  await page.waitForSelector(CHOOSER)
  await page.waitForLoadState('networkidle')
  // Only idle-time prefetch hints may have touched it so far; nothing loaded it as code or style.
  assert.deepEqual(loads.filter((l) => l.purpose !== 'prefetch'), [])
  assert.equal(await page.evaluate(() => [...document.scripts].some((s) => /about\./.test(s.src))), false)

  await page.locator(CHOOSER).first().click()
  await page.waitForSelector(PRINT_PAGE, { state: 'attached' })
  const used = loads.filter((l) => l.purpose !== 'prefetch').map((l) => l.type).sort()
  assert.deepEqual(used, ['script', 'stylesheet'])

  // Back to the chooser and in again: the loaded bundle is reused.
  loads.length = 0
  await page.goBack()
  await page.waitForSelector(CHOOSER)
  await page.locator(CHOOSER).nth(1).click()
  await page.waitForSelector(PRINT_PAGE, { state: 'attached' })
  assert.deepEqual(loads, [])
  assert.deepEqual(page.errors, [])
  await page.close()
})

// Width, height and bits per pixel (or colour type) from a picture file's header.
function pictureHeader (buf) {
  if (buf.subarray(1, 4).toString('latin1') === 'PNG') {
    return { kind: 'png', width: buf.readUInt32BE(16), height: buf.readUInt32BE(20), bitDepth: buf[24], colourType: buf[25] }
  }
  if (buf.subarray(0, 2).toString('latin1') === 'BM') {
    return { kind: 'bmp', width: buf.readInt32LE(18), height: Math.abs(buf.readInt32LE(22)), bits: buf.readUInt16LE(28) }
  }
  if (buf.readUInt16LE(0) === 0 && buf.readUInt16LE(2) === 1) {
    return { kind: 'ico', width: buf[6] || 256, height: buf[7] || 256, bits: buf.readUInt16LE(12) }
  }
  if (buf[0] === 0xff && buf[1] === 0xd8) {
    for (let at = 2; at < buf.length;) {
      const marker = buf[at + 1]
      const length = buf.readUInt16BE(at + 2)
      if (marker >= 0xc0 && marker <= 0xc2) return { kind: 'jpeg', width: buf.readUInt16BE(at + 7), height: buf.readUInt16BE(at + 5) }
      at += 2 + length
    }
  }
  return { kind: 'unknown' }
}

test('the asset tree serves the pictures, fonts and workbooks to their sizes', async () => {
  const pictures = [
    ['/favicon.ico', { kind: 'ico', width: 32, height: 32, bits: 32 }],
    ['/assets/images/ic.jpg', { kind: 'jpeg', width: 700, height: 636 }],
    ['/assets/images/logo.png', { kind: 'png', width: 740, height: 263, bitDepth: 8, colourType: 6 }],
    ['/img/qrcode.png', { kind: 'png', width: 363, height: 363 }],
    ['/img/rfid.bmp', { kind: 'bmp', width: 250, height: 150, bits: 24 }],
    ['/img/rfid.png', { kind: 'png', width: 250, height: 150, bitDepth: 4, colourType: 3 }],
    ['/img/tag1.png', { kind: 'png', width: 539, height: 200 }],
    ['/img/tag2.png', { kind: 'png', width: 502, height: 261 }]
  ]
  for (const [file, expected] of pictures) {
    const res = await fetch(suite.program.baseUrl + file)
    assert.equal(res.status, 200, file)
    const header = pictureHeader(Buffer.from(await res.arrayBuffer()))
    assert.deepEqual(Object.fromEntries(Object.keys(expected).map((k) => [k, header[k]])), expected, file)
  }
  const files = [
    ['/assets/fonts/nunito-v16-latin-regular.woff2', 'wOF2'],
    ['/assets/fonts/SourceHanSansSC-Medium-2.otf', 'OTTO'],
    ['/assets/fonts/SourceHanSansSC-Light-2.otf', 'OTTO'],
    ['/assets/fonts/OFL.txt', 'Copy'],
    ['/excel/' + encodeURIComponent('打印模板.xlsx'), 'PK\x03\x04'],
    ['/excel/' + encodeURIComponent('打印模板-空标.xlsx'), 'PK\x03\x04'],
    ['/cdn/element-ui/2.15.1/theme-chalk/index.css', '.el-']
  ]
  for (const [file, start] of files) {
    const res = await fetch(suite.program.baseUrl + file)
    assert.equal(res.status, 200, file)
    const head = Buffer.from(await res.arrayBuffer()).subarray(0, 64).toString('latin1')
    assert.ok(head.includes(start), `${file} starts ${JSON.stringify(head.slice(0, 8))}`)
  }
  const licence = await (await fetch(suite.program.baseUrl + '/assets/fonts/OFL.txt')).text()
  assert.match(licence, /SIL Open Font License, Version 1\.1/)
})

test('the shell page names the hashed bundles, root-absolute, in load order', async () => {
  const html = await (await fetch(suite.program.baseUrl + '/print.html')).text()
  const tags = [...html.matchAll(/<(link|script)\b[^>]*>/g)].map((m) => m[0])
  const hrefs = tags.map((t) => (t.match(/(?:href|src)="([^"]+)"/) || [])[1])
  assert.ok(hrefs.every((h) => h.startsWith('/')), hrefs.join(' '))
  const bundles = hrefs.filter((h) => /^\/(js|css)\//.test(h))
  for (const h of bundles) assert.match(h, /^\/(js\/(chunk-vendors|app|about)|css\/(app|about))\.[0-9a-f]{8}\.(js|css)$/)
  const kinds = tags.filter((t) => /\/(js|css)\//.test(t)).map((t) => {
    const rel = (t.match(/rel="([^"]+)"/) || [null, 'script'])[1]
    return rel + ':' + (t.match(/\/(?:js|css)\/([a-z-]+)\./) || [])[1]
  })
  assert.deepEqual(kinds, [
    'prefetch:about', 'prefetch:about',
    'preload:app', 'modulepreload:chunk-vendors', 'modulepreload:app',
    'stylesheet:app',
    'script:chunk-vendors', 'script:app'
  ])
  assert.ok(html.indexOf('theme-chalk/index.css') < html.indexOf('<style>'))
  for (const h of bundles) assert.equal((await fetch(suite.program.baseUrl + h)).status, 200, h)
})

test('when the print page bundle cannot be fetched the chooser stays shown', async () => {
  const page = await newPage(suite.browser)
  await page.route(/\/js\/about\.[0-9a-f]{8}\.js$/, (route) => route.abort())
  await page.goto(suite.program.baseUrl + '/print.html')
  await page.waitForSelector(CHOOSER)
  const reported = page.waitForEvent('console', { predicate: (m) => /opening the print page failed/.test(m.text()), timeout: 10000 })
  await page.locator(CHOOSER).first().click()
  await reported
  assert.equal(page.url(), suite.program.baseUrl + '/print.html#/')
  assert.equal(await page.locator(CHOOSER).count(), 2)
  assert.equal(await page.locator(PRINT_PAGE).count(), 0)
  // The failure ends in the console only.
  assert.ok(page.errors.some((e) => /opening the print page failed/.test(e)), page.errors.join('\n'))
  await page.close()
})
