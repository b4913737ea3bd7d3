import request from '../router/axios'

export const PRINT_SERVICE_URL = 'http://127.0.0.1:888/postek/print'
export const PRINT_CONTENT_TYPE = 'application/json;charset=utf-8'

// Posts one print job ({reqParam, printparams}) to the print service and returns the
// pending answer. The JSON text is made here and sent as its UTF-8 bytes: the client then
// passes the body through untouched, and the browser keeps the Content-Type exactly as
// given (for a text body it would rewrite the charset to "UTF-8"). The answer carries the
// body's size as `bodyBytes`; `onUploadProgress` (optional) hears the upload's progress.
export function print (json, onUploadProgress) {
  const bytes = new TextEncoder().encode(JSON.stringify(json))
  const config = {
    url: PRINT_SERVICE_URL,
    method: 'post',
    headers: { 'Content-Type': PRINT_CONTENT_TYPE },
    data: bytes.buffer // exactly the encoded bytes: the encoder returns a buffer of its own
  }
  if (onUploadProgress) config.onUploadProgress = onUploadProgress
  return request(config).then((response) => Object.assign(response, { bodyBytes: bytes.length }))
}
