// @vitest-environment jsdom
import { describe, it, expect, vi, beforeEach } from 'vitest'
import * as postek from './postek'
import { print } from '../api/t'
import { tag2 } from './tags'
import { LABELS_PER_SLICE, printLabels, recordJob } from './printJob'
import { sampleRow } from './__fixtures__/workedExample'

vi.mock('../api/t', () => ({ print: vi.fn() }))

const BASE = 'https://asset.example.cn'
// The QR code's box holds its symbol (a smaller one refuses the label).
const boxesOf = (template) => Object.fromEntries(template.map((el, i) => [el.elementId, el.elementId === 'img' ? { x: i, y: 2 * i, width: 126, height: 126 } : { x: i, y: 2 * i, width: 100, height: 18 }]))
const rowsOf = (n) => Array.from({ length: n }, (_, i) => ({ ...sampleRow(), 'RFID@:1': `E${i}` }))

beforeEach(() => {
  postek.clean()
  print.mockReset()
  print.mockResolvedValue({ status: 200, bodyBytes: 1 })
})

describe('printLabels', () => {
  it('records a long job in slices and posts it once, as recorded in one run, and hears each slice', async () => {
    const template = tag2()
    const rows = rowsOf(2 * LABELS_PER_SLICE + 5)
    recordJob(template, boxesOf(template), rows, BASE)
    const whole = JSON.stringify(postek.getData())
    postek.clean()
    const built = []
    const answer = await printLabels(template, boxesOf(template), rows, { assetBaseUrl: BASE, onBuilt: (n) => built.push(n) })
    expect(answer.status).toBe(200)
    expect(print).toHaveBeenCalledTimes(1)
    expect(print.mock.calls[0][0]).toEqual({ reqParam: '1', printparams: whole })
    expect(built).toEqual([LABELS_PER_SLICE, 2 * LABELS_PER_SLICE, rows.length])
    expect(postek.getData()).toEqual([])
  })

  it('drops the half-built job and posts nothing when the page is no longer there', async () => {
    const template = tag2()
    const answer = await printLabels(template, boxesOf(template), rowsOf(LABELS_PER_SLICE + 1), { assetBaseUrl: BASE, stillWanted: () => false })
    expect(answer).toBeNull()
    expect(print).not.toHaveBeenCalled()
    expect(postek.getData()).toEqual([])
  })

  it('rejects when the request fails, with the list already empty for the next job', async () => {
    print.mockRejectedValue(new Error('Network Error'))
    const template = tag2()
    await expect(printLabels(template, boxesOf(template), rowsOf(1), { assetBaseUrl: BASE })).rejects.toThrow('Network Error')
    expect(postek.getData()).toEqual([])
  })
})
