// Reaching the print page and feeding it files, as the browser tests do it.
import assert from 'node:assert/strict'
import { newPage } from './browser.mjs'

const XLSX_TYPE = 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet'

// The asset-page base URL the front end was built with (same default as web/src/config.js).
export const ASSET_BASE_URL = (process.env.VITE_ASSET_BASE_URL || 'https://asset.korvane.cn').replace(/\/+$/, '')
// The header row of the template workbook, column by column.
export const TEMPLATE_HEADERS = ['医院名称', 'RFID', '出厂编号：', '资产名称：', '规格型号：', '归属科室：', '启用日期：']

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

// The header button labelled exactly `text` ("打印" is not "打印所选行").
export const headerButton = (page, text) => page.locator('.detailed-tag__header button', { hasText: new RegExp(`^\\s*${text}\\s*$`) })

// Presses the header button labelled `text` once it is enabled (the row buttons wait for rows).
export async function press (page, text) {
  const button = headerButton(page, text)
  await button.waitFor()
  await page.waitForFunction((t) => [...document.querySelectorAll('.detailed-tag__header button')]
    .some((b) => b.textContent.trim() === t && !b.disabled), text)
  await button.click()
}
