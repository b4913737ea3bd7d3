// Turns a label template, the measured element boxes and the imported rows into one print
// job on the command list, and hands the list to the print service. No DOM here: the page
// measures, this module decides what is printed.
import * as postek from './postek'
import { validatenull } from './validate'
import { print } from '../api/t'
import { columnTitle } from './sheet/sheetRows.js'
import { formatCount as count } from './formatCount.js'
import { MIN_MODULE_DOTS, QR_LEVEL_ARG, QR_VERSION_FROM_DATA, qrMostBytes, qrPrintSize } from './qrSize.js'
import { DOTS_PER_PIXEL, FIRST_DATA_SHEET_ROW, LABEL_GAP_DOTS, LABEL_HEIGHT_DOTS, LABEL_WIDTH_DOTS, PRINT_FONT } from './labelConstants.js'
import { RFID_KEY } from './sheet/codeColumn.js'

// The RFID code always comes from the second column, titled exactly "RFID".
export { RFID_KEY }
// Row numbers named in a message before it is cut short.
const MAX_ROWS_NAMED = 10
// Most labels one print sends. A tag2 label is about 0.9 KB of request body: 10,000 labels make
// a 9 MB job, built in about 0.2 s, well inside the 16 MB a print service may take in one request
// (bench/print.mjs); the page itself stops being sound far beyond it (about 200,000 rows).
export const MAX_LABELS_PER_JOB = 10000
// Labels recorded between two breaks that let the page draw its progress and answer the operator.
export const LABELS_PER_SLICE = 1000

// Key suffix of the column an element is bound to; null when it takes no column.
function columnSuffix (element) {
  if (validatenull(element.excelCol)) return null
  return '@:' + (element.excelCol - 1)
}

// The text of a column-bound element: its prefix (the column title for a dynamic label,
// otherwise its own label), then the cell value when there is one.
function columnText (element, key, cell) {
  let text = ''
  if (element.dynamicLabel === true) text = columnTitle(key)
  else if (!validatenull(element.label)) text = element.label
  if (!validatenull(cell)) text += String(cell)
  return text
}

// Text an element shows on the canvas after an import, from the first row (or none).
export function previewText (element, row) {
  const suffix = columnSuffix(element)
  if (!row || suffix === null) return ''
  for (const key of Object.keys(row)) {
    if (key.endsWith(suffix)) return columnText(element, key, row[key])
  }
  return ''
}

// Text an element prints for one row. The walk is settled at the first key that is the
// element's own column or, for a fixed text, at the row's first key whatever it is.
// keys: the row's keys when the caller already has them (one walk per row, not per element).
export function printValue (element, row, keys = Object.keys(row || {})) {
  const suffix = columnSuffix(element)
  for (const key of keys) {
    if (suffix !== null && key.endsWith(suffix)) return columnText(element, key, row[key])
    if (element.fixedValue === true) return validatenull(element.value) ? '' : element.value
  }
  return ''
}

export function rfidOf (row) {
  return row ? row[RFID_KEY] : undefined
}

export function qrData (assetBaseUrl, rfid) {
  return assetBaseUrl + '/sn/' + rfid
}

// Picture type code of PTK_AnyGraphicsPrint_Base64, told from the data's leading bytes
// (a "data:" URL prefix is looked past). 0 when the kind is not one the printer takes.
export function imageTypeOf (data) {
  let text = String(data == null ? '' : data)
  if (text.startsWith('data:')) text = text.slice(text.indexOf(',') + 1)
  text = text.slice(0, 64).replace(/\s+/g, '').slice(0, 12)
  let head
  try {
    head = atob(text)
  } catch {
    return 0
  }
  const b = i => head.charCodeAt(i)
  if (b(0) === 0x42 && b(1) === 0x4d) return 1 // BM
  if (b(0) === 0xff && b(1) === 0xd8 && b(2) === 0xff) return 3 // JPEG
  if (b(0) === 0x89 && head.slice(1, 4) === 'PNG') return 4
  if (b(0) === 0 && b(1) === 0 && b(2) === 1 && b(3) === 0) return 5 // ICO
  if (head.slice(0, 4) === 'II*\0' || head.slice(0, 4) === 'MM\0*') return 6 // TIFF
  if (b(0) === 0x0a && b(1) <= 5) return 8 // PCX: manufacturer 10, version 0-5
  return 0
}

