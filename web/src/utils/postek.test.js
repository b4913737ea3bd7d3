import { describe, it, expect, beforeEach } from 'vitest'
import * as postek from './postek'

beforeEach(() => postek.clean())

const entryOf = (call) => {
  postek.clean()
  call()
  const list = postek.getData()
  expect(list).toHaveLength(1)
  return list[0]
}

describe('command entries', () => {
  it.each([
    ['no parameter', () => postek.PTK_ClearBuffer(), '{"PTK_ClearBuffer":""}'],
    ['no parameter, close', () => postek.PTK_CloseUSBPort(), '{"PTK_CloseUSBPort":""}'],
    ['one number keeps its type', () => postek.PTK_OpenUSBPort(255), '{"PTK_OpenUSBPort":255}'],
    ['one text keeps its type', () => postek.PTK_OpenUSBPort('255'), '{"PTK_OpenUSBPort":"255"}'],
    ['one text', () => postek.PTK_SetDirection('B'), '{"PTK_SetDirection":"B"}'],
    ['one number, width', () => postek.PTK_SetLabelWidth(780), '{"PTK_SetLabelWidth":780}'],
    ['one boolean', () => postek.PTK_SetDarkness(true), '{"PTK_SetDarkness":true}'],
    ['one fraction', () => postek.PTK_SetPrintSpeed(0.1), '{"PTK_SetPrintSpeed":0.1}'],
    ['boolean among several', () => postek.PTK_SetLabelHeight(420, 60, 0, false), '{"PTK_SetLabelHeight":"420,60,0,false"}'],
    ['two numbers', () => postek.PTK_PrintLabel(1, 1), '{"PTK_PrintLabel":"1,1"}'],
    ['negative and fraction', () => postek.PTK_PrintLabel(-4, 0.5), '{"PTK_PrintLabel":"-4,0.5"}'],
    ['shortest round-trip number', () => postek.PTK_PrintLabel(0.1 + 0.2, 1e21), '{"PTK_PrintLabel":"0.30000000000000004,1e+21"}'],
    ['null among several', () => postek.PTK_PrintLabel(null, 1), '{"PTK_PrintLabel":"null,1"}'],
    ['missing last argument', () => postek.PTK_RWRFIDLabel(1, 0, 0, 4, 1), '{"PTK_RWRFIDLabel":"1,0,0,4,1,undefined"}'],
    ['comma inside a text', () => postek.PTK_DrawText_TrueType(10, 20, 36, 0, '微软雅黑', 1, 800, 0, 0, 0, 'A,B'),
      '{"PTK_DrawText_TrueType":"10,20,36,0,微软雅黑,1,800,0,0,0,A,B"}'],
    ['QR', () => postek.PTK_DrawBar2D_QR(40, 80, 0, 0, 0, 7, 0, 1, 8, 'https://a.example/sn/X'),
      '{"PTK_DrawBar2D_QR":"40,80,0,0,0,7,0,1,8,https://a.example/sn/X"}'],
    ['picture', () => postek.PTK_AnyGraphicsPrint(620, 260, 'picture', 'http://h/img/rfid.png', 0, 130, 80, 0),
      '{"PTK_AnyGraphicsPrint":"620,260,picture,http://h/img/rfid.png,0,130,80,0"}'],
    ['Base64 picture', () => postek.PTK_AnyGraphicsPrint_Base64(1, 2, 4, 0, 3, 4, 0, 'iVBO'),
      '{"PTK_AnyGraphicsPrint_Base64":"1,2,4,0,3,4,0,iVBO"}']
  ])('%s', (_, call, json) => {
    expect(JSON.stringify(entryOf(call))).toBe(json)
  })

  it('one-parameter entry holds the argument itself', () => {
    const arg = { odd: 'object' }
    expect(entryOf(() => postek.PTK_SetDirection(arg)).PTK_SetDirection).toBe(arg)
  })
})

describe('the list', () => {
  it('is empty at first and gives "[]"', () => {
    expect(JSON.stringify(postek.getData())).toBe('[]')
  })

  it('getData returns the list itself, which keeps growing until clean', () => {
    const list = postek.getData()
    postek.PTK_ClearBuffer()
    expect(postek.getData()).toBe(list)
    expect(postek.printparamsJsonArray).toBe(list)
    expect(list).toEqual([{ PTK_ClearBuffer: '' }])
  })

  it('clean leaves an earlier list intact and starts a new one', () => {
    postek.PTK_ClearBuffer()
    const before = postek.getData()
    postek.clean()
    const after = postek.getData()
    expect(after).not.toBe(before)
    expect(after).toEqual([])
    postek.PTK_PrintLabel(1, 1)
    expect(before).toEqual([{ PTK_ClearBuffer: '' }])
    expect(after).toEqual([{ PTK_PrintLabel: '1,1' }])
  })

  it('keeps entries in call order', () => {
    postek.PTK_OpenUSBPort(255)
    postek.PTK_ClearBuffer()
    postek.PTK_CloseUSBPort()
    expect(postek.getData().map(e => Object.keys(e)[0])).toEqual(['PTK_OpenUSBPort', 'PTK_ClearBuffer', 'PTK_CloseUSBPort'])
  })
})
