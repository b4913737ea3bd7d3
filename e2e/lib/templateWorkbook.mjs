// The seven-column template workbook, as the running program serves it for download.
import assert from 'node:assert/strict'

export async function fetchTemplateWorkbook (baseUrl) {
  const res = await fetch(baseUrl + '/excel/' + encodeURIComponent('打印模板.xlsx'))
  assert.equal(res.status, 200, 'template workbook is served')
  return Buffer.from(await res.arrayBuffer())
}
