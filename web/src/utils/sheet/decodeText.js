// Turns delimited-text bytes into a string. A byte-order mark decides (UTF-8, the mark dropped);
// without one, text that is valid UTF-8 is UTF-8, and anything else is taken as GB18030, the
// code page Excel on a Chinese Windows saves "CSV (逗号分隔)" in (GBK is a subset of it).
// Content that plainly is not text (NUL bytes, many control characters) is refused as binary;
// text with many characters that neither encoding can read is refused as such, with where they start.
import { ImportRefusal, REASONS, undecodableText } from './importRefusal.js'

const SAMPLE_CHARS = 64 * 1024
// Share of control (or of undecodable) characters above which the text is refused.
const MAX_ODD_SHARE = 0.01
const REPLACEMENT = 0xfffd

function hasUtf8Mark (bytes) {
  return bytes.length >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf
}

function decodeUnmarked (bytes) {
  try {
    return new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes)
  } catch {
    return new TextDecoder('gb18030').decode(bytes)
  }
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
  const text = hasUtf8Mark(bytes)
    ? new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes.subarray(3))
    : decodeUnmarked(bytes)
  checkLooksLikeText(text, bytes)
  return text
}
