// @vitest-environment jsdom
// @vitest-environment-options {"url": "http://127.0.0.1:1314/print.html#/"}
import { describe, it, expect, afterEach, vi } from 'vitest'
import { tag1, tag2, getImgPath } from './tags.js'

const CANVAS = { width: 390, height: 210 }
const TRANSFORM = /^translate3d\((\d+)px,(\d+)px, 1px\)$/

function box (el) {
  const m = TRANSFORM.exec(el.style.transform)
  if (!m) throw new Error(`${el.elementId}: transform ${el.style.transform} is not translate3d(Xpx,Ypx, 1px)`)
  return { x: +m[1], y: +m[2], w: parseFloat(el.style.width), h: parseFloat(el.style.height) }
}

const TEXT_PARAM = { type: 'text', value: '默认值', disabled: 'disabled' }
const LOGO_URL = 'http://127.0.0.1:1314/img/rfid.png'

// [elementId, element, value, label, excelCol, excelKey, print, x, y, width, height]
const TAG1 = [
  ['name', 'span', '医院名称', undefined, 1, '医院名称', { api: 'PTK_DrawText_TrueType' }, 158, 40, 200, 26],
  ['text1', 'span', '关注禾澈云公众号', undefined, undefined, undefined, { api: 'PTK_DrawText_TrueType' }, 158, 128, 200, 18],
  ['text2', 'span', '扫码报修/计量/保养', undefined, undefined, undefined, { api: 'PTK_DrawText_TrueType' }, 158, 148, 200, 18],
  ['img', 'img', undefined, undefined, undefined, undefined, { api: 'PTK_DrawBar2D_QR' }, 20, 40, 126, 126],
  ['text', 'span', 'Excel第2列数据', '', 2, 'RFID', { api: 'PTK_DrawText_TrueType', w: 600 }, 158, 80, 220, 19],
  ['img2', 'img', undefined, undefined, undefined, undefined, { api: 'PTK_AnyGraphicsPrint', imgUrl: LOGO_URL }, 310, 130, 65, 40]
]
const TAG2 = [
  ['name', 'span', '医院名称', undefined, 1, '医院名称', { api: 'PTK_DrawText_TrueType' }, 160, 20, 200, 26],
  ['img', 'img', undefined, undefined, undefined, undefined, { api: 'PTK_DrawBar2D_QR' }, 20, 60, 125, 125],
  ['img2', 'img', undefined, undefined, undefined, undefined, { api: 'PTK_AnyGraphicsPrint', imgUrl: LOGO_URL }, 100, 20, 50, 30],
  ...['资产编号', '资产名称', '规格型号', '归属科室', '启用日期'].map((key, i) =>
    [`text${i + 1}`, 'span', `Excel第${i + 3}列数据`, `动态值${i + 1}：`, i + 3, key, { api: 'PTK_DrawText_TrueType' }, 160, 60 + 26 * i, 220, 18])
]

