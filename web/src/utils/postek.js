// The printer command list of one page. Each operation appends one entry named after the
// print service's command; the whole list is later posted as JSON (see api/t.js).
//
// Value of an entry: "" without parameters, the argument itself (type kept) with one
// parameter, otherwise every argument as text joined by ",". String() gives exactly the
// text forms the service expects: shortest round-trip numbers, "true"/"false",
// "undefined" for a missing argument, "null" for null.

export let printparamsJsonArray = []

function record (command, value) {
  printparamsJsonArray.push({ [command]: value })
}

function joined (...args) {
  return args.map(String).join(',')
}

// Puts a new empty list in place; a list taken earlier with getData keeps its entries.
export function clean () {
  printparamsJsonArray = []
}

// The current list itself, not a copy.
export function getData () {
  return printparamsJsonArray
}

export function PTK_OpenUSBPort (px) {
  record('PTK_OpenUSBPort', px)
}

export function PTK_CloseUSBPort () {
  record('PTK_CloseUSBPort', '')
}

export function PTK_ClearBuffer () {
  record('PTK_ClearBuffer', '')
}

export function PTK_SetDarkness (id) {
  record('PTK_SetDarkness', id)
}

export function PTK_SetPrintSpeed (px) {
  record('PTK_SetPrintSpeed', px)
}

export function PTK_SetDirection (direct) {
  record('PTK_SetDirection', direct)
}

export function PTK_SetLabelHeight (lheight, gapH, gapOffset, bFlag) {
  record('PTK_SetLabelHeight', joined(lheight, gapH, gapOffset, bFlag))
}

export function PTK_SetLabelWidth (lwidth) {
  record('PTK_SetLabelWidth', lwidth)
}

export function PTK_PrintLabel (Number, cpnumber) {
  record('PTK_PrintLabel', joined(Number, cpnumber))
}

export function PTK_DrawText_TrueType (x, y, FHeight, FWidth, FType, Fspin, FWeight, FItalic, FUnline, FStrikeOut, data) {
  record('PTK_DrawText_TrueType', joined(x, y, FHeight, FWidth, FType, Fspin, FWeight, FItalic, FUnline, FStrikeOut, data))
}

export function PTK_AnyGraphicsPrint (x, y, GraphicsName, filePath, ratio, width, height, iDire) {
  record('PTK_AnyGraphicsPrint', joined(x, y, GraphicsName, filePath, ratio, width, height, iDire))
}

export function PTK_AnyGraphicsPrint_Base64 (px, py, imageType, ratio, width, height, iDire, imageBuffer) {
  record('PTK_AnyGraphicsPrint_Base64', joined(px, py, imageType, ratio, width, height, iDire, imageBuffer))
}

export function PTK_DrawBar2D_QR (x, y, w, v, o, r, m, g, s, QRData) {
  record('PTK_DrawBar2D_QR', joined(x, y, w, v, o, r, m, g, s, QRData))
}

export function PTK_RWRFIDLabel (nRWMode, nWForm, nStartBlock, nWDataNum, nWArea, Data) {
  record('PTK_RWRFIDLabel', joined(nRWMode, nWForm, nStartBlock, nWDataNum, nWArea, Data))
}
