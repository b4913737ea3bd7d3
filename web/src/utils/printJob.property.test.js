// @vitest-environment jsdom
// Any cell text (control characters, lone surrogates, markup, commas and quotes, 100,000
// characters) goes through the job builder into a job whose wire form, the UTF-8 bytes the
// page posts, parses back to the same command list and the same printed texts.
import { describe, it, expect, beforeEach } from 'vitest'
import fc from 'fast-check'
import * as postek from './postek'
import { tag1, tag2 } from './tags'
import { recordJob, printValue, RFID_KEY } from './printJob'
import { sampleRow } from './__fixtures__/workedExample'

const BASE = 'https://asset.example.cn'
const TEXT_FIELDS_BEFORE_VALUE = 10 // x,y,height,width,face,spin,weight,italic,underline,strike

// The QR code's box holds any code of up to 40 characters (a smaller one refuses the label).
const boxes = (template) => Object.fromEntries(template.map((el) => [el.elementId, el.elementId === 'img' ? { x: 1, y: 2, width: 126, height: 126 } : { x: 1, y: 2, width: 30, height: 12 }]))

// The body exactly as api/t.js sends it, read back as the print service reads it.
function throughTheWire (list) {
  const bytes = new TextEncoder().encode(JSON.stringify({ reqParam: '1', printparams: JSON.stringify(list) }))
  const body = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes))
  expect(body.reqParam).toBe('1')
  return JSON.parse(body.printparams)
}

const shortHostileText = fc.oneof(
  fc.string({ unit: 'binary', maxLength: 40 }),
  fc.string({ unit: fc.constantFrom('\u0000', '\u0001', '\u001f', '\u007f', '\u2028', '\ud800', '\udfff', '\ufeff', ',', '"', '\\', '\n', '\r', '<', '>', '&', '甲', '😀'), maxLength: 40 }),
  fc.constantFrom('<script>alert(1)</script>', '<img src=x onerror=alert(1)>', '","', '"\\"', ',,,', '__proto__', 'constructor')
)
const hostileText = fc.oneof(
  shortHostileText,
  fc.string({ unit: 'binary', minLength: 1, maxLength: 3 }).map((s) => s.repeat(Math.ceil(100000 / s.length)).slice(0, 100000))
)

// An RFID code long enough to need a QR code wider than its box is refused before the job is built.
const row = fc.record({ cells: fc.array(hostileText, { minLength: 7, maxLength: 7 }), rfid: shortHostileText })
  .map(({ cells, rfid }) => {
    const keys = Object.keys(sampleRow())
    const r = Object.fromEntries(keys.map((key, i) => [key, cells[i % cells.length]]))
    r[RFID_KEY] = rfid
    return r
  })

beforeEach(() => postek.clean())

describe('job builder with any cell text', () => {
  it.each([['tag1', tag1], ['tag2', tag2]])('%s: the wire form parses back to the same commands and texts', (_, build) => {
    const template = build()
    fc.assert(fc.property(fc.array(row, { minLength: 1, maxLength: 3 }), (rows) => {
      postek.clean()
      recordJob(template, boxes(template), rows, BASE)
      const list = postek.getData()
      postek.clean()
      const back = throughTheWire(list)
      expect(back).toEqual(list)

      // Label by label: each text element prints its own value, whole, after its ten fields.
      const texts = template.filter((el) => el.print && el.print.api === 'PTK_DrawText_TrueType')
      const drawn = back.filter((entry) => 'PTK_DrawText_TrueType' in entry).map((entry) => entry.PTK_DrawText_TrueType)
      const expected = rows.flatMap((r) => texts.map((el) => printValue(el, r)))
      expect(drawn.map((value) => value.split(',').slice(TEXT_FIELDS_BEFORE_VALUE).join(','))).toEqual(expected)
      const tags = back.filter((entry) => 'PTK_RWRFIDLabel' in entry).map((entry) => entry.PTK_RWRFIDLabel)
      expect(tags).toEqual(rows.map((r) => `1,0,0,4,1,${r[RFID_KEY]}`))
    }), { numRuns: 40 })
  })
})
