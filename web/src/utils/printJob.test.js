// @vitest-environment jsdom
import { describe, it, expect, beforeEach } from 'vitest'
import * as postek from './postek'
import { tag1, tag2 } from './tags'
import { printValue, previewText, qrRefusal, recordJob, selectRows, imageTypeOf, recordElement, recordJobStart, recordJobEnd, recordLabels, MAX_LABELS_PER_JOB, jobTooLarge, printFailure, PRINT_SERVICE_NOT_RUNNING, PRINT_SERVICE_NO_ANSWER } from './printJob'
import { sampleRow, workedExample } from './__fixtures__/workedExample'

const BASE = 'https://asset.example.cn'

// The boxes the page measures for a template: the position and size its styles give.
function boxesOf (template) {
  const boxes = {}
  for (const el of template) {
    const [, x, y] = /translate3d\((-?\d+)px,(-?\d+)px/.exec(el.style.transform)
    boxes[el.elementId] = { x: +x, y: +y, width: parseFloat(el.style.width), height: parseFloat(el.style.height) }
  }
  return boxes
}

const jobFor = (template, rows) => {
  postek.clean()
  recordJob(template, boxesOf(template), rows, BASE)
  const list = postek.getData()
  postek.clean()
  return list
}

beforeEach(() => postek.clean())

describe('job builder', () => {
  it('a test print of tag1 with the sample row is the worked example, entry for entry', () => {
    const template = tag1()
    const logo = template.find(e => e.elementId === 'img2').print.imgUrl
    const { rows } = selectRows([sampleRow(), { ...sampleRow(), 'RFID@:1': 'OTHER' }], true)
    expect(jobFor(template, rows)).toEqual(workedExample({ base: BASE, logo }))
    expect(logo).toMatch(/\/img\/rfid\.png$/)
  })

  it.each([
    ['tag1', tag1, 1], ['tag1', tag1, 3], ['tag2', tag2, 1], ['tag2', tag2, 3], ['tag2', tag2, 0]
  ])('%s with %i rows gives 6 + N × (E + 4) entries', (_, build, n) => {
    const template = build()
    const rows = Array.from({ length: n }, (_, i) => ({ ...sampleRow(), 'RFID@:1': `E${i}` }))
    const list = jobFor(template, rows)
    expect(list).toHaveLength(6 + n * (template.length + 4))
    expect(list.filter(e => e.PTK_RWRFIDLabel).map(e => e.PTK_RWRFIDLabel))
      .toEqual(rows.map((_, i) => `1,0,0,4,1,E${i}`))
  })

  it('tag2 prints the column titles as labels of its five lines', () => {
    const texts = jobFor(tag2(), [sampleRow()]).filter(e => e.PTK_DrawText_TrueType).map(e => e.PTK_DrawText_TrueType)
    expect(texts).toEqual([
      '320,40,52,0,微软雅黑,1,800,0,0,0,岚朔科技集团',
      '320,120,36,0,微软雅黑,1,800,0,0,0,出厂编号：SE-M21203400090',
      '320,172,36,0,微软雅黑,1,800,0,0,0,资产名称：低速离心机',
      '320,224,36,0,微软雅黑,1,800,0,0,0,规格型号：KDC-1044',
      '320,276,36,0,微软雅黑,1,800,0,0,0,归属科室：总务办',
      '320,328,36,0,微软雅黑,1,800,0,0,0,启用日期：2013-03-02'
    ])
  })

  it('a numeric RFID code goes into QR data and RFID write as its decimal text', () => {
    const list = jobFor(tag1(), [{ '医院名称@:0': 'H', 'RFID@:1': 12345678 }])
    expect(list.find(e => e.PTK_DrawBar2D_QR).PTK_DrawBar2D_QR).toBe(`40,80,0,0,0,8,0,1,8,${BASE}/sn/12345678`)
    expect(list.find(e => e.PTK_RWRFIDLabel).PTK_RWRFIDLabel).toBe('1,0,0,4,1,12345678')
  })

  it('an element with another api draws nothing', () => {
    const template = [{ elementId: 'x', element: 'span', value: 'v', fixedValue: true, print: { api: 'Other' }, style: { transform: 'translate3d(1px,2px, 1px)', width: '3px', height: '4px' } }]
    const list = jobFor(template, [{ 'RFID@:1': 'A' }]).map(e => Object.keys(e)[0])
    expect(list).not.toContain('Other')
    expect(list).toHaveLength(6 + 1 * 4)
  })

  it('Base64 picture: type from the data, scale 0, doubled size', () => {
    const png = 'iVBORw0KGgoAAAANSUhEUg=='
    recordElement({ print: { api: 'PTK_AnyGraphicsPrint_Base64', imgUrl: png } }, { x: 1, y: 2, width: 3, height: 4 }, '', 'R', BASE)
    expect(postek.getData()).toEqual([{ PTK_AnyGraphicsPrint_Base64: `2,4,4,0,6,8,0,${png}` }])
  })
})

describe('QR code sized for its data and its box', () => {
  // Bases of three lengths before "/sn/" and a 24-character code: the built-in one (52 bytes,
  // version 4, 33 modules), one whose data needs version 3 (40 bytes, 29 modules), one too long
  // for any symbol the 126 px box holds at 4 dots a module (version 11, 61 modules, holds 251).
  const BUILT_IN = 'https://asset.korvane.cn'
  const SHORT = 'https://a.cn'
  const LONG = 'https://asset.korvane.cn/' + 'x'.repeat(200)
  const qrEntry = (list) => list.find(e => e.PTK_DrawBar2D_QR)?.PTK_DrawBar2D_QR
  const job = (template, base) => {
    postek.clean()
    recordJob(template, boxesOf(template), [sampleRow()], base)
    return postek.getData()
  }
  it.each([
    ['tag1', tag1, BUILT_IN, '40,80,0,0,0,7,0,1,8,'],
    ['tag2', tag2, BUILT_IN, '40,120,0,0,0,7,0,1,8,'],
    ['tag1', tag1, SHORT, '40,80,0,0,0,8,0,1,8,'],
    ['tag2', tag2, SHORT, '40,120,0,0,0,8,0,1,8,'],
    ['tag1', tag1, LONG, null],
    ['tag2', tag2, LONG, null]
  ])('%s, base of %s: %s', (_, build, base, head) => {
    const template = build()
    const refusal = qrRefusal(template, boxesOf(template), [sampleRow()], base)
    if (head === null) {
      expect(refusal).toBe(`二维码内容过长，未发送打印任务：资产页地址有 ${base.length} 个字符，加上“/sn/”和 24 个字符的 RFID 编码共 253 字节，` +
        `而标签上 ${2 * boxesOf(template).img.width} 点宽的二维码位置（每个模块至少 4 点）最多容纳 251 字节。请缩短资产页地址`)
      expect(() => job(template, base)).toThrow()
      return
    }
    expect(refusal).toBeNull()
    expect(qrEntry(job(template, base))).toBe(`${head}${base}/sn/${sampleRow()['RFID@:1']}`)
  })

  it('the layout\'s magnification is the most given, and the longest code of the rows decides', () => {
    const template = tag1()
    template.find(e => e.elementId === 'img').style.r = 5
    expect(qrEntry(job(template, BUILT_IN))).toMatch(/^40,80,0,0,0,5,0,1,8,/)
    const rows = [sampleRow(), { ...sampleRow(), 'RFID@:1': 'E'.repeat(230) }]
    expect(qrRefusal(tag1(), boxesOf(tag1()), rows, BUILT_IN)).toContain('资产页地址有 24 个字符，加上“/sn/”和 230 个字符的 RFID 编码共 258 字节')
  })
})

describe('print value rule', () => {
  const fixed = { value: '固定', fixedValue: true, label: 'L' }
  const bound = { excelCol: 2, value: 'placeholder', label: '标签：' }
  const boundNoLabel = { excelCol: 2, value: 'placeholder' }
  const dynamic = { excelCol: 2, dynamicLabel: true, label: '不用' }
  const fixedBound = { excelCol: 2, value: '自己', fixedValue: true }
  const fixedBoundFirst = { excelCol: 1, value: '自己', fixedValue: true }
  const row = (v) => ({ '名称@:0': 'N', '编码@:1': v, '其他@:2': 'O' })

  it.each([
    ['fixed text takes its own value', fixed, row('x'), '固定'],
    ['fixed text with an empty value', { fixedValue: true, value: '' }, row('x'), ''],
    ['fixed text on a row without keys', fixed, {}, ''],
    ['column-bound with label', bound, row('v'), '标签：v'],
    ['column-bound without label', boundNoLabel, row('v'), 'v'],
    ['dynamic label uses the column title', dynamic, row('v'), '编码v'],
    ['dynamic label, empty cell keeps the title', dynamic, row(undefined), '编码'],
    ['number 0', boundNoLabel, row(0), '0'],
    ['fraction', boundNoLabel, row(0.1 + 0.2), '0.30000000000000004'],
    ['date serial', boundNoLabel, row(41335), '41335'],
    ['text "null" is empty', boundNoLabel, row('null'), ''],
    ['text "undefined" is empty', bound, row('undefined'), '标签：'],
    ['null is empty', boundNoLabel, row(null), ''],
    ['true', boundNoLabel, row(true), 'true'],
    ['false', boundNoLabel, row(false), 'false'],
    ['a single blank is a value', boundNoLabel, row(' '), ' '],
    ['title containing "@:"', dynamic, { 'a@:b@:1': 'v' }, 'av'],
    ['missing column gives the empty text', boundNoLabel, { '名称@:0': 'N', '其他@:5': 'O' }, ''],
    ['fixed text bound to a column not first in the row', fixedBound, row('v'), '自己'],
    ['fixed text bound to the first column takes its value', fixedBoundFirst, row('v'), 'N'],
    ['no excelCol matches no key, even "@:NaN"', { label: 'L', value: 'V' }, { 'x@:NaN': 'v' }, ''],
    ['no row', bound, undefined, '']
  ])('%s', (_, element, r, expected) => {
    expect(printValue(element, r)).toBe(expected)
  })

  it('two elements on one column both print its value', () => {
    const a = { excelCol: 2, label: 'A:' }
    const b = { excelCol: 2, dynamicLabel: true }
    expect([printValue(a, row('v')), printValue(b, row('v'))]).toEqual(['A:v', '编码v'])
  })
})

describe('preview text', () => {
  it.each([
    ['column-bound', { excelCol: 2, label: 'L:' }, { 'a@:0': 1, 'b@:1': 'v' }, 'L:v'],
    ['dynamic', { excelCol: 2, dynamicLabel: true }, { 'a@:0': 1, 'b：@:1': 0 }, 'b：0'],
    ['fixed text is not used by the preview', { excelCol: 2, fixedValue: true, value: 'F' }, { 'a@:0': 1, 'b@:1': 'v' }, 'v'],
    ['column missing', { excelCol: 3, label: 'L' }, { 'a@:0': 1 }, ''],
    ['no first row', { excelCol: 1, label: 'L' }, undefined, '']
  ])('%s', (_, element, r, expected) => {
    expect(previewText(element, r)).toBe(expected)
  })
})

describe('rows without an RFID code', () => {
  const withCode = (c) => ({ '医院名称@:0': 'H', 'RFID@:1': c })

  it('are left out with their sheet row numbers', () => {
    const rows = [withCode('A'), withCode(''), withCode('B'), withCode(undefined), withCode('null')]
    const result = selectRows(rows, false)
    expect(result.rows).toEqual([rows[0], rows[2]])
    expect(result.refusal).toBeNull()
    expect(result.warning).toBe('已跳过 3 行没有 RFID 编码的数据（表格第 3、5、6 行）')
  })

  it('a code of 0 is a code', () => {
    expect(selectRows([withCode(0)], false)).toEqual({ rows: [withCode(0)], warning: null, refusal: null })
  })

  it('nothing remains: nothing is printed and the message says why', () => {
    const result = selectRows([withCode(''), { '医院名称@:0': 'H' }], false)
    expect(result.rows).toEqual([])
    expect(result.refusal).toBe('所有数据行都没有 RFID 编码（表格第 2、3 行），未发送打印任务')
  })

  it('long lists of row numbers are cut short', () => {
    const rows = Array.from({ length: 12 }, () => withCode(''))
    expect(selectRows([withCode('A'), ...rows], false).warning)
      .toBe('已跳过 12 行没有 RFID 编码的数据（表格第 3、4、5、6、7、8、9、10、11、12 等 行）')
  })

  it('a test print prints the first row only and refuses when it lacks a code', () => {
    expect(selectRows([withCode('A'), withCode('B')], true).rows).toEqual([withCode('A')])
    const refused = selectRows([withCode(''), withCode('B')], true)
    expect(refused.rows).toEqual([])
    expect(refused.refusal).toBe('第一行数据（表格第 2 行）没有 RFID 编码，未发送测试打印')
  })
})

describe('picture type of Base64 data', () => {
  const b64 = (bytes) => btoa(String.fromCharCode(...bytes))
  it.each([
    ['bmp', b64([0x42, 0x4d, 0, 0, 0, 0]), 1],
    ['jpg', b64([0xff, 0xd8, 0xff, 0xe0, 0, 0]), 3],
    ['png', b64([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a]), 4],
    ['ico', b64([0, 0, 1, 0, 1, 0]), 5],
    ['tif little-endian', b64([0x49, 0x49, 0x2a, 0, 8, 0]), 6],
    ['tif big-endian', b64([0x4d, 0x4d, 0, 0x2a, 0, 0]), 6],
    ['pcx', b64([0x0a, 5, 1, 8, 0, 0]), 8],
    ['data URL', 'data:image/png;base64,' + b64([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a]), 4],
    ['gif is not taken', b64([0x47, 0x49, 0x46, 0x38, 0x39, 0x61]), 0],
    ['not Base64', '%%%', 0],
    ['absent', undefined, 0]
  ])('%s', (_, data, type) => {
    expect(imageTypeOf(data)).toBe(type)
  })
})

describe('large jobs', () => {
  const rowsOf = (n) => Array.from({ length: n }, (_, i) => ({ ...sampleRow(), 'RFID@:1': `E${i}` }))

  it('a job recorded in slices is the job recorded in one run, entry for entry', () => {
    const template = tag2()
    const rows = rowsOf(7)
    const whole = jobFor(template, rows)
    recordJobStart()
    for (const slice of [rows.slice(0, 3), rows.slice(3, 6), rows.slice(6)]) recordLabels(template, boxesOf(template), slice, BASE)
    recordJobEnd()
    expect(JSON.stringify(postek.getData())).toBe(JSON.stringify(whole))
  })

  it.each([
    [MAX_LABELS_PER_JOB, null],
    [MAX_LABELS_PER_JOB + 1, '一次最多打印 10,000 张标签，这次有 10,001 张，未发送打印任务。请把表格拆分成每份不超过 10,000 行，分批导入打印']
  ])('%i rows to print: refusal %s', (n, refusal) => {
    const result = selectRows(rowsOf(n), false)
    expect(result.refusal).toBe(refusal)
    expect(result.rows).toHaveLength(refusal ? 0 : n)
    expect(selectRows(rowsOf(n), true).rows).toHaveLength(1)
  })

  it('counts only the rows that would print against the limit', () => {
    const rows = [...rowsOf(MAX_LABELS_PER_JOB), { ...sampleRow(), 'RFID@:1': '' }]
    expect(selectRows(rows, false).rows).toHaveLength(MAX_LABELS_PER_JOB)
  })

  it('names labels and size when the service refuses the job as too large', () => {
    expect(jobTooLarge(25000, 23 * 1048576)).toBe('打印服务拒收了这次的 25,000 张标签：任务过大（23.0 MB，HTTP 413），未打印。请把表格拆分成更小的几份，分批导入打印')
  })
})

describe('a print the service did not take', () => {
  // The errors the page's HTTP client gives for each way a request fails.
  const cases = [
    { name: 'no answer within the time-out', error: { code: 'ECONNABORTED', message: 'timeout of 10000ms exceeded' }, text: PRINT_SERVICE_NO_ANSWER },
    { name: 'a time-out reported as such', error: { code: 'ETIMEDOUT' }, text: PRINT_SERVICE_NO_ANSWER },
    { name: 'no connection', error: { code: 'ERR_NETWORK', message: 'Network Error' }, text: PRINT_SERVICE_NOT_RUNNING },
    { name: 'an answer past 500', error: { code: 'ERR_BAD_RESPONSE', response: { status: 503 } }, text: '打印服务拒收了这次的打印任务（HTTP 503），未打印。请稍后重新打印' },
    { name: 'a 500 with the maker\'s message', error: { code: 'ERR_BAD_RESPONSE', response: { status: 500, data: { retval: '-1', msg: ' 打印机未连接 ' } } }, text: '打印服务拒收了这次的打印任务（HTTP 500：打印机未连接），未打印。请按打印服务的提示处理后重新打印' },
    { name: 'a 500 with an empty message', error: { code: 'ERR_BAD_RESPONSE', response: { status: 500, data: { retval: '-1', msg: '' } } }, text: '打印服务拒收了这次的打印任务（HTTP 500），未打印。请稍后重新打印' },
    { name: 'a 404', error: { code: 'ERR_BAD_REQUEST', response: { status: 404, data: 'Not Found' } }, text: '打印服务拒收了这次的打印任务（HTTP 404），未打印。打印服务上没有这个打印地址：请确认本机 888 端口上运行的是打印服务' },
    { name: 'a 413 names the size sent', error: { code: 'ERR_BAD_REQUEST', response: { status: 413 }, config: { data: new ArrayBuffer(3 * 1048576) } }, labels: 7, text: '打印服务拒收了这次的 7 张标签：任务过大（3.0 MB，HTTP 413），未打印。请把表格拆分成更小的几份，分批导入打印' }
  ]
  for (const c of cases) {
    it(c.name, () => expect(printFailure(c.error, c.labels)).toBe(c.text))
  }
  it('a time-out does not say the service is not running, and asks to look at the printer first', () => {
    expect(PRINT_SERVICE_NO_ANSWER).toContain('可能仍在打印')
    expect(PRINT_SERVICE_NO_ANSWER).toContain('查看打印机')
    expect(PRINT_SERVICE_NO_ANSWER).not.toContain('启动')
  })
})

