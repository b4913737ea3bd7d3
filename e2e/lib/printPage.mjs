// Reaching the print page and feeding it files, as the browser tests do it.
import assert from 'node:assert/strict'
import { newPage } from './browser.mjs'

const XLSX_TYPE = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet'

// The seven-column template workbook, as the running program serves it for download.
export async function fetchTemplateWorkbook (baseUrl) {
  const res = await fetch(baseUrl + '/excel/' + encodeURIComponent('打印模板.xlsx'))
  assert.equal(res.status, 200, 'template workbook is served')
  return Buffer.from(await res.arrayBuffer())
}

// A new page on the chooser that picks `tagName` ("tag1" or "tag2") and waits for its canvas.
export async function openPrintPage (browser, baseUrl, tagName) {
  const page = await newPage(browser)
  await page.goto(baseUrl + '/print.html#/')
  await page.click(`.entry[data-tag="${tagName}"]`)
  await page.waitForSelector('#tag #name')
  return page
}

// Chooses a file in the import control, as the operator would.
export function importFile (page, name, mimeType, buffer) {
  return page.setInputFiles('input.input-file', { name, mimeType, buffer })
}

export const importWorkbook = (page, workbook) => importFile(page, '打印模板.xlsx', XLSX_TYPE, workbook)
