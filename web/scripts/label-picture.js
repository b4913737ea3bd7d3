// HTML that draws one label layout the way the print page shows it after an import, scaled to fit
// a picture of the given size. Used to make the chooser's pictures.
import { CANVAS_HEIGHT_PX, CANVAS_WIDTH_PX, PRINT_FONT } from '../src/utils/labelConstants.js'

const escapeHtml = (text) => String(text).replace(/[&<>"]/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[c])

function styleText (style) {
  return Object.entries(style)
    .filter(([key]) => key !== 'v' && key !== 'r')
    .map(([key, value]) => `${key}:${value}`)
    .join(';')
}

// Text of a text element: a column-bound element shows the row's value, with the column's title
// as its prefix when the title is dynamic.
function elementText (el, row) {
  const cell = el.excelCol && row[el.excelCol]
  if (!cell || el.fixedValue) return (el.label || '') + (el.value || '')
  return (el.dynamicLabel ? cell.title : (el.label || '')) + cell.value
}

export function renderLabelHtml (template, { width, height, pictures, row = {} }) {
  const margin = 6
  const scale = Math.min((width - margin * 2) / CANVAS_WIDTH_PX, (height - margin * 2) / CANVAS_HEIGHT_PX)
  const left = (width - CANVAS_WIDTH_PX * scale) / 2
  const top = (height - CANVAS_HEIGHT_PX * scale) / 2
  const body = template.map((el) => {
    if (el.element === 'img') {
      const src = el.elementId === 'img' ? pictures.qr : pictures.logo
      return `<img id="${el.elementId}" src="${src}" style="${styleText(el.style)}">`
    }
    return `<span id="${el.elementId}" style="${styleText(el.style)}">${escapeHtml(elementText(el, row))}</span>`
  }).join('\n')
  return `<!DOCTYPE html><html><head><meta charset="utf-8"><style>
@font-face{font-family:"${PRINT_FONT}";src:local("Microsoft YaHei"),local("Noto Sans CJK SC"),local("NotoSansCJKsc-Regular")}
html,body{margin:0;padding:0;background:transparent}
#tag{position:absolute;left:${left}px;top:${top}px;width:${CANVAS_WIDTH_PX}px;height:${CANVAS_HEIGHT_PX}px;
transform:scale(${scale});transform-origin:0 0;background:#fff;border:1px solid #c9ccd3;border-radius:10px;
box-sizing:border-box;overflow:hidden;font-family:"Microsoft YaHei","Noto Sans CJK SC",sans-serif;color:#000}
#tag span{display:block;line-height:1}
</style></head><body><div id="tag">${body}</div></body></html>`
}
