import { formatCount } from '../formatCount.js'

// A file the import will not turn into rows. `reason` is shown to the operator as it is
// (Chinese, one clause naming what is wrong); `message` keeps the technical cause for the console.
export class ImportRefusal extends Error {
  constructor (reason, cause) {
    super(cause && cause.message ? `${reason} (${cause.message})` : reason)
    this.name = 'ImportRefusal'
    this.reason = reason
  }
}

export const REASONS = {
  damaged: '文件已损坏，或不是可以读取的 Excel 工作簿',
  encrypted: '工作簿设有打开密码，请在 Excel 中取消密码后另存，再导入',
  picture: '文件是图片，不是表格',
  utf16: '文件是 UTF-16 编码的文本，请另存为“CSV UTF-8”或 Excel 工作簿后再导入',
  notTable: '文件不是文本也不是表格（含有控制字符等二进制数据）',
  zipMismatch: '工作簿的压缩目录前后不一致，文件已损坏或被改动过',
  zip64: '工作簿使用了 Zip64 大文件格式，表格不会有这么大，文件可能被改动过',
  unreadable: '无法读取文件，文件可能已被移动、删除或正被其他程序占用'
}

export function tooManyCells (needed, limit) {
  return `表格过大：第一张工作表需要 ${formatCount(needed)} 个单元格，超过上限 ${formatCount(limit)} 个`
}

// "A" for column 0, "AA" for column 26: the column as the sheet names it.
export function columnName (index) {
  let name = ''
  for (let n = index + 1; n > 0; n = Math.floor((n - 1) / 26)) name = String.fromCharCode(65 + ((n - 1) % 26)) + name
  return name
}

export function cellTooLong (row, column, limit) {
  return `第 ${formatCount(row)} 行 ${columnName(column)} 列的单元格超过 ${formatCount(limit)} 个字符，标签上印不下`
}

// Text whose bytes are neither UTF-8 nor GB18030: a UTF-8 file with a stray byte, or text in
// another code page. `line` is where the first byte that is not UTF-8 stands.
export function undecodableText (line) {
  return `文件是文本，但不是页面能读的编码（UTF-8 或 GBK/GB18030）：第 ${formatCount(line)} 行起有无法识别的字节，请在 Excel 中另存为“CSV UTF-8”后再导入`
}

// Text whose lines are in two encodings: `utf8` and `gb18030` are the first line in each.
export function mixedEncodings (utf8, gb18030) {
  const lines = [[utf8, 'UTF-8'], [gb18030, 'GBK/GB18030']].sort((a, b) => a[0] - b[0])
    .map(([line, name]) => `第 ${formatCount(line)} 行是 ${name}`).join('，')
  return `文件混用了两种编码：${lines}，同一个文件只能用一种，否则一部分行会读成别的字；请在 Excel 中另存为“CSV UTF-8”后再导入`
}

export function tooManyStoredCells (stored, limit) {
  return `表格过大：工作簿存有 ${formatCount(stored)} 个单元格，超过上限 ${formatCount(limit)} 个`
}

export function tooLargeFile (bytes, limit) {
  return `文件过大：${formatCount(Math.ceil(bytes / 1048576))} MB，超过上限 ${formatCount(Math.round(limit / 1048576))} MB`
}

export function tooLargeUnzipped (limit) {
  return `表格过大：工作簿解压后超过上限 ${formatCount(Math.round(limit / 1048576))} MB`
}


export function readTimedOut (limitMs) {
  return `读取超过 ${formatCount(Math.round(limitMs / 1000))} 秒仍未完成，文件可能已损坏`
}
