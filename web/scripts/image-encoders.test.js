// @vitest-environment node
import { describe, it, expect } from 'vitest'
import { inflateSync } from 'node:zlib'
import { encodePalettePng, encodeBmp24, encodeIco32, toGrey16 } from './image-encoders.js'

// 3 × 2 test picture: black, white, half-transparent red / grey, transparent, blue.
const W = 3
const H = 2
const RGBA = [0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 128, 136, 136, 136, 255, 9, 9, 9, 0, 0, 0, 255, 255]

function pngChunks (buf) {
  const chunks = {}
  for (let at = 8; at < buf.length;) {
    const len = buf.readUInt32BE(at)
    const type = buf.toString('latin1', at + 4, at + 8)
    chunks[type] = Buffer.concat([chunks[type] || Buffer.alloc(0), buf.subarray(at + 8, at + 8 + len)])
    at += 12 + len
  }
  return chunks
}

describe('image encoders', () => {
  it('writes a 4-bit palette PNG whose rows decode to the indices', () => {
    const { palette, indices } = toGrey16(W, H, RGBA)
    expect(palette).toHaveLength(16)
    expect([...indices]).toEqual([0, 15, 10, 8, 15, 2])
    const png = encodePalettePng(W, H, palette, indices)
    const { IHDR, PLTE, IDAT } = pngChunks(png)
    expect([IHDR.readUInt32BE(0), IHDR.readUInt32BE(4), IHDR[8], IHDR[9]]).toEqual([W, H, 4, 3])
    expect(PLTE.length).toBe(48)
    const raw = inflateSync(IDAT)
    expect([...raw]).toEqual([0, 0x0f, 0xa0, 0, 0x8f, 0x20])
  })

  it('refuses a palette of more than 16 colours', () => {
    expect(() => encodePalettePng(1, 1, Array(17).fill([0, 0, 0]), [0])).toThrow(/16/)
  })

  it('writes a bottom-up 24-bit BMP with padded rows, alpha over white', () => {
    const bmp = encodeBmp24(W, H, RGBA)
    expect(bmp.toString('latin1', 0, 2)).toBe('BM')
    expect([bmp.readInt32LE(18), bmp.readInt32LE(22), bmp.readUInt16LE(28)]).toEqual([W, H, 24])
    expect(bmp.length).toBe(54 + 12 * H)
    const pixel = (x, y) => { const o = 54 + (H - 1 - y) * 12 + x * 3; return [bmp[o + 2], bmp[o + 1], bmp[o]] }
    expect(pixel(0, 0)).toEqual([0, 0, 0])
    expect(pixel(2, 0)).toEqual([255, 127, 127])
    expect(pixel(1, 1)).toEqual([255, 255, 255])
    expect(pixel(2, 1)).toEqual([0, 0, 255])
  })

  it('writes a 32-bit icon with its transparency mask', () => {
    const size = 32
    const rgba = new Uint8Array(size * size * 4)
    rgba.set([10, 20, 30, 255], 0) // top-left opaque, the rest transparent
    const ico = encodeIco32(size, rgba)
    expect([ico.readUInt16LE(2), ico.readUInt16LE(4), ico[6], ico[7], ico.readUInt16LE(12)]).toEqual([1, 1, 32, 32, 32])
    expect(ico.readUInt32LE(14)).toBe(ico.length - 22)
    const dib = 22
    expect([ico.readInt32LE(dib + 4), ico.readInt32LE(dib + 8), ico.readUInt16LE(dib + 14)]).toEqual([32, 64, 32])
    const topLeft = dib + 40 + (size - 1) * size * 4
    expect([...ico.subarray(topLeft, topLeft + 4)]).toEqual([30, 20, 10, 255])
    const mask = dib + 40 + size * size * 4
    expect(ico[mask + (size - 1) * 4]).toBe(0x7f)
    expect(ico[mask]).toBe(0xff)
  })
})