// Appends the drawing command of one element; an unknown api draws nothing.
export function recordElement (element, box, value, rfid, assetBaseUrl) {
  const api = element.print ? element.print.api : undefined
  const style = element.style || {}
  const x = DOTS_PER_PIXEL * box.x
  const y = DOTS_PER_PIXEL * box.y
  const width = DOTS_PER_PIXEL * box.width
  const height = DOTS_PER_PIXEL * box.height
  switch (api) {
    case 'PTK_DrawText_TrueType': {
      const weight = validatenull(element.print.w) ? 800 : element.print.w
      postek.PTK_DrawText_TrueType(x, y, height, 0, PRINT_FONT, 1, weight, 0, 0, 0, value)
      break
    }
    case 'PTK_DrawBar2D_QR': {
      const data = qrData(assetBaseUrl, rfid)
      const size = qrPrintSize(data, Math.min(width, height), style.r)
      // Rows are checked first (qrRefusal); a symbol that cannot fit is never sent.
      if (!size) throw new Error(`QR data of ${data.length} characters does not fit its box`)
      postek.PTK_DrawBar2D_QR(x, y, 0, QR_VERSION_FROM_DATA, 0, size.dots, 0, QR_LEVEL_ARG, 8, data)
      break
    }
    case 'PTK_AnyGraphicsPrint':
      postek.PTK_AnyGraphicsPrint(x, y, 'picture', element.print.imgUrl, 0, width, height, 0)
      break
    case 'PTK_AnyGraphicsPrint_Base64':
      // Scale 0 so that the given width and height apply.
      postek.PTK_AnyGraphicsPrint_Base64(x, y, imageTypeOf(element.print.imgUrl), 0, width, height, 0, element.print.imgUrl)
      break
    default:
      break
  }
}

// Printer set-up at the start of every job.
export function recordJobStart () {
  postek.PTK_OpenUSBPort(255)
  postek.PTK_ClearBuffer()
  postek.PTK_SetDarkness(10)
  postek.PTK_SetPrintSpeed(4)
  postek.PTK_SetDirection('B')
}

// Port closed at the end of every job.
export function recordJobEnd () {
  postek.PTK_CloseUSBPort()
}

// Records a whole job: printer set-up, one label per row, port closed.
// boxes maps elementId to its measured box {x, y, width, height} in canvas pixels.
export function recordJob (template, boxes, rows, assetBaseUrl) {
  recordJobStart()
  recordLabels(template, boxes, rows, assetBaseUrl)
  recordJobEnd()
}

// One label per row: size, the elements' drawings, the tag write, the print.
export function recordLabels (template, boxes, rows, assetBaseUrl) {
  for (const row of rows) {
    const rfid = rfidOf(row)
    const keys = Object.keys(row)
    postek.PTK_SetLabelHeight(LABEL_HEIGHT_DOTS, LABEL_GAP_DOTS, 0, false)
    postek.PTK_SetLabelWidth(LABEL_WIDTH_DOTS)
    for (const element of template) {
      recordElement(element, boxes[element.elementId], printValue(element, row, keys), rfid, assetBaseUrl)
    }
    postek.PTK_RWRFIDLabel(1, 0, 0, 4, 1, rfid)
    postek.PTK_PrintLabel(1, 1)
  }
}

// A QR code of the label is too big for its box for some row: the operator's message naming the
// lengths that make it so, or null when every row's code fits.
export function qrRefusal (template, boxes, rows, assetBaseUrl) {
  if (rows.length === 0) return null
  const encoder = new TextEncoder()
  let longest = { data: '', bytes: -1, rfid: '' }
  for (const row of rows) {
    const rfid = String(rfidOf(row))
    const data = qrData(assetBaseUrl, rfid)
    const bytes = encoder.encode(data).length
    if (bytes > longest.bytes) longest = { data, bytes, rfid }
  }
  for (const qr of template) {
    const box = boxes[qr.elementId]
    if (!qr.print || qr.print.api !== 'PTK_DrawBar2D_QR' || !box) continue
    const boxDots = DOTS_PER_PIXEL * Math.min(box.width, box.height)
    if (qrPrintSize(longest.data, boxDots, qr.style && qr.style.r)) continue
    return `二维码内容过长，未发送打印任务：资产页地址有 ${assetBaseUrl.length} 个字符，加上“/sn/”和 ${longest.rfid.length} 个字符的 RFID 编码共 ${longest.bytes} 字节，` +
      `而标签上 ${boxDots} 点宽的二维码位置（每个模块至少 ${MIN_MODULE_DOTS} 点）最多容纳 ${qrMostBytes(boxDots)} 字节。请缩短资产页地址`
  }
  return null
}

export function tooManyLabels (labels) {
  return `一次最多打印 ${count(MAX_LABELS_PER_JOB)} 张标签，这次有 ${count(labels)} 张，未发送打印任务。` +
    `请把表格拆分成每份不超过 ${count(MAX_LABELS_PER_JOB)} 行，分批导入打印`
}

// The service took the request but refused it as too large (HTTP 413).
export function jobTooLarge (labels, bytes) {
  return `打印服务拒收了这次的 ${count(labels)} 张标签：任务过大（${(bytes / 1048576).toFixed(1)} MB，HTTP 413），未打印。` +
    '请把表格拆分成更小的几份，分批导入打印'
}

// Why a job handed to the print service did not come back as taken. Only a connection that could
// not be made means the service is not running; a time-out means the service has the job and may
// still be printing it, so printing again at once would print (and write the tags) twice.
export const PRINT_SERVICE_NOT_RUNNING = '打印服务未能接收打印任务，请确认打印服务已启动后重新打印'
export const PRINT_SERVICE_NO_ANSWER = '打印服务尚未答复，可能仍在打印这次的标签。请先查看打印机打出了哪些标签，再决定是否重新打印，以免同一标签打印两次'

