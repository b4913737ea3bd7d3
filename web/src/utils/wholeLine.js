// Keeps every text line of the label canvas whole inside its box. The layouts give each text a box
// barely taller than its glyph size (16 px text in 18 px boxes), and a bold ideograph or a tail of
// g, j, p, q, y or of a bracket needs more than that with the face's own line box: the box cut
// them. Here each text gets the glyph size that keeps the ink of capitals, ideographs, descenders
// and brackets inside its box, at most the layout's, and a line height that centres that ink in the
// box. The box itself (width, height, place), and so what is measured and printed, stays as it is.

// The tallest ink a line may hold: capitals, descenders, brackets, ideographs.
export const INK_PROBE = 'HMgjpqy()[]{}|/（）【】详细标医院'
// Blank pixel rows kept free above and below the ink: glyph edges are smoothed over a pixel.
const CLEAR_PX = 1
const PROBE_PX = 100
// Rounds of placing the baseline; each measures the element once.
const MAX_ROUNDS = 4

let context = null
// An engine without font loading lays nothing out (a test document): nothing to measure there.
function measuringContext () {
  if (typeof document === 'undefined' || !document.fonts) return null
  if (!context) context = document.createElement('canvas').getContext('2d')
  return context
}

// The CSS font text of a computed style at `sizePx`.
const fontText = (style, sizePx) => `${style.fontStyle} ${style.fontWeight} ${sizePx}px ${style.fontFamily}`

/** Loads the faces the canvas texts use, so that they are measured in the face they show in. */
export function loadFaces (nodes) {
  if (typeof document === 'undefined' || !document.fonts || !document.fonts.load) return Promise.resolve()
  const fonts = new Set(nodes.map((node) => fontText(getComputedStyle(node), parseFloat(getComputedStyle(node).fontSize))))
  return Promise.all([...fonts].map((font) => document.fonts.load(font, INK_PROBE).catch(() => []))).then(() => {})
}

// Where the engine puts the baseline in `node`, from the top of its content box, in px.
function baselineOf (node) {
  const mark = document.createElement('span')
  mark.style.cssText = 'display:inline-block;width:0;height:0;vertical-align:baseline'
  // First in the element: a name that wraps has its first line's baseline measured.
  node.insertBefore(mark, node.firstChild)
  const style = getComputedStyle(node)
  const top = node.getBoundingClientRect().top + parseFloat(style.borderTopWidth || 0) + parseFloat(style.paddingTop || 0)
  const baseline = mark.getBoundingClientRect().top - top
  node.removeChild(mark)
  return baseline
}

/**
 * Sets the glyph size and line height of the text element `node`, whose box is `boxHeight` px
 * high and whose layout glyph size is `layoutSize` px, so that INK_PROBE lies whole inside the
 * box. Returns false where the page cannot measure (no 2D canvas).
 */
export function fitLine (node, boxHeight, layoutSize) {
  const ctx = measuringContext()
  if (!ctx || !(boxHeight > 0) || !(layoutSize > 0)) return false
  const style = getComputedStyle(node)
  // Measured large: engines round ink bounds to whole pixels.
  ctx.font = fontText(style, PROBE_PX)
  const probe = ctx.measureText(INK_PROBE)
  const up = probe.actualBoundingBoxAscent / PROBE_PX
  const down = probe.actualBoundingBoxDescent / PROBE_PX
  if (!(up + down > 0)) return false
  const size = Math.floor(Math.min(layoutSize, (boxHeight - 2 * CLEAR_PX) / (up + down)) * 10) / 10
  node.style.fontSize = `${size}px`
  // The ink's middle on the box's middle. The baseline moves by about half of any change of the
  // line height; engines put it on whole pixels, so a few rounds settle on the nearest place.
  const wanted = (boxHeight + (up - down) * size) / 2
  let lineHeight = boxHeight
  let best = { miss: Infinity, lineHeight }
  for (let round = 0; round < MAX_ROUNDS; round++) {
    node.style.lineHeight = `${lineHeight}px`
    const miss = wanted - baselineOf(node)
    if (Math.abs(miss) < Math.abs(best.miss)) best = { miss, lineHeight }
    if (Math.abs(miss) <= 0.5) break
    lineHeight = Math.round((lineHeight + 2 * miss) * 100) / 100
  }
  node.style.lineHeight = `${best.lineHeight}px`
  return true
}
