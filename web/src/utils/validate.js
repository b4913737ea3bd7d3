// Emptiness test used wherever the print page asks whether a value is "there".
// Numbers (0 included) and booleans always count as values; the texts "null" and
// "undefined" count as empty because spreadsheet cells sometimes carry them literally.
export function validatenull (val) {
  if (typeof val === 'boolean' || typeof val === 'number') return false
  if (Array.isArray(val)) return val.length === 0
  if (val !== null && typeof val === 'object') return JSON.stringify(val) === '{}'
  return val === undefined || val === null || val === '' || val === 'null' || val === 'undefined'
}
