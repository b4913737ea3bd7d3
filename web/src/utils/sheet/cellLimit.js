// Most cells (rows × columns of the range read) one import builds, workbook or delimited text:
// about 400,000 rows of the seven-column template. Beyond it the grid and the rows would take
// hundreds of megabytes.
export const MAX_CELLS = 3000000
