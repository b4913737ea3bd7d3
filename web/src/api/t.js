import request from '../router/axios'

export const PRINT_SERVICE_URL = 'http://127.0.0.1:888/postek/print'
export const PRINT_CONTENT_TYPE = 'application/json;charset=utf-8'

// Posts one print job ({reqParam, printparams}) to the print service and returns the
// pending answer. The JSON text is made here and sent as its UTF-8 bytes: the client then
// passes the body through untouched, and the browser keeps the Content-Type exactly as
// given (for a text body it would rewrite the charset to "UTF-8").
export function print (json) {
  const bytes = new TextEncoder().encode(JSON.stringify(json))
  return request({
    url: PRINT_SERVICE_URL,
    method: 'post',
    headers: { 'Content-Type': PRINT_CONTENT_TYPE },
    data: bytes.buffer // exactly the encoded bytes: the encoder returns a buffer of its own
  })
}