// The service's own word on a refusal, when its answer carries one: the printer maker's service
// answers { retval, msg }.
export function answerMessage (data) {
  const msg = data && typeof data === 'object' ? data.msg : null
  return typeof msg === 'string' && msg.trim() !== '' ? msg.trim() : null
}

/**
 * Why a job handed to the print service was not taken. `labels` is the job's label count; the
 * size of a job refused as too large is read from the request.
 */
export function printFailure (error, labels = 0) {
  const code = error && error.code
  if (code === 'ECONNABORTED' || code === 'ETIMEDOUT') return PRINT_SERVICE_NO_ANSWER
  const response = error && error.response
  const status = response && response.status
  if (!status) return PRINT_SERVICE_NOT_RUNNING
  const data = error.config && error.config.data
  if (status === 413) return jobTooLarge(labels, data && Number.isInteger(data.byteLength) ? data.byteLength : 0)
  const said = answerMessage(response.data)
  const what = `打印服务拒收了这次的打印任务（HTTP ${status}${said ? `：${said}` : ''}），未打印。`
  if (said) return what + '请按打印服务的提示处理后重新打印'
  if (status === 404) return what + '打印服务上没有这个打印地址：请确认本机 888 端口上运行的是打印服务'
  return what + '请稍后重新打印'
}

function namedRows (numbers) {
  const named = numbers.slice(0, MAX_ROWS_NAMED).join('、')
  return numbers.length > MAX_ROWS_NAMED ? named + ' 等' : named
}

// Which rows go to the printer. A row without an RFID code is left out: its label would
// waste a tag. Returns the rows to print and, when something was left out or nothing can
// be sent, the message for the operator (warning: some printed; refusal: nothing sent).
export function selectRows (rows, test) {
  if (rows.length === 0) return { rows: [], warning: null, refusal: '没有可打印的数据' }
  if (test) {
    if (validatenull(rfidOf(rows[0]))) {
      return { rows: [], warning: null, refusal: `第一行数据（表格第 ${FIRST_DATA_SHEET_ROW} 行）没有 RFID 编码，未发送测试打印` }
    }
    return { rows: [rows[0]], warning: null, refusal: null }
  }
  const kept = []
  const skipped = []
  rows.forEach((row, i) => {
    if (validatenull(rfidOf(row))) skipped.push(i + FIRST_DATA_SHEET_ROW)
    else kept.push(row)
  })
  if (kept.length === 0) {
    return { rows: [], warning: null, refusal: `所有数据行都没有 RFID 编码（表格第 ${namedRows(skipped)} 行），未发送打印任务` }
  }
  if (kept.length > MAX_LABELS_PER_JOB) {
    return { rows: [], warning: null, refusal: tooManyLabels(kept.length) }
  }
  const warning = skipped.length === 0
    ? null
    : `已跳过 ${skipped.length} 行没有 RFID 编码的数据（表格第 ${namedRows(skipped)} 行）`
  return { rows: kept, warning, refusal: null }
}

const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0))

/**
 * One print, from the rows to the service's answer: records the job on the command list in
 * slices of LABELS_PER_SLICE labels with a break between them (so the page keeps drawing), then
 * submits it. `onBuilt(labels)` hears how many labels are recorded, `onUploadProgress` how much of
 * the body has gone out. `stillWanted()` is asked at each break: when it says no (the page was
 * left) the half-built list is dropped and null is returned. Otherwise resolves with the service's
 * answer, or rejects when the request failed. The command list is this module's alone: nothing
 * else records on it between the first and the last command of a job.
 */
export async function printLabels (template, boxes, rows, options = {}) {
  const { assetBaseUrl, onBuilt = () => {}, onUploadProgress, stillWanted = () => true } = options
  recordJobStart()
  for (let start = 0; start < rows.length; start += LABELS_PER_SLICE) {
    if (start > 0) {
      onBuilt(start)
      await nextTask()
      if (!stillWanted()) {
        postek.clean()
        return null
      }
    }
    recordLabels(template, boxes, rows.slice(start, start + LABELS_PER_SLICE), assetBaseUrl)
  }
  recordJobEnd()
  onBuilt(rows.length)
  return submitJob(onUploadProgress)
}

// The operator's word once the service has taken the job.
export function labelsSent (labels) {
  return `已发送 ${count(labels)} 张标签到打印服务`
}

// Hands the recorded job over: list as JSON text, list emptied before anything is sent
// (the next job starts clean whatever becomes of this one), then posted. `onUploadProgress`
// hears how much of the body has gone out.
export function submitJob (onUploadProgress) {
  const printparams = JSON.stringify(postek.getData())
  postek.clean()
  return print({ reqParam: '1', printparams }, onUploadProgress)
}
