// @vitest-environment jsdom
// A sheet's RFID codes reach the job (the tag write and the QR code) exactly as the cell shows
// them, from CSV, xlsx and xls alike, or the row is named before anything is sent.
import { describe, expect, it } from 'vitest'
import * as postek from '../../postek'
import { tag1 } from '../../tags'
import { recordJob } from '../../printJob'
import { entriesOf, planOf, rowsToSend } from '../../printPlan'
import { readSheetRows } from '../index.js'
import { attachCodeNotes, codeNoteOf, codeNotesOf } from '../codeNotes.js'
import { patchParts, workbookBytes } from './workbookFixtures.js'

const BASE = 'https://asset.example.cn'
const HEADERS = ['医院名称', 'RFID', '资产名称：']
const template = tag1()
const boxes = Object.fromEntries(template.map((el, i) => [el.elementId,
  el.elementId === 'img' ? { x: 20, y: 40, width: 126, height: 126 } : { x: i, y: 2 * i, width: 100, height: 18 }]))

const SCIENTIFIC = '单元格存的是数字，Excel 以科学计数法显示，编码原文已无法得知；请把这一列设为“文本”格式后重新输入编码'
const FIFTEEN_DIGITS = '单元格存的是 16 位以上的数字，Excel 只保留 15 位有效数字，其后各位已变成 0；请把这一列设为“文本”格式后重新输入编码'
const THOUSANDS = '单元格存的是数字，显示带千位分隔符；请把这一列设为“文本”格式后重新输入编码'
const notWhole = (value) => `单元格存的是数字 ${value}，显示的不是它一位不差写出的整数；请把这一列设为“文本”格式后重新输入编码`

