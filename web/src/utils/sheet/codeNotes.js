// Why a row's RFID code cannot be the text its cell shows, kept beside the row record the reader
// made (the record itself keeps the same keys as every other row). The reader notes it; the
// checks before printing name the row with it.
const notes = new WeakMap()

export function noteCode (row, why) {
  notes.set(row, why)
}

/** The note on a row's code; undefined when its code is the cell's text. */
export function codeNoteOf (row) {
  return row && typeof row === 'object' ? notes.get(row) : undefined
}

/** The notes of `rows` as [index, why] pairs, for handing rows to another thread. */
export function codeNotesOf (rows) {
  const list = []
  rows.forEach((row, i) => {
    const why = codeNoteOf(row)
    if (why !== undefined) list.push([i, why])
  })
  return list
}

/** Puts notes listed by codeNotesOf back on the rows they belong to. */
export function attachCodeNotes (rows, list) {
  for (const [i, why] of list || []) if (rows[i]) noteCode(rows[i], why)
  return rows
}
