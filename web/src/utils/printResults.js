// The results of the prints since the page was loaded, newest first; kept when the print page is
// left and opened again, so that an earlier result can be looked at once more.
import Vue from 'vue'

export const printResults = Vue.observable({ list: [] })

let serial = 0

export function keepResult (result) {
  const kept = { ...result, id: ++serial, at: new Date() }
  printResults.list.unshift(Object.freeze(kept))
  return kept
}
