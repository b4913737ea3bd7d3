// The layouts name PRINT_FONT, "微软雅黑" (Microsoft YaHei), in boxes only a little taller than
// the font: 16 px text in 18 px boxes. Where YaHei is installed the canvas uses it as it is.
// Elsewhere the browser falls back to another CJK face whose taller glyphs and line box the boxes
// cut. This adds, only there, a face under the same name: the asset tree's Source Han Sans, scaled
// to YaHei's glyph size, whose file carries the ideographic em box as its line box (made at build
// time, see web/scripts/canvas-face.py), so a line box centred in its element shows the glyphs
// whole. The line box is in the file, not in CSS descriptors, because not every web view honours
// those.
// Display only: nothing printed changes.
import { PRINT_FONT } from './labelConstants.js'

const SOURCES = 'url("/assets/fonts/SourceHanSansSC-Medium-canvas.otf") format("opentype")'

export const STAND_IN_DESCRIPTORS = {
  // YaHei's ideographs fill less of the em than those of Source Han Sans.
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
  if (fontInstalled(PRINT_FONT) || fontInstalled('Microsoft YaHei')) return null
  added = new FontFace(PRINT_FONT, SOURCES, STAND_IN_DESCRIPTORS)
  document.fonts.add(added)
  added.load().catch((error) => console.warn(`canvas face for ${PRINT_FONT} did not load:`, error))
  return added
}
