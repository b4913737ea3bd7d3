// Turns delimited-text bytes into a string. A byte-order mark decides (UTF-8, the mark dropped);
// without one, text that is valid UTF-8 is UTF-8, and anything else is taken as GB18030, the
// code page Excel on a Chinese Windows saves "CSV (逗号分隔)" in (GBK is a subset of it).
// Content that plainly is not text (NUL bytes, many control characters) is refused as binary;
// text with many characters that neither encoding can read is refused as such, with where they start.
// A file whose lines are in both encodings (rows pasted together from two files) is refused,
// naming a line of each: read in either one, the other's lines would become other characters,
// and a label would carry them without a word.
import { ImportRefusal, REASONS, mixedEncodings, undecodableText } from './importRefusal.js'

const SAMPLE_CHARS = 64 * 1024
// Share of control (or of undecodable) characters above which the text is refused.
const MAX_ODD_SHARE = 0.01
const REPLACEMENT = 0xfffd

function hasUtf8Mark (bytes) {
  return bytes.length >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf
}

const strictUtf8 = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true })

function readsAs (decoder, bytes) {
  try {
    return decoder.decode(bytes)
  } catch {
    return null
  }
}

const NOT_UTF8 = -1
const NARROW = 0 // UTF-8 of one- and two-byte characters only
const WIDE = 1 // UTF-8 holding a character of three bytes or more, as Chinese text does

const isTail = (b) => b >= 0x80 && b <= 0xbf

// How bytes[at, end) read as UTF-8 (overlong forms and surrogates are not UTF-8).
function utf8Kind (bytes, at, end) {
  let kind = NARROW
  for (let i = at; i < end;) {
    const b = bytes[i]
    if (b < 0x80) { i++; continue }
    let length
    let low = 0x80
    let high = 0xbf
    if (b >= 0xc2 && b <= 0xdf) length = 2
    else if (b >= 0xe0 && b <= 0xef) {
      length = 3
      if (b === 0xe0) low = 0xa0
      if (b === 0xed) high = 0x9f
    } else if (b >= 0xf0 && b <= 0xf4) {
      length = 4
      if (b === 0xf0) low = 0x90
      if (b === 0xf4) high = 0x8f
    } else return NOT_UTF8
    if (i + length > end || bytes[i + 1] < low || bytes[i + 1] > high) return NOT_UTF8
    for (let k = 2; k < length; k++) if (!isTail(bytes[i + k])) return NOT_UTF8
    if (length > 2) kind = WIDE
    i += length
  }
  return kind
}

// Whether bytes[at, end) are GB18030: one byte below 0x80, two bytes (lead 81-FE, trail 40-7E or
// 80-FE) or four (81-FE, 30-39, 81-FE, 30-39).
function isGb18030 (bytes, at, end) {
  for (let i = at; i < end;) {
    const b = bytes[i]
    if (b < 0x80) { i++; continue }
    if (b === 0x80 || b === 0xff || i + 1 >= end) return false
    const t = bytes[i + 1]
    if ((t >= 0x40 && t <= 0x7e) || (t >= 0x80 && t <= 0xfe)) { i += 2; continue }
    if (t >= 0x30 && t <= 0x39 && i + 3 < end && bytes[i + 2] >= 0x81 && bytes[i + 2] <= 0xfe &&
      bytes[i + 3] >= 0x30 && bytes[i + 3] <= 0x39) { i += 4; continue }
    return false
  }
  return true
}

/**
 * The first line (from 1) in each encoding when the text mixes them: { utf8, gb18030 }, or null.
 * A line counts as UTF-8 when its bytes are UTF-8 holding a character of three bytes or more (the
 * UTF-8 form of Chinese text), as GB18030 when they are not UTF-8 but are GB18030; lines of
 * ASCII alone, or that neither reads, count as neither. In a file with the UTF-8 mark (`marked`)
 * the first line is UTF-8 when no later line shows it.
 */
function mixedLines (bytes, start, marked) {
  let utf8 = 0
  let gb18030 = 0
  let line = 1
  for (let at = start; at < bytes.length && !(utf8 && gb18030); line++) {
    let end = bytes.indexOf(10, at)
    if (end < 0) end = bytes.length
    const kind = utf8Kind(bytes, at, end)
    if (kind === WIDE) {
      if (!utf8) utf8 = line
    } else if (kind === NOT_UTF8 && !gb18030 && isGb18030(bytes, at, end)) {
      gb18030 = line
    }
    at = end + 1
  }
  if (marked && !utf8) utf8 = 1
  return utf8 && gb18030 ? { utf8, gb18030 } : null
}

function refuseMixed (bytes, start, marked) {
  const mixed = mixedLines(bytes, start, marked)
  if (mixed) throw new ImportRefusal(mixedEncodings(mixed.utf8, mixed.gb18030))
}

// The line (from 1) of the first byte that is not UTF-8.
function firstUndecodableLine (bytes) {
  const text = new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes)
  const at = text.indexOf(String.fromCharCode(REPLACEMENT))
  let line = 1
  for (let i = 0; i < at; i++) if (text.charCodeAt(i) === 10) line++
  return line
}

/** Throws when the text's head holds NUL, or more than a few control or undecodable characters. */
function checkLooksLikeText (text, bytes) {
  const end = Math.min(text.length, SAMPLE_CHARS)
  let control = 0
  let undecodable = 0
  for (let i = 0; i < end; i++) {
    const c = text.charCodeAt(i)
    if (c === 0) throw new ImportRefusal(REASONS.notTable)
    if ((c < 0x20 && c !== 9 && c !== 10 && c !== 13) || c === 0x7f) control++
    else if (c === REPLACEMENT) undecodable++
  }
  const most = end * MAX_ODD_SHARE
  if (control > 0 && control >= most) throw new ImportRefusal(REASONS.notTable)
  if (undecodable > 0 && undecodable >= most) throw new ImportRefusal(undecodableText(firstUndecodableLine(bytes)))
}

export function decodeText (bytes) {
  let text
  if (hasUtf8Mark(bytes)) {
    text = new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes.subarray(3))
    if (text.includes(String.fromCharCode(REPLACEMENT))) refuseMixed(bytes, 3, true)
  } else {
    text = readsAs(strictUtf8, bytes)
    if (text === null) {
      refuseMixed(bytes, 0, false)
      text = new TextDecoder('gb18030').decode(bytes)
    }
  }
  checkLooksLikeText(text, bytes)
  return text
}
