// @vitest-environment node
// Damaged and hostile copies of the fixture workbooks and CSV files: whatever the bytes, the
// reader gives rows of plain values or refuses with a reason the operator can read, never
// another exception, and every input finishes within the test's time bound.
import { describe, it, expect } from 'vitest'
import fc from 'fast-check'
import { readFileSync } from 'node:fs'
import path from 'node:path'
import { readSheetRows } from '../index.js'
import { ImportRefusal, REASONS } from '../importRefusal.js'
import { workbookBytes, patchParts } from './workbookFixtures.js'

const TEMPLATES = path.resolve(__dirname, '../../../../public/excel')
const utf8 = (s) => new TextEncoder().encode(s)

const FIXTURES = {
  template: new Uint8Array(readFileSync(path.join(TEMPLATES, '打印模板.xlsx'))),
  emptyTemplate: new Uint8Array(readFileSync(path.join(TEMPLATES, '打印模板-空标.xlsx'))),
  biff8: workbookBytes({ Sheet1: [['医院名称', 'RFID', '数量'], ['甲', 'E200', 3], ['乙', 'E201', true]] }, { bookType: 'biff8' }),
  gbkCsv: new Uint8Array(readFileSync(path.join(__dirname, 'fixtures', 'template-gbk.csv'))),
  utf8Csv: utf8('\ufeff医院名称,RFID,备注\n"岚朔, 科技",B000,"引号""内"\n甲,E1,2013-03-02\n'),
  tabText: utf8('名称\tRFID\n甲\tE1\n')
}
const ZIPPED = ['template', 'emptyTemplate']
const VALID_REASONS = new Set(Object.values(REASONS))

// Rows of plain values, or a refusal with one of the known reasons (or one that carries numbers).
function checkOutcome (bytes) {
  let rows
  try {
    rows = readSheetRows(bytes)
  } catch (error) {
    expect(error).toBeInstanceOf(ImportRefusal)
    expect(VALID_REASONS.has(error.reason) || /^(表格过大|文件过大)：|^文件是文本，但不是页面能读的编码|^文件混用了两种编码：|^第 [\d,]+ 行 [A-Z]+ 列的单元格超过/.test(error.reason)).toBe(true)
    return
  }
  expect(Array.isArray(rows)).toBe(true)
  for (const row of rows) {
    for (const [key, value] of Object.entries(row)) {
      expect(key).toContain('@:')
      expect(value === undefined || value === null || ['string', 'number', 'boolean'].includes(typeof value)).toBe(true)
    }
  }
}

// Byte-level damage: overwritten bytes, a cut, a stretch repeated, random bytes put in. Zipped
// workbooks are damaged inside their parts below instead: the workbook library never returns
// from some damaged compressed streams (fixtures/regressions/inflate-never-ends.xlsx), which
// no reader of ours can bound on the page thread.
const damage = fc.record({
  base: fc.constantFrom(...Object.keys(FIXTURES).filter((name) => !ZIPPED.includes(name))),
  writes: fc.array(fc.tuple(fc.nat(), fc.integer({ min: 0, max: 255 })), { maxLength: 24 }),
  cut: fc.option(fc.nat()),
  repeat: fc.option(fc.tuple(fc.nat(), fc.integer({ min: 1, max: 512 }), fc.integer({ min: 1, max: 64 }))),
  insert: fc.option(fc.tuple(fc.nat(), fc.uint8Array({ maxLength: 64 })))
})

function damaged ({ base, writes, cut, repeat, insert }) {
  let bytes = Uint8Array.from(FIXTURES[base])
  for (const [at, value] of writes) if (bytes.length) bytes[at % bytes.length] = value
  if (repeat) {
    const [at, length, times] = repeat
    const start = at % (bytes.length + 1)
    const piece = bytes.subarray(start, start + length)
    bytes = Uint8Array.from([...bytes.subarray(0, start), ...Array(times).fill([...piece]).flat(), ...bytes.subarray(start)])
  }
  if (insert) {
    const [at, extra] = insert
    const where = at % (bytes.length + 1)
    bytes = Uint8Array.from([...bytes.subarray(0, where), ...extra, ...bytes.subarray(where)])
  }
  if (cut !== null) bytes = bytes.subarray(0, cut % (bytes.length + 1))
  return bytes
}

// Markup-level damage inside a workbook's parts, past the zip layer: pieces of the XML replaced
// with fragments that the reader must survive (huge ranges, bad references, odd cell types).
const XML_FRAGMENTS = [
  '<dimension ref="A1:XFD1048576"/>', '<c r="XFD1048576" t="s"><v>0</v></c>', '<c r="A1" t="s"><v>99999</v></c>',
  '<c r="A0"><v>1</v></c>', '<c r="ZZZZZ1"><v>1</v></c>', '<c t="e"><v>#NULL!</v></c>', '<c t="b"><v>2</v></c>',
  '<c t="d"><v>not a date</v></c>', '<c><f>1/0</f></c>', '<row r="-1">', '<row r="1048577">', '</row>', '<si><t>',
  '</t></si>', '<t xml:space="preserve">\u0000\ud800</t>', '&#0;', '&amp;', '<![CDATA[', ']]>', '<!--', '"', "'", '<', '>',
  '<sheet name="" sheetId="0" r:id="rId99"/>', '<mergeCell ref="A1:XFD1048576"/>', '<v>1e309</v>', '<v>-0</v>', ''
]
const PARTS = ['xl/worksheets/sheet1.xml', 'xl/sharedStrings.xml', 'xl/workbook.xml', 'xl/styles.xml', '[Content_Types].xml']

const markupDamage = fc.record({
  base: fc.constantFrom(...ZIPPED),
  part: fc.constantFrom(...PARTS),
  edits: fc.array(fc.tuple(fc.nat(), fc.nat({ max: 40 }), fc.constantFrom(...XML_FRAGMENTS)), { minLength: 1, maxLength: 6 })
})

function markupDamaged ({ base, part, edits }) {
  try {
    return patchParts(FIXTURES[base], {
      [part]: (text) => edits.reduce((t, [at, length, fragment]) => {
        const start = at % (t.length + 1)
        return t.slice(0, start) + fragment + t.slice(start + length)
      }, text)
    })
  } catch {
    return null // the fixture has no such part
  }
}

describe('sheet reader on damaged input', () => {
  it('the fixtures themselves read as rows', () => {
    for (const bytes of Object.values(FIXTURES)) expect(readSheetRows(bytes).length).toBeGreaterThan(0)
  })

  it('gives rows or a refusal with its reason for bytes damaged anywhere', () => {
    fc.assert(fc.property(damage, (d) => checkOutcome(damaged(d))), { numRuns: 200 })
  })

  it('gives rows or a refusal with its reason for workbooks whose markup is damaged', () => {
    fc.assert(fc.property(markupDamage, (d) => {
      const bytes = markupDamaged(d)
      if (bytes) checkOutcome(bytes)
    }), { numRuns: 150 })
  })

  it('gives rows or a refusal for any bytes at all', () => {
    fc.assert(fc.property(fc.uint8Array({ maxLength: 4096 }), (bytes) => checkOutcome(bytes)), { numRuns: 300 })
  })
})
