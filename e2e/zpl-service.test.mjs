// label-print-service against stand-ins: an independent ZPL renderer (zpl-renderer-js) draws what
// the service sent, beside the simulator's label of the same job; zbar reads the QR code back; the
// RFID commands are parsed from the stream; a raw TCP printer stand-in accepts, voids, stalls or
// closes mid-job. No fixed port: every server here takes a free one.
// Run: cd e2e && node --test zpl-service.test.mjs
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs'
import http from 'node:http'
import os from 'node:os'
import path from 'node:path'
import { repoRoot } from './lib/program.mjs'
import { startZplPrinter } from './lib/zplPrinter.mjs'
import { startCupsd } from './lib/cupsd.mjs'
import {
  SERVICE, SIMULATOR, startService, jobBody, postJob, labelFormats, epcsOf, renderZpl, blackDots, differingDots,
  inkBox, qrCodesIn
} from './lib/labelServices.mjs'
import { workedExample, SAMPLE_RFID } from '../web/src/utils/__fixtures__/workedExample.js'

const BASE = 'https://asset.korvane.cn'
const LABEL_MM = [65, 35]
const JOB_DPMM = 12
// Most dots of a label that may differ between the renderer's picture of the ZPL and the
// simulator's label scaled to the printer's resolution (both cut at mid-grey): at 300 dpi the
// same dots are drawn, so only glyph edges may differ; at 203 dpi the simulator's label is
// scaled down while the service draws at 203 dpi, so edges of every glyph move by up to a dot.
const MAX_DIFFERING = { 300: 0.005, 203: 0.03 }

let logoServer
let logoUrl
let simulator
let labelsDir
const running = []

before(async () => {
  // The RFID logo as the program serves it.
  const logo = readFileSync(path.join(repoRoot, 'web', 'public', 'img', 'rfid.png'))
  logoServer = http.createServer((req, res) => {
    res.writeHead(200, { 'Content-Type': 'image/png' })
    res.end(logo)
  })
  await new Promise((resolve) => logoServer.listen(0, '127.0.0.1', resolve))
  logoUrl = `http://127.0.0.1:${logoServer.address().port}/img/rfid.png`
  labelsDir = mkdtempSync(path.join(os.tmpdir(), 'zpl-sim-'))
  simulator = await startService(SIMULATOR, ['--out', labelsDir])
})

after(async () => {
  for (const stop of running) await stop()
  await simulator?.stop()
  await new Promise((resolve) => logoServer.close(resolve))
  rmSync(labelsDir, { recursive: true, force: true })
})

// A print service driving a fresh printer stand-in; both stopped after the file's tests.
async function serviceWithPrinter (mode, args = []) {
  const printer = await startZplPrinter(mode)
  const service = await startService(SERVICE, ['--printer', printer.uri, ...args])
  running.push(() => service.stop(), () => printer.close())
  return { printer, service }
}

// The simulator's picture of the last label of its last job.
function simulatorLabel () {
  const lines = readFileSync(path.join(labelsDir, 'jobs.jsonl'), 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l))
  const label = lines.filter((l) => l.type === 'label').at(-1)
  return readFileSync(path.join(labelsDir, label.file))
}

// A label of the worked example holding `rfid`.
const exampleJob = (rfid = SAMPLE_RFID) => workedExample({ base: BASE, logo: logoUrl, rfid })
// The commands of one label of the worked example (between the job's start and end).
const labelCommands = (rfid) => exampleJob(rfid).slice(5, -1)

