// The layouts name "微软雅黑" (Microsoft YaHei) in boxes only a little taller than the font: 16 px
// text in 18 px boxes. Where YaHei is installed the canvas uses it as it is. Elsewhere the browser
// falls back to another CJK face whose taller glyphs and line box the boxes cut. This adds, only
// there, a face under the same name that takes a common CJK face (or the Source Han Sans of the
// asset tree), scaled to YaHei's glyph size, with the ideographic em box as its line box, so a
// line box centred in its element shows the glyphs whole. Display only: nothing printed changes.
export const CANVAS_FAMILY = '微软雅黑'

const SOURCES = [
  'local("Noto Sans CJK SC")', 'local("NotoSansCJKsc-Regular")', 'local("Source Han Sans SC")',
  'local("SourceHanSansSC-Regular")', 'local("WenQuanYi Micro Hei")',
  'url("/assets/fonts/SourceHanSansSC-Medium-2.otf") format("opentype")'
].join(', ')

export const STAND_IN_DESCRIPTORS = {
  ascentOverride: '88%',
  descentOverride: '12%',
  lineGapOverride: '0%',
  // YaHei's ideographs fill less of the em than those of Noto Sans CJK and Source Han Sans.
  sizeAdjust: '88%'
}

// A family is installed when text set in it, with monospace behind, measures otherwise than in
// monospace alone.
export function fontInstalled (family) {
  const context = document.createElement('canvas').getContext('2d')
  if (!context) return false
  const sample = '微软雅黑 WMgl0'
  context.font = '40px monospace'
  const fallback = context.measureText(sample).width
  context.font = `40px "${family}", monospace`
  return context.measureText(sample).width !== fallback
}

let added = null

/** Adds the stand-in face once per page unless YaHei is installed; returns it (or null). */
export function useCanvasFace () {
  if (added || typeof FontFace === 'undefined' || !document.fonts) return added
  if (fontInstalled(CANVAS_FAMILY) || fontInstalled('Microsoft YaHei')) return null
  added = new FontFace(CANVAS_FAMILY, SOURCES, STAND_IN_DESCRIPTORS)
  document.fonts.add(added)
  added.load().catch((error) => console.warn('canvas face for 微软雅黑 did not load:', error))
  return added
}
