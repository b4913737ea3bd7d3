import { describe, it, expect } from 'vitest'
import { validatenull } from './validate'

describe('validatenull', () => {
  it.each([
    [undefined, true],
    [null, true],
    ['', true],
    ['null', true],
    ['undefined', true],
    [[], true],
    [{}, true],
    [{ a: undefined }, true], // JSON text "{}"
    [0, false],
    [-1.5, false],
    [NaN, false],
    [true, false],
    [false, false],
    [' ', false],
    ['0', false],
    ['Null', false],
    [[0], false],
    [{ a: 1 }, false],
    [new Date(0), false]
  ])('%j is empty: %s', (value, empty) => {
    expect(validatenull(value)).toBe(empty)
  })
})
