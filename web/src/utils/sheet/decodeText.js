// Turns delimited-text bytes into a string: UTF-8 when the file starts with the UTF-8
// byte-order mark (the mark itself dropped), otherwise one character per byte (ISO-8859-1).
// TextDecoder('latin1') is not used on purpose: browsers map that label to windows-1252.

const CHUNK = 0x8000

function latin1(bytes, start) {
  let text = ''
  for (let i = start; i < bytes.length; i += CHUNK) {
    text += String.fromCharCode.apply(null, bytes.subarray(i, Math.min(i + CHUNK, bytes.length)))
  }
  return text
}

export function decodeText(bytes) {
  if (bytes.length >= 3 && bytes[0] === 0xef && bytes[1] === 0xbb && bytes[2] === 0xbf) {
    return new TextDecoder('utf-8', { ignoreBOM: true }).decode(bytes.subarray(3))
  }
  return latin1(bytes, 0)
}
