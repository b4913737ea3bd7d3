// The real program and one Chromium for the tests of one file: started before the first test,
// stopped after the last. The returned object's fields are set once the start has run.
import { before, after } from 'node:test'
import { startProgram } from './program.mjs'
import { launchBrowser } from './browser.mjs'
import { fetchTemplateWorkbook } from './printPage.mjs'

// { workbook: true } also fetches the served template workbook into `suite.workbook`.
export function programAndBrowser ({ workbook = false } = {}) {
  const suite = { program: null, browser: null, workbook: null }
  before(async () => {
    suite.program = await startProgram()
    suite.browser = await launchBrowser()
    if (workbook) suite.workbook = await fetchTemplateWorkbook(suite.program.baseUrl)
  })
  after(async () => {
    await suite.browser?.close()
    await suite.program?.stop()
  })
  return suite
}
