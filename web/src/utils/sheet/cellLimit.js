// Most cells (rows × columns of the range read) one import builds, workbook or delimited text:
// about 400,000 rows of the seven-column template. Beyond it the grid and the rows would take
// hundreds of megabytes.
export const MAX_CELLS = 3000000

// Longest text one cell may hold, in characters: no line of a 65 mm label prints more than a few
// dozen, and a single cell of many megabytes takes the page down while it is copied and parsed.
export const MAX_CELL_CHARS = 65536

// Largest file read at all, whatever its kind: as large as a zip-based workbook may inflate to.
export const MAX_FILE_BYTES = 64 * 1048576
