import { describe, it, expect, beforeEach, afterEach } from 'vitest'
import request from '../router/axios'
import * as postek from '../utils/postek'
import { submitJob } from '../utils/printJob'
import { print, PRINT_SERVICE_URL } from './t'

// Captures what the client would put on the wire instead of sending it.
let sent
const realAdapter = request.defaults.adapter
beforeEach(() => {
  sent = []
  postek.clean()
  request.defaults.adapter = config => {
    sent.push(config)
    return Promise.resolve({ data: '', status: 200, statusText: 'OK', headers: {}, config, request: {} })
  }
})
afterEach(() => { request.defaults.adapter = realAdapter })

// The body as the client hands it to the browser: UTF-8 bytes.
const bodyOf = (config) => {
  expect(Object.prototype.toString.call(config.data)).toBe('[object ArrayBuffer]')
  return new TextDecoder('utf-8', { fatal: true }).decode(config.data)
}

const headerOf = (config, name) => {
  const h = config.headers
  return typeof h.get === 'function' ? h.get(name) : h[name]
}

describe('client settings', () => {
  it('time-out, credentials and base address', () => {
    expect(request.defaults.timeout).toBe(10000)
    expect(request.defaults.withCredentials).toBe(false)
    expect(request.defaults.baseURL).toBeUndefined()
  })

  it.each([[199, false], [200, true], [204, true], [299, true], [300, false], [404, false], [413, false], [500, false], [503, false]])(
    'status %i counts as taken: %s (only 2xx)', (status, ok) => {
      expect(request.defaults.validateStatus(status)).toBe(ok)
    })
})

describe('print', () => {
  it('posts the request to the print service with the exact headers', async () => {
    await print({ reqParam: '1', printparams: '[]' })
    expect(sent).toHaveLength(1)
    const config = sent[0]
    expect(config.method).toBe('post')
    expect(config.url).toBe(PRINT_SERVICE_URL)
    expect(PRINT_SERVICE_URL).toBe('http://127.0.0.1:888/postek/print')
    expect(headerOf(config, 'Content-Type')).toBe('application/json;charset=utf-8')
    expect(headerOf(config, 'X-XSRF-TOKEN')).toBeUndefined()
    expect(headerOf(config, 'Accept')).toBe('application/json, text/plain, */*')
    expect(bodyOf(config)).toBe('{"reqParam":"1","printparams":"[]"}')
  })
})

describe('submitJob body bytes', () => {
  it.each([
    ['the two-command job',
      () => { postek.PTK_ClearBuffer(); postek.PTK_PrintLabel(1, 1) },
      String.raw`{"reqParam":"1","printparams":"[{\"PTK_ClearBuffer\":\"\"},{\"PTK_PrintLabel\":\"1,1\"}]"}`],
    ['a one-parameter number stays a number',
      () => postek.PTK_OpenUSBPort(255),
      String.raw`{"reqParam":"1","printparams":"[{\"PTK_OpenUSBPort\":255}]"}`],
    ['Chinese text as itself',
      () => postek.PTK_DrawText_TrueType(1, 2, 3, 0, '微软雅黑', 1, 800, 0, 0, 0, '岚朔'),
      String.raw`{"reqParam":"1","printparams":"[{\"PTK_DrawText_TrueType\":\"1,2,3,0,微软雅黑,1,800,0,0,0,岚朔\"}]"}`],
    ['a quote in a value',
      () => postek.PTK_DrawText_TrueType(1, 2, 3, 0, 'f', 1, 800, 0, 0, 0, 'a"b'),
      String.raw`{"reqParam":"1","printparams":"[{\"PTK_DrawText_TrueType\":\"1,2,3,0,f,1,800,0,0,0,a\\\"b\"}]"}`],
    ['a backslash in a value',
      () => postek.PTK_SetDirection('a\\b'),
      String.raw`{"reqParam":"1","printparams":"[{\"PTK_SetDirection\":\"a\\\\b\"}]"}`],
    ['control characters',
      () => postek.PTK_SetDirection('\b\t\n\f\r\u0001\u001f'),
      String.raw`{"reqParam":"1","printparams":"[{\"PTK_SetDirection\":\"\\b\\t\\n\\f\\r\\u0001\\u001f\"}]"}`],
    ['an empty list', () => {}, String.raw`{"reqParam":"1","printparams":"[]"}`]
  ])('%s', async (_, record, body) => {
    record()
    await submitJob()
    expect(bodyOf(sent[0])).toBe(body)
  })

  it('Chinese goes out as UTF-8 bytes, not \\u escapes', async () => {
    postek.PTK_SetDirection('微')
    await submitJob()
    expect(bodyOf(sent[0])).not.toMatch(/\\u/)
    const bytes = new Uint8Array(sent[0].data)
    expect([...bytes.slice(-9, -6)]).toEqual([0xe5, 0xbe, 0xae]) // 微 before \"}]"}
  })

  it('empties the list before sending; two jobs never mix', async () => {
    postek.PTK_ClearBuffer()
    const pending = submitJob()
    expect(postek.getData()).toEqual([])
    postek.PTK_PrintLabel(1, 1)
    await pending
    await submitJob()
    expect(sent.map(c => JSON.parse(bodyOf(c)).printparams)).toEqual([
      '[{"PTK_ClearBuffer":""}]',
      '[{"PTK_PrintLabel":"1,1"}]'
    ])
  })
})
