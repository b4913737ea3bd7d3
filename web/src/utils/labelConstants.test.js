import { describe, it, expect } from 'vitest'
import * as label from './labelConstants.js'

// The numbers the printer and the built-in layouts were made for, each derived from the label's
// millimetres: a change to one of the base values shows here as every number it moves.
describe('labelConstants', () => {
  it.each([
    ['label width in dots (PTK_SetLabelWidth)', 'LABEL_WIDTH_DOTS', 780],
    ['label height in dots (PTK_SetLabelHeight)', 'LABEL_HEIGHT_DOTS', 420],
    ['gap between labels in dots', 'LABEL_GAP_DOTS', 60],
    ['canvas pixels a millimetre', 'CANVAS_PX_PER_MM', 6],
    ['canvas width in pixels', 'CANVAS_WIDTH_PX', 390],
    ['canvas height in pixels', 'CANVAS_HEIGHT_PX', 210]
  ])('%s', (_, name, value) => {
    expect(label[name]).toBe(value)
  })

  it('a canvas pixel is a whole number of dots, so the label is a whole number of pixels', () => {
    expect(label.CANVAS_WIDTH_PX * label.DOTS_PER_PIXEL).toBe(label.LABEL_WIDTH_DOTS)
    expect(label.CANVAS_HEIGHT_PX * label.DOTS_PER_PIXEL).toBe(label.LABEL_HEIGHT_DOTS)
    expect(Number.isInteger(label.CANVAS_WIDTH_PX) && Number.isInteger(label.CANVAS_HEIGHT_PX)).toBe(true)
  })
})