for (const dpi of [300, 203]) {
  test(`${dpi} dpi: the label the printer draws is the simulator's label, its QR code reads back, its tag gets the EPC`, { timeout: 60000 }, async () => {
    const { printer, service } = await serviceWithPrinter('accept', ['--dpi', String(dpi)])
    const body = jobBody(exampleJob())
    const simulated = await postJob(simulator.url, body)
    assert.equal(simulated.status, 200)
    assert.deepEqual(simulated.answer.errors, [])
    const sent = await postJob(service.url, body)
    assert.equal(sent.status, 200, sent.text)
    assert.deepEqual(sent.answer.errors, [], sent.text)
    assert.equal(sent.answer.labelsPrinted, 1)
    assert.equal(sent.answer.tagsWritten, 1)

    const formats = labelFormats(printer.jobs().join(''))
    assert.equal(formats.length, 1)
    assert.deepEqual(epcsOf(formats[0]), [SAMPLE_RFID])
    // The printer draws its own QR code (^BQ) with the job's 7-dot modules in its whole dots,
    // never more: 7 at 300 dpi, 4 (7 x 8 / 12 = 4.67) at 203.
    assert.equal(/\^BQN,2,(\d+)/.exec(formats[0])?.[1], dpi === 300 ? '7' : '4')

    const dpmm = dpi === 300 ? 12 : 8
    const width = LABEL_MM[0] * dpmm
    const height = LABEL_MM[1] * dpmm
    const rendered = await renderZpl(formats[0], ...LABEL_MM, dpmm)
    assert.deepEqual(qrCodesIn(rendered), [`${BASE}/sn/${SAMPLE_RFID}`])
    // The renderer writes the tag's data as small text at the top-left corner: left out.
    const strip = inkBox(blackDots(await renderZpl(`^XA^RS8^RFW,H^FD${SAMPLE_RFID}^FS^XZ`, ...LABEL_MM, dpmm)), width)
    const expected = blackDots(simulatorLabel(), width, height)
    const printed = blackDots(rendered, 0, 0)
    assert.equal(printed.length, width * height)
    // The QR element's box (x 40, y 80, 252 dots square at 12 dots/mm) in the printer's dots.
    const qrBox = { x0: 40 * dpmm / 12, y0: 80 * dpmm / 12, x1: 292 * dpmm / 12, y1: 332 * dpmm / 12 }
    const inQrBox = printed.map((dot, i) => {
      const x = i % width
      const y = Math.floor(i / width)
      return x >= qrBox.x0 && x < qrBox.x1 && y >= qrBox.y0 && y < qrBox.y1 ? dot : 0
    })
    const code = inkBox(inQrBox, width)
    // Version 4, 33 modules, inside its box, each module at least 0.5 mm.
    assert.ok(code.x0 >= qrBox.x0 && code.y0 >= qrBox.y0 && code.x1 <= qrBox.x1 && code.y1 <= qrBox.y1, JSON.stringify(code))
    assert.equal((code.x1 - code.x0) % 33, 0, JSON.stringify(code))
    assert.ok((code.x1 - code.x0) / 33 >= dpmm / 2, JSON.stringify(code))
    // At 300 dpi the simulator's label is the printer's, dot for dot; at 203 the simulator's
    // code is its 7 job dots a module scaled (4.67 dots), the printer's whole 4: compared outside.
    const skip = [...(strip ? [strip] : []), ...(dpi === 300 ? [] : [qrBox])]
    const differing = differingDots(printed, expected, width, skip)
    const share = differing / (width * height)
    console.log(`${dpi} dpi: ${differing} of ${width * height} dots differ (${(100 * share).toFixed(2)}%); ${formats[0].length} ZPL bytes`)
    assert.ok(share <= MAX_DIFFERING[dpi], `${(100 * share).toFixed(2)}% of the dots differ`)
    assert.ok(inkBox(expected, width), 'the simulator drew something')
  })
}

