import request from '../router/axios'

export const PRINT_SERVICE_URL = 'http://127.0.0.1:888/postek/print'

// Posts one print job ({reqParam, printparams}) to the print service and returns the
// pending answer. The body is serialised here, so its bytes are exactly JSON.stringify's
// (Chinese as UTF-8, only the escapes JSON needs); the client passes a JSON string through.
export function print (json) {
  return request({
    url: PRINT_SERVICE_URL,
    method: 'post',
    headers: { 'Content-Type': 'application/json;charset=utf-8' },
    data: JSON.stringify(json)
  })
}