describe.each([['tag1', tag1, TAG1], ['tag2', tag2, TAG2]])('%s', (name, build, table) => {
  it('lists the elements in drawing order with their fields and boxes', () => {
    const list = build()
    expect(list.map((el) => el.elementId)).toEqual(table.map((row) => row[0]))
    table.forEach(([id, element, value, label, excelCol, excelKey, print, x, y, w, h], i) => {
      const el = list[i]
      expect({ id: el.elementId, element: el.element, value: el.value, label: el.label, excelCol: el.excelCol, excelKey: el.excelKey })
        .toEqual({ id, element, value, label, excelCol, excelKey })
      expect(el.print).toEqual(print)
      expect(box(el)).toEqual({ x, y, w, h })
      expect(el.style.position).toBe('absolute')
      expect('value' in el).toBe(value !== undefined)
      expect('label' in el).toBe(label !== undefined)
      expect('excelCol' in el).toBe(excelCol !== undefined)
    })
  })

  it('gives text elements the text properties and pictures their source', () => {
    for (const el of build()) {
      if (el.element === 'span') expect(el.param).toEqual(TEXT_PARAM)
      else expect(el.param).toEqual({ draggable: false, src: el.elementId === 'img' ? './img/qrcode.png' : './img/rfid.bmp' })
      if (el.elementId === 'img') expect([el.style.v, el.style.r]).toEqual([1, 9])
    }
  })

  it('returns a new list at every call', () => {
    const first = build()
    first[0].style.width = '1px'
    first[0].param.value = 'changed'
    first.pop()
    expect(build()).toEqual(JSON.parse(JSON.stringify(build())))
    expect(build()).toHaveLength(table.length)
    expect(build()[0].style.width).toBe('200px')
    expect(build()[0].param.value).toBe('默认值')
  })

  it('keeps numbers and true/false through the JSON hand-off', () => {
    const list = build()
    const back = JSON.parse(JSON.stringify(list))
    expect(back).toEqual(list)
    expect(typeof back[0].style['font-weight']).toBe('number')
    expect(typeof back[0].excelCol).toBe('number')
    expect(back[0].fixedValue).toBe(false)
    const qr = back.find((el) => el.elementId === 'img')
    expect(qr.style.v).toBe(1)
    expect(qr.style.r).toBe(9)
    expect(qr.param.draggable).toBe(false)
  })

  it('keeps every element inside the 390 × 210 canvas', () => {
    for (const el of build()) {
      const b = box(el)
      expect(b.x + b.w, el.elementId).toBeLessThanOrEqual(CANVAS.width)
      expect(b.y + b.h, el.elementId).toBeLessThanOrEqual(CANVAS.height)
    }
  })

  it('has unique element ids and column numbers', () => {
    const list = build()
    const ids = list.map((el) => el.elementId)
    expect(new Set(ids).size).toBe(ids.length)
    expect(ids).not.toContain('tag')
    expect(ids).not.toContain('app')
    const cols = list.filter((el) => el.excelCol !== undefined).map((el) => el.excelCol)
    expect(new Set(cols).size).toBe(cols.length)
  })
})

describe('field details', () => {
  it('marks tag1 fixed lines and the column-bound RFID line', () => {
    const [name, text1, text2, , text] = tag1()
    expect([name.fixedValue, text1.fixedValue, text2.fixedValue]).toEqual([false, true, true])
    expect('fixedValue' in text).toBe(false)
    expect(text.excelTitle).toBe('')
    expect(name.style).toEqual({
      position: 'absolute', transform: 'translate3d(158px,40px, 1px)', width: '200px', height: '26px',
      'font-weight': 600, 'font-size': '22px', 'font-family': '微软雅黑'
    })
  })

  it('gives tag2 lines dynamic titles and their style keys in order', () => {
    const lines = tag2().slice(3)
    for (const line of lines) {
      expect(line.dynamicLabel).toBe(true)
      expect(line.excelTitle).toBe('')
      expect('fixedValue' in line).toBe(false)
      expect(Object.keys(line.style)).toEqual(['font-family', 'width', 'height', 'position', 'transform', 'white-space', 'overflow', 'text-overflow'])
    }
    expect(lines.at(-1).style.transform).toBe('translate3d(160px,164px, 1px)')
  })
})

describe('logo address', () => {
  afterEach(() => vi.unstubAllGlobals())

  it('resolves against the page origin', () => {
    expect(getImgPath()).toBe(LOGO_URL)
  })

  it('follows another origin, built at call time', () => {
    vi.stubGlobal('location', new URL('https://example.test:8443/some/path/print.html#/'))
    expect(getImgPath()).toBe('https://example.test:8443/img/rfid.png')
    expect(tag1()[5].print.imgUrl).toBe('https://example.test:8443/img/rfid.png')
    expect(tag2()[2].print.imgUrl).toBe('https://example.test:8443/img/rfid.png')
  })
})
