// Turns delimited-text bytes into a string. A byte-order mark decides (UTF-8, the mark dropped);
// without one, text that is valid UTF-8 is UTF-8, and anything else is taken as GB18030, the
// code page Excel on a Chinese Windows saves "CSV (逗号分隔)" in (GBK is a subset of it).
// Content that plainly is not text (NUL bytes, many control or undecodable characters) is refused.
import { ImportRefusal, REASONS } from './importRefusal.js'

const SAMPLE_CHARS = 64 * 1024
// Share of control and undecodable characters above which the text is taken for binary data.
const MAX_ODD_SHARE = 0.01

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

/** Throws when the text's head holds NUL or more than a few control or replacement characters. */
function checkLooksLikeText (text) {
  const end = Math.min(text.length, SAMPLE_CHARS)
  let odd = 0
  for (let i = 0; i < end; i++) {
    const c = text.charCodeAt(i)
    if (c === 0) throw new ImportRefusal(REASONS.notTable)
    if ((c < 0x20 && c !== 9 && c !== 10 && c !== 13) || c === 0x7f || c === 0xfffd) odd++
  }
  if (odd > 0 && odd >= end * MAX_ODD_SHARE) throw new ImportRefusal(REASONS.notTable)
}

export function decodeText (bytes) {
  const text = hasUtf8Mark(bytes)
    ? new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes.subarray(3))
    : decodeUnmarked(bytes)
  checkLooksLikeText(text)
  return text
}
