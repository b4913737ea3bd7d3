// Workbooks written by libraries that store non-ASCII text as numeric character references
// ("&#131072;"): every reference comes back as its code point, those beyond U+FFFF included.
import { describe, it, expect } from 'vitest'
import { readSheetRows } from '../index.js'
import { workbookBytes, patchParts } from './workbookFixtures.js'

const HOLDER = 'HOLDER'

// The template's first two columns, the hospital name written as `xml` in the sheet part.
function workbookWithName (xml) {
  const bytes = workbookBytes({ Sheet1: [['医院名称', 'RFID'], [HOLDER, 'E2000017221101']] })
  return patchParts(bytes, { 'xl/worksheets/sheet1.xml': (text) => text.replace(HOLDER, xml) })
}

describe('numeric character references in a workbook', () => {
  it.each([
    ['decimal, beyond U+FFFF', '&#40777;&#40856;&#38736;&#131072;医院', '齉龘靐𠀀医院'],
    ['hexadecimal, beyond U+FFFF', '&#x20000;&#x2A6D6;', '𠀀𪛖'],
    ['the last code point', '&#1114111;', '\u{10FFFF}'],
    ['within U+FFFF, as before', '&#21307;&#x9662;', '医院'],
    ['beyond any code point: kept as written', '&#1114112;', '&#1114112;'],
    ['a control character is kept to be named', 'A&#1;B', 'A\u0001B']
  ])('%s', (_, xml, expected) => {
    const rows = readSheetRows(workbookWithName(xml))
    expect(rows).toHaveLength(1)
    expect(rows[0]['医院名称@:0']).toBe(expected)
  })
})
