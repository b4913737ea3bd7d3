// Small encoders for the picture formats the asset tree needs and a browser canvas does not
// write: 16-colour palette PNG, 24-bit BMP and 32-bit ICO. Input pixels are RGBA, row-major.
import { deflateSync } from 'node:zlib'

const CRC_TABLE = (() => {
  const table = new Uint32Array(256)
  for (let n = 0; n < 256; n++) {
    let c = n
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
    table[n] = c >>> 0
  }
  return table
})()

function crc32 (buf) {
  let c = 0xffffffff
  for (const byte of buf) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8)
  return (c ^ 0xffffffff) >>> 0
}

function pngChunk (type, data) {
  const head = Buffer.alloc(8)
  head.writeUInt32BE(data.length, 0)
  head.write(type, 4, 'latin1')
  const crc = Buffer.alloc(4)
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0)
  return Buffer.concat([head, data, crc])
}

// Maps every pixel to the nearest of 16 grey levels (the logo is black on white; anti-aliased
// edges become intermediate greys). Transparent pixels count as white.
export function toGrey16 (width, height, rgba) {
  const palette = Array.from({ length: 16 }, (_, i) => { const v = i * 17; return [v, v, v] })
  const indices = new Uint8Array(width * height)
  for (let i = 0; i < width * height; i++) {
    const a = rgba[i * 4 + 3] / 255
    const lum = 0.299 * rgba[i * 4] + 0.587 * rgba[i * 4 + 1] + 0.114 * rgba[i * 4 + 2]
    const v = lum * a + 255 * (1 - a)
    indices[i] = Math.round(v / 17)
  }
  return { palette, indices }
}

// PNG with colour type 3 (palette) at 4 bits per pixel: at most 16 colours.
export function encodePalettePng (width, height, palette, indices) {
  if (palette.length > 16) throw new Error('a 4-bit palette holds at most 16 colours')
  const stride = Math.ceil(width / 2)
  const raw = Buffer.alloc((stride + 1) * height)
  for (let y = 0; y < height; y++) {
    const row = y * (stride + 1)
    raw[row] = 0 // filter: none
    for (let x = 0; x < width; x++) {
      const idx = indices[y * width + x]
      raw[row + 1 + (x >> 1)] |= x & 1 ? idx : idx << 4
    }
  }
  const ihdr = Buffer.alloc(13)
  ihdr.writeUInt32BE(width, 0)
  ihdr.writeUInt32BE(height, 4)
  ihdr[8] = 4 // bit depth
  ihdr[9] = 3 // colour type: palette
  const plte = Buffer.from(palette.flat())
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', ihdr),
    pngChunk('PLTE', plte),
    pngChunk('IDAT', deflateSync(raw, { level: 9 })),
    pngChunk('IEND', Buffer.alloc(0))
  ])
}

// Windows bitmap, 24 bits per pixel, bottom-up rows padded to 4 bytes; alpha is composited on white.
export function encodeBmp24 (width, height, rgba) {
  const stride = Math.ceil((width * 3) / 4) * 4
  const pixelBytes = stride * height
  const buf = Buffer.alloc(54 + pixelBytes)
  buf.write('BM', 0, 'latin1')
  buf.writeUInt32LE(54 + pixelBytes, 2)
  buf.writeUInt32LE(54, 10)
  buf.writeUInt32LE(40, 14)
  buf.writeInt32LE(width, 18)
  buf.writeInt32LE(height, 22)
  buf.writeUInt16LE(1, 26)
  buf.writeUInt16LE(24, 28)
  buf.writeUInt32LE(0, 30) // no compression
  buf.writeUInt32LE(pixelBytes, 34)
  buf.writeInt32LE(2835, 38) // 72 dpi
  buf.writeInt32LE(2835, 42)
  for (let y = 0; y < height; y++) {
    const row = 54 + (height - 1 - y) * stride
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4
      const a = rgba[i + 3] / 255
      const over = (c) => Math.round(c * a + 255 * (1 - a))
      buf[row + x * 3] = over(rgba[i + 2])
      buf[row + x * 3 + 1] = over(rgba[i + 1])
      buf[row + x * 3 + 2] = over(rgba[i])
    }
  }
  return buf
}

// Icon file with one 32-bit BMP image (BGRA rows bottom-up, then the 1-bit AND mask).
export function encodeIco32 (size, rgba) {
  const maskStride = Math.ceil(size / 32) * 4
  const imageBytes = 40 + size * size * 4 + maskStride * size
  const buf = Buffer.alloc(6 + 16 + imageBytes)
  buf.writeUInt16LE(0, 0)
  buf.writeUInt16LE(1, 2) // type: icon
  buf.writeUInt16LE(1, 4) // one image
  buf[6] = size >= 256 ? 0 : size
  buf[7] = size >= 256 ? 0 : size
  buf.writeUInt16LE(1, 10) // planes
  buf.writeUInt16LE(32, 12) // bits per pixel
  buf.writeUInt32LE(imageBytes, 14)
  buf.writeUInt32LE(22, 18)
  const dib = 22
  buf.writeUInt32LE(40, dib)
  buf.writeInt32LE(size, dib + 4)
  buf.writeInt32LE(size * 2, dib + 8) // colour rows plus mask rows
  buf.writeUInt16LE(1, dib + 12)
  buf.writeUInt16LE(32, dib + 14)
  buf.writeUInt32LE(size * size * 4 + maskStride * size, dib + 20)
  const pixels = dib + 40
  const mask = pixels + size * size * 4
  for (let y = 0; y < size; y++) {
    const row = size - 1 - y
    for (let x = 0; x < size; x++) {
      const i = (y * size + x) * 4
      const o = pixels + (row * size + x) * 4
      buf[o] = rgba[i + 2]
      buf[o + 1] = rgba[i + 1]
      buf[o + 2] = rgba[i]
      buf[o + 3] = rgba[i + 3]
      if (rgba[i + 3] === 0) buf[mask + row * maskStride + (x >> 3)] |= 0x80 >> (x & 7)
    }
  }
  return buf
}