test('every label carries its row\'s EPC; a row whose EPC no Gen2 tag takes is not sent, and the answer names it', { timeout: 60000 }, async () => {
  const { printer, service } = await serviceWithPrinter('accept')
  const rows = ['E2801160600002084A5C1234', '3034257BF7194E4000001A85ABCD0123', 'E2801160600002084A5C12', 'ZZ801160600002084A5C1234', 'E2801160600002084A5C1235']
  const commands = [...exampleJob().slice(0, 5), ...rows.flatMap(labelCommands), { PTK_CloseUSBPort: '' }]
  const { status, answer, text } = await postJob(service.url, jobBody(commands))
  assert.equal(status, 200, text)
  const sent = [rows[0], rows[1], rows[4]]
  assert.equal(answer.labelsPrinted, sent.length)
  assert.equal(answer.labelsNotPrinted, 2)
  assert.equal(answer.tagsWritten, sent.length)
  const formats = labelFormats(printer.jobs().join(''))
  assert.deepEqual(formats.map(epcsOf), sent.map((epc) => [epc]))
  const refused = answer.errors.map((e) => e.message).join('\n')
  assert.match(refused, /E2801160600002084A5C12".*not a whole number of 16-bit words.*not printed/)
  assert.match(refused, /ZZ801160600002084A5C1234".*not hexadecimal.*not printed/)
})

test('a QR code\'s data cannot end its field or send commands of its own', { timeout: 60000 }, async () => {
  const { printer, service } = await serviceWithPrinter('accept')
  const data = 'https://a.example/^XZ^XA~JR_5E'
  const commands = [{ PTK_OpenUSBPort: 255 }, { PTK_SetLabelHeight: '420,60,0,false' }, { PTK_SetLabelWidth: 780 },
    { PTK_DrawBar2D_QR: `40,80,0,0,0,6,0,1,8,${data}` }, { PTK_PrintLabel: '1,1' }, { PTK_CloseUSBPort: '' }]
  const { status, text } = await postJob(service.url, jobBody(commands))
  assert.equal(status, 200, text)
  const stream = printer.jobs().join('')
  const formats = labelFormats(stream)
  assert.equal(formats.length, 1)
  assert.ok(!stream.includes('~JR'), 'no command from the data')
  assert.deepEqual(qrCodesIn(await renderZpl(formats[0], ...LABEL_MM, JOB_DPMM)), [data])
})

// What the page is told, by what the printer does.
const PRINTER_CASES = [
  { mode: 'accept', status: 200, labelsPrinted: 1, tagsWritten: 1, voidLabels: 0, error: null },
  { mode: 'void', status: 200, labelsPrinted: 1, tagsWritten: 0, voidLabels: 1, error: null },
  { mode: 'stall', status: 504, labelsPrinted: 0, tagsWritten: 0, voidLabels: 0, error: /did not answer within 2 s; the 2 labels sent are not known to be printed/ },
  { mode: 'close', status: 502, labelsPrinted: 0, tagsWritten: 0, voidLabels: 0, error: /closed the connection/ }
]
for (const c of PRINTER_CASES) {
  test(`a printer that does "${c.mode}": answered ${c.status}`, { timeout: 30000 }, async () => {
    const { printer, service } = await serviceWithPrinter(c.mode, ['--timeout', '2'])
    // Two labels: a printer that closes after the first has the second refused.
    const commands = [...exampleJob().slice(0, 5), ...labelCommands(SAMPLE_RFID), ...labelCommands(SAMPLE_RFID), { PTK_CloseUSBPort: '' }]
    const { status, answer, text } = await postJob(service.url, jobBody(commands))
    assert.equal(status, c.status, text)
    assert.equal(answer.printer, printer.uri)
    assert.equal(answer.labelsPrinted, c.labelsPrinted * 2)
    assert.equal(answer.tagsWritten, c.tagsWritten * 2)
    assert.equal(answer.voidLabels, c.voidLabels * 2)
    assert.ok(answer.labelsSent <= 2)
    assert.equal(answer.tagsWritten + answer.voidLabels + answer.tagsNotVerified, answer.labelsSent)
    if (c.error) assert.match(answer.errors.map((e) => e.message).join('\n'), c.error)
    // Labels the printer dropped with the connection are sent (the socket took them) or not
    // printed (refused after the failure), never printed.
    if (c.mode === 'close') assert.equal(answer.labelsSent + answer.labelsNotPrinted, 2, text)
  })
}

test('no printer at the address: nothing is reported printed, every label is named not printed', { timeout: 30000 }, async () => {
  const printer = await startZplPrinter('accept')
  const uri = printer.uri
  await printer.close() // nothing listens there now
  const service = await startService(SERVICE, ['--printer', uri, '--timeout', '2'])
  running.push(() => service.stop())
  const { status, answer, text } = await postJob(service.url, jobBody(exampleJob()))
  assert.equal(status, 502, text)
  assert.equal(answer.labelsPrinted, 0)
  assert.equal(answer.labelsSent, 0)
  assert.equal(answer.labelsNotPrinted, 1)
  assert.match(answer.errors.map((e) => e.message).join('\n'), new RegExp(`printer ${uri}: cannot connect`))
})

// The service refuses what the simulator refuses, the same way.
const REFUSALS = [
  { name: 'not JSON', method: 'POST', body: '{"reqParam":"1","printparams":' },
  { name: 'no command list', method: 'POST', body: '{"reqParam":"1"}' },
  { name: 'a GET', method: 'GET' },
  { name: 'another origin', method: 'POST', body: jobBody([]), headers: { Origin: 'http://evil.example' } },
  { name: 'a preflight from another origin', method: 'OPTIONS', headers: { Origin: 'http://evil.example', 'Access-Control-Request-Method': 'POST' } },
  { name: 'another path', method: 'POST', body: jobBody([]), path: '/other' }
]
test('refusals: the same statuses and answers as the simulator', { timeout: 30000 }, async () => {
  const { printer, service } = await serviceWithPrinter('accept')
  for (const r of REFUSALS) {
    const answers = []
    for (const target of [simulator, service]) {
      const url = `http://127.0.0.1:${target.port}${r.path || '/postek/print'}`
      const res = await fetch(url, { method: r.method, body: r.body, headers: r.headers })
      answers.push({ status: res.status, body: await res.text(), allow: res.headers.get('access-control-allow-origin') })
    }
    assert.deepEqual(answers[1], answers[0], r.name)
    assert.ok(answers[0].status >= 400, r.name)
  }
  assert.deepEqual(printer.jobs(), [], 'nothing reached the printer')
})

// The bytes the service sends over a one-way link, with what the answer may claim then.
async function oneWayJob (uri, env, waitForBytes, args = []) {
  const bytes = {}
  // The same job over TCP first: what the printer gets there is what the other links must carry.
  const { printer, service: tcp } = await serviceWithPrinter('accept', ['--verify', 'no'])
  const body = jobBody([...exampleJob().slice(0, 5), ...labelCommands(SAMPLE_RFID), ...labelCommands('E2801160600002084A5C1234'), { PTK_CloseUSBPort: '' }])
  assert.equal((await postJob(tcp.url, body)).status, 200)
  bytes.expected = printer.jobs().join('')
  const service = await startService(SERVICE, ['--printer', uri, ...args], env)
  running.push(() => service.stop())
  const { status, answer, text } = await postJob(service.url, body)
  bytes.received = await waitForBytes(bytes.expected.length)
  return { status, answer, text, bytes }
}

async function fileFilled (file, size) {
  const deadline = Date.now() + 15000
  while (Date.now() < deadline) {
    if (existsSync(file) && statSync(file).size >= size) return readFileSync(file, 'latin1')
    await new Promise((resolve) => setTimeout(resolve, 100))
  }
  return existsSync(file) ? readFileSync(file, 'latin1') : ''
}

test('a CUPS raw queue: the bytes arrive unchanged; the answer says sent, not that tags were written', { timeout: 60000 }, async () => {
  const cups = await startCupsd()
  running.push(() => cups.stop())
  const file = cups.addQueue('zpl')
  const { status, answer, text, bytes } = await oneWayJob('cups://zpl', cups.env, (size) => fileFilled(file, size))
  assert.equal(status, 200, text)
  assert.equal(bytes.received, bytes.expected)
  assert.equal(answer.labelsSent, 2)
  assert.equal(answer.printerConfirmed, false)
  assert.equal(answer.tagsWritten, 0)
  assert.equal(answer.tagsNotVerified, 2)
  assert.match(answer.warnings.map((w) => w.message).join('\n'), /2 tag writes were sent but not verified/)
})

test('a file printer: a new file gets the bytes unchanged; an existing one only with --append-to-file yes; a missing device is never made', { timeout: 90000 }, async () => {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'zpl-device-'))
  try {
    const made = path.join(dir, 'labels.zpl')
    const { status, answer, bytes } = await oneWayJob(`file://${made}`, process.env, (size) => fileFilled(made, size))
    assert.equal(status, 200)
    assert.equal(bytes.received, bytes.expected)
    assert.equal(answer.tagsWritten, 0)

    // A file the service did not create is not written unless the settings say so.
    const existing = path.join(dir, 'lp0')
    writeFileSync(existing, '')
    const service = await startService(SERVICE, ['--printer', `file://${existing}`])
    running.push(() => service.stop())
    const refused = await postJob(service.url, jobBody(exampleJob()))
    assert.equal(refused.status, 502)
    assert.equal(refused.answer.labelsPrinted, 0)
    assert.match(refused.answer.errors.map((e) => e.message).join('\n'), /lp0 is an existing file that this service did not create/)
    assert.equal(statSync(existing).size, 0)
    const allowed = await oneWayJob(`file://${existing}`, process.env, (size) => fileFilled(existing, size), ['--append-to-file', 'yes'])
    assert.equal(allowed.status, 200)
    assert.equal(allowed.bytes.received, allowed.bytes.expected)

    const missing = '/dev/korvane-no-such-printer'
    const noDevice = await startService(SERVICE, ['--printer', `file://${missing}`])
    running.push(() => noDevice.stop())
    const failed = await postJob(noDevice.url, jobBody(exampleJob()))
    assert.equal(failed.status, 502)
    assert.match(failed.answer.errors.map((e) => e.message).join('\n'), /cannot open .*korvane-no-such-printer/)
    assert.ok(!existsSync(missing))
  } finally {
    rmSync(dir, { recursive: true, force: true })
  }
})
