// The label canvas shows every text whole: rendered with the template rows, no text's ink may
// reach the top or bottom pixel row of its box (an overflowing line box cuts the glyphs there).
// Run: cd e2e && flock /tmp/korvane-ports.lock node --test canvas.test.mjs
import { test } from 'node:test'
import assert from 'node:assert/strict'
import { importWorkbook, openPrintPage } from './lib/printPage.mjs'
import { programAndBrowser } from './lib/suite.mjs'
import { artifactPath } from './lib/artifacts.mjs'

const suite = programAndBrowser({ workbook: true })
// A pixel darker than this in any channel is ink; the canvas is white.
const INK_BELOW = 224

// Rows of the element's box that hold ink, from the page's own pixels: a screenshot of the box,
// decoded in the page. Pictures are hidden first, so only text is looked at.
async function inkRows (page, id) {
  const box = await page.locator('#' + id).boundingBox()
  const png = await page.screenshot({ clip: box })
  return page.evaluate(async ({ data, inkBelow }) => {
    const image = new Image()
    image.src = 'data:image/png;base64,' + data
    await image.decode()
    const canvas = document.createElement('canvas')
    canvas.width = image.width
    canvas.height = image.height
    const context = canvas.getContext('2d')
    context.drawImage(image, 0, 0)
    const { data: pixels } = context.getImageData(0, 0, image.width, image.height)
    const rows = []
    for (let y = 0; y < image.height; y++) {
      let ink = false
      for (let x = 0; x < image.width && !ink; x++) {
        const i = (y * image.width + x) * 4
        ink = pixels[i] < inkBelow || pixels[i + 1] < inkBelow || pixels[i + 2] < inkBelow
      }
      rows.push(ink)
    }
    return { height: image.height, ink: rows.flatMap((ink, y) => ink ? [y] : []) }
  }, { data: png.toString('base64'), inkBelow: INK_BELOW })
}

for (const [tag, ids] of [['tag1', ['name', 'text1', 'text2', 'text']], ['tag2', ['name', 'text1', 'text2', 'text3', 'text4', 'text5']]]) {
  test(`${tag}: every text of the template row lies whole inside its box`, async () => {
    const page = await openPrintPage(suite.browser, suite.program.baseUrl, tag)
    await importWorkbook(page, suite.workbook)
    await page.waitForFunction(() => document.getElementById('name').textContent === '岚朔科技集团')
    await page.addStyleTag({ content: '#tag img { visibility: hidden }' })
    await page.evaluate(() => document.fonts.ready)
    await page.locator('#tag').screenshot({ path: artifactPath(`canvas-${tag}.png`) })
    for (const id of ids) {
      const { height, ink } = await inkRows(page, id)
      const text = await page.locator('#' + id).textContent()
      assert.ok(ink.length > 0, `${id} "${text}" shows ink`)
      assert.ok(ink[0] > 0 && ink[ink.length - 1] < height - 1,
        `${id} "${text}": ink on rows ${ink[0]}..${ink[ink.length - 1]} of a ${height} px box touches its edge`)
    }
    assert.deepEqual(page.errors, [])
    await page.close()
  })
}
