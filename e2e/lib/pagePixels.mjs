// The pixels of a box of a page, from a screenshot decoded in the page: for each row of the box
// whether it holds ink, and the bounds of the pixels darker than `dark` (0-255, every channel).
export async function pagePixels (page, box, dark) {
  const png = await page.screenshot({ clip: box })
  return page.evaluate(async ({ data, dark }) => {
    const image = new Image()
    image.src = 'data:image/png;base64,' + data
    await image.decode()
    const canvas = document.createElement('canvas')
    canvas.width = image.width
    canvas.height = image.height
    const context = canvas.getContext('2d')
    context.drawImage(image, 0, 0)
    const { data: pixels } = context.getImageData(0, 0, image.width, image.height)
    const inkRows = []
    const bounds = { left: Infinity, top: Infinity, right: -Infinity, bottom: -Infinity }
    for (let y = 0; y < image.height; y++) {
      for (let x = 0; x < image.width; x++) {
        const i = (y * image.width + x) * 4
        if (pixels[i] >= dark && pixels[i + 1] >= dark && pixels[i + 2] >= dark) continue
        if (inkRows.at(-1) !== y) inkRows.push(y)
        Object.assign(bounds, { left: Math.min(bounds.left, x), top: Math.min(bounds.top, y), right: Math.max(bounds.right, x + 1), bottom: Math.max(bounds.bottom, y + 1) })
      }
    }
    return { height: image.height, inkRows, bounds }
  }, { data: png.toString('base64'), dark })
}
