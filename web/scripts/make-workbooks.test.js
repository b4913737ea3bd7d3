// @vitest-environment node
import { describe, it, expect } from 'vitest'
import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import * as XLSX from 'xlsx'
import { TEMPLATES, buildWorkbook } from './make-workbooks.mjs'

const committed = (file) => readFileSync(fileURLToPath(new URL(`../public/excel/${file}`, import.meta.url)))

describe.each(TEMPLATES.map((t) => [t.file, t]))('%s', (file, { rows }) => {
  // Read back both the freshly built and the committed workbook, so the two cannot drift apart.
  const variants = [
    ['built', XLSX.write(buildWorkbook(rows), { type: 'buffer', bookType: 'xlsx', bookSST: true })],
    ['committed', committed(file)]
  ]

  it.each(variants)('%s: three sheets, text cells in Sheet1 only', (_, data) => {
    const book = XLSX.read(data, { cellNF: true, cellStyles: true })
    expect(book.SheetNames).toEqual(['Sheet1', 'Sheet2', 'Sheet3'])
    const sheet = book.Sheets.Sheet1
    const lastColumn = String.fromCharCode(64 + rows[0].length)
    expect(sheet['!ref']).toBe(`A1:${lastColumn}2`)
    expect(XLSX.utils.sheet_to_json(sheet, { header: 1 })).toEqual(rows)
    for (const [address, cell] of Object.entries(sheet)) {
      if (!address.startsWith('!')) expect(cell.t, address).toBe('s')
    }
    expect(book.Sheets.Sheet2['A1']).toBeUndefined()
    expect(book.Sheets.Sheet3['A1']).toBeUndefined()
    const widths = sheet['!cols'].map((c) => c.width)
    expect(widths[1]).toBeCloseTo(32.6, 0)
    widths.filter((_, i) => i !== 1).forEach((w) => expect(w).toBeCloseTo(20.4, 0))
  })

  it.each(variants)('%s: text number format on G1, G2 and F2 where present', (_, data) => {
    const sheet = XLSX.read(data, { cellNF: true }).Sheets.Sheet1
    for (const address of ['G1', 'G2', 'F2']) {
      if (sheet[address]) expect(sheet[address].z, address).toBe('@')
    }
    if (rows[0].length === 7) expect(sheet.A2.z).not.toBe('@')
  })
})
