// The results of the prints since the page was loaded, newest first; kept when the print page is
// left and opened again, so that an earlier result can be looked at once more. A result whose
// failed rows were printed again knows that reprint, and offers no second one.
import Vue from 'vue'

export const printResults = Vue.observable({ list: [], reprints: {} })

let serial = 0

export function keepResult (result) {
  const kept = { ...result, id: ++serial, at: new Date() }
  printResults.list.unshift(Object.freeze(kept))
  return kept
}

// Marks the failed rows of the result with id `of` as printed again by the kept result `by`.
export function markReprinted (of, by) {
  Vue.set(printResults.reprints, of, { id: by.id, at: by.at })
}

// The reprint of `result`'s failed rows ({ id, at }), or null.
export function reprintOf (result) {
  return (result && printResults.reprints[result.id]) || null
}
