// The value of one field of delimited text, as a workbook cell would hold it. A field that looks
// like a number stays the text it is written as, like a date: a delimited file has no types, and
// what it says (leading zeros, every digit of a long code, "1E03", "1,234") is what the label is
// to carry; read as a number it would come back as another text.
const QUOTED_FORMULA_TEXT = /^="((?:[^"]|"")*)"$/

/** Returns text, a boolean or undefined (no value). */
export function textFieldValue(field) {
  if (field === '') return undefined
  if (field === 'TRUE') return true
  if (field === 'FALSE') return false
  if (field.length > 1 && field[0] === '=') {
    const m = QUOTED_FORMULA_TEXT.exec(field)
    return m ? m[1].replace(/""/g, '"') : undefined
  }
  return field
}