function csvBytes (field) {
  const quoted = /[",\r\n]/.test(field) ? '"' + field.replace(/"/g, '""') + '"' : field
  return new TextEncoder().encode('\ufeff' + HEADERS.join(',') + '\r\n岚朔科技集团,' + quoted + ',离心机\r\n')
}

const bookBytes = (cell, bookType) => workbookBytes({ Sheet1: [HEADERS, ['岚朔科技集团', cell, '离心机']] }, { bookType })

const SOURCES = {
  CSV: (code) => csvBytes(code),
  'xlsx text cell': (code) => bookBytes({ t: 's', v: code }, 'xlsx'),
  'xls text cell': (code) => bookBytes({ t: 's', v: code }, 'biff8')
}

/**
 * What one sheet's single data row becomes: `sent` the tag write's data and the QR code's, when
 * the row goes out; `named` the row as the check before printing names it.
 */
function outcome (bytes) {
  const rows = readSheetRows(bytes)
  expect(rows).toHaveLength(1)
  const plan = planOf(entriesOf(rows, 'all'), false)
  expect(plan.refusal).toBeUndefined()
  const { sent, leftOut } = rowsToSend(plan.checks, [], false)
  postek.clean()
  recordJob(template, boxes, sent.map((e) => e.row), BASE)
  const job = postek.getData()
  postek.clean()
  const writes = job.filter((c) => c.PTK_RWRFIDLabel).map((c) => c.PTK_RWRFIDLabel.replace(/^1,0,0,4,1,/, ''))
  const qrs = job.filter((c) => c.PTK_DrawBar2D_QR).map((c) => c.PTK_DrawBar2D_QR.slice(c.PTK_DrawBar2D_QR.indexOf(BASE + '/sn/') + BASE.length + 4))
  expect(qrs).toEqual(writes) // the QR code carries what the tag carries
  return { sent: writes, named: plan.checks.invalid.map(({ sheetRow, code, text }) => ({ sheetRow, code, text })), leftOut: leftOut.length }
}

const sentAs = (code) => ({ sent: [code], named: [], leftOut: 0 })
const namedAs = (code, text) => ({ sent: [], named: [{ sheetRow: 2, code, text }], leftOut: 1 })

describe('a code written as text reaches the tag as written', () => {
  const codes = [
    ['1E03', sentAs('1E03')],
    ['5E11', sentAs('5E11')],
    ['1E15', sentAs('1E15')],
    ['000000000000000000001234', sentAs('000000000000000000001234')],
    ['12345678901234567891', sentAs('12345678901234567891')],
    ['1,234', namedAs('1,234', '第 2 个字符是字符“,”')],
    ['E2801160600002040A1B2C3D', sentAs('E2801160600002040A1B2C3D')],
    ['E28011606000020400000000ABCDEF01', sentAs('E28011606000020400000000ABCDEF01')],
    ['00001234', sentAs('00001234')],
    ['98765432109876543210', sentAs('98765432109876543210')],
    ['e2801160600002040a1b2c3d', sentAs('E2801160600002040A1B2C3D')]
  ]
  const table = codes.flatMap(([code, expected]) => Object.keys(SOURCES).map((source) => [code, source, expected]))
  it.each(table)('%s from a %s', (code, source, expected) => {
    expect(outcome(SOURCES[source](code))).toEqual(expected)
  })
})

describe('a number cell gives its code only when it shows every digit of a whole number', () => {
  const cells = [
    // What Excel stores when a code is typed without the apostrophe that keeps it text.
    ['1E03 typed: 1000 in scientific format', { t: 'n', v: 1000, z: '0.00E+00' }, namedAs('1.00E+03', SCIENTIFIC)],
    ['5E11 typed: 5E+11 in scientific format', { t: 'n', v: 5e11, z: '0.00E+00' }, namedAs('5.00E+11', SCIENTIFIC)],
    ['1E15 typed: past 15 digits', { t: 'n', v: 1e15, z: '0.00E+00' }, namedAs('1.00E+15', FIFTEEN_DIGITS)],
    ['24 digits with leading zeros typed: 1234, general', { t: 'n', v: 1234 }, sentAs('1234')],
    ['20 digits typed, shown in full with format "0"', { t: 'n', v: Number('12345678901234567891'), z: '0' }, namedAs('12345678901234567000', FIFTEEN_DIGITS)],
    ['20 digits typed, general', { t: 'n', v: Number('12345678901234567891') }, namedAs('1.23457E+19', FIFTEEN_DIGITS)],
    ['1,234 typed: 1234 with thousands separators', { t: 'n', v: 1234, z: '#,##0' }, namedAs('1,234', THOUSANDS)],
    ['8 digits, general', { t: 'n', v: 12345678 }, sentAs('12345678')],
    ['12 digits, general: shown in scientific notation', { t: 'n', v: 123456789012 }, namedAs('1.23457E+11', SCIENTIFIC)],
    ['12 digits, format "0"', { t: 'n', v: 123456789012, z: '0' }, sentAs('123456789012')],
    ['15 digits, format "0": the code is taken, and checked as any code', { t: 'n', v: 123456789012345, z: '0' },
      namedAs('123456789012345', '有 15 位，不是 4 的倍数（标签按每 4 位一组写入）')],
    ['leading zeros from format "00000000"', { t: 'n', v: 1234, z: '00000000' }, sentAs('00001234')],
    ['a fraction rounded by format "0"', { t: 'n', v: 1234.5, z: '0' }, namedAs('1235', notWhole(1234.5))],
    ['a negative number', { t: 'n', v: -1234 }, namedAs('-1234', notWhole(-1234))]
  ]
  const table = cells.flatMap(([name, cell, expected]) => ['xlsx', 'biff8'].map((bookType) => [name, bookType, cell, expected]))
  it.each(table)('%s (%s)', (_name, bookType, cell, expected) => {
    expect(outcome(bookBytes({ ...cell }, bookType))).toEqual(expected)
  })

  it('only in the RFID column: other columns keep their numbers, and a second column titled otherwise gives no code', () => {
    const rows = readSheetRows(workbookBytes({ Sheet1: [['名称', 'RFID', '数量'], [{ t: 'n', v: 5e11 }, { t: 'n', v: 1234 }, { t: 'n', v: 1234.5, z: '0' }]] }))
    expect(rows).toEqual([{ '名称@:0': 5e11, 'RFID@:1': '1234', '数量@:2': 1234.5 }])
    const other = readSheetRows(workbookBytes({ Sheet1: [['名称', 'EPC'], ['a', { t: 'n', v: 5e11 }]] }))
    expect(other).toEqual([{ '名称@:0': 'a', 'EPC@:1': 5e11 }])
    expect(codeNoteOf(other[0])).toBeUndefined()
  })

  it('a date-formatted number is the date it shows, named for its characters', () => {
    const rows = readSheetRows(bookBytes({ t: 'n', v: 41335, z: 'yyyy-mm-dd' }, 'xlsx'))
    expect(rows[0]['RFID@:1']).toBe('2013-03-02')
    expect(codeNoteOf(rows[0])).toBeUndefined()
  })
})

describe('number formats with large ids', () => {
  // The cell's format stands under an id of 2^31 or more in the workbook's styles.
  function withFormatId (id, formatCode, value) {
    const bytes = bookBytes({ t: 'n', v: value, z: '0.00' }, 'xlsx')
    return patchParts(bytes, {
      'xl/styles.xml': (xml) => xml
        .replace(/<numFmts[^>]*>[\s\S]*?<\/numFmts>|<numFmts[^>]*\/>/, '')
        .replace('<fonts', `<numFmts count="1"><numFmt numFmtId="${id}" formatCode="${formatCode}"/></numFmts><fonts`)
        .replace(/(<cellXfs[^>]*>[\s\S]*?)numFmtId="2"/, `$1numFmtId="${id}"`)
    })
  }

  it.each([
    ['2147483647', '0.00', namedAs('45000.00', notWhole(45000))],
    ['2147483648', '0.00', namedAs('45000.00', notWhole(45000))],
    ['4294967295', '0.00', namedAs('45000.00', notWhole(45000))],
    ['4294967296', '0.00', namedAs('45000.00', notWhole(45000))],
    ['2147483648', '00000000', sentAs('00045000')],
    ['99999999999', '#,##0', namedAs('45,000', THOUSANDS)]
  ])('id %s is read as the format it names ("%s")', (id, formatCode, expected) => {
    expect(outcome(withFormatId(id, formatCode, 45000))).toEqual(expected)
  })
})

describe('code notes', () => {
  it('go with the rows to another thread and come back to the rows they belong to', () => {
    const rows = readSheetRows(workbookBytes({ Sheet1: [HEADERS, ['a', { t: 'n', v: 5e11 }], ['b', 'E200'], ['c', { t: 'n', v: 1e3, z: '0.00E+00' }]] }))
    const notes = codeNotesOf(rows)
    expect(notes).toEqual([[0, SCIENTIFIC], [2, SCIENTIFIC]])
    const copied = attachCodeNotes(structuredClone(rows), structuredClone(notes))
    expect(copied.map(codeNoteOf)).toEqual([SCIENTIFIC, undefined, SCIENTIFIC])
  })
})
