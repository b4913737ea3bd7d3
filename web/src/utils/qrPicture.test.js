import { describe, it, expect } from 'vitest'
import { printedModuleDots } from './qrSize.js'
import { qrPictureUrl } from './qrPicture.js'

// A module of the job's 7 dots (12 a millimetre) as printers of 8, 12 and 24 dots a millimetre
// draw it: 4, 7 and 14 whole dots, that is 6, 7 and 7 of the job's dots.
const CASES = [[8, 6], [12, 7], [24, 7], [16, 6.75]]

describe('the canvas QR code at the printer\'s resolution', () => {
  it.each(CASES)('%i dots a millimetre: a module of %f job dots', (dotsPerMm, jobDots) => {
    expect(printedModuleDots(7, dotsPerMm)).toBeCloseTo(jobDots, 9)
  })

  it('never a module below one printer dot', () => {
    expect(printedModuleDots(1, 8)).toBe(1.5)
  })

  it.each(CASES)('%i dots a millimetre: the picture draws modules of %f job dots', (dotsPerMm, jobDots) => {
    const svg = decodeURIComponent(qrPictureUrl('https://asset.korvane.cn', 'B00000945400001369FFFFFF', 126, 126, 9, dotsPerMm))
    // The top row starts with the finder pattern: seven dark modules.
    expect(svg).toContain(`<path d="M0 0h${7 * jobDots}v${jobDots}h`)
  })
})
