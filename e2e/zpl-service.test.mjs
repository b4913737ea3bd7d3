// label-print-service against stand-ins: an independent ZPL renderer (zpl-renderer-js) draws what
// the service sent, beside the simulator's label of the same job; zbar reads the QR code back; the
// RFID commands are parsed from the stream; a raw TCP printer stand-in accepts, voids, stalls or
// closes mid-job. No fixed port: every server here takes a free one.
// Run: cd e2e && node --test zpl-service.test.mjs
import { test, before, after } from 'node:test'
import assert from 'node:assert/strict'
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs'
import { execFileSync } from 'node:child_process'
import http from 'node:http'
import os from 'node:os'
import path from 'node:path'
import { repoRoot } from './lib/program.mjs'
import { startZplPrinter } from './lib/zplPrinter.mjs'
import { startCupsd } from './lib/cupsd.mjs'
import {
  SERVICE, SIMULATOR, startService, jobBody, postJob, labelFormats, epcsOf, renderZpl, blackDots, differingDots,
  inkBox, qrCodesIn, finishedJob, jobRecord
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
async function serviceWithPrinter (mode, args = [], printerOptions = {}) {
  const printer = await startZplPrinter(mode, printerOptions)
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
    assert.equal((await finishedJob(simulator, simulated.answer)).state, 'done')
    const sent = await postJob(service.url, body)
    assert.equal(sent.status, 200, sent.text)
    assert.deepEqual(sent.answer.errors, [], sent.text)
    const record = await finishedJob(service, sent.answer)
    assert.equal(record.state, 'done', JSON.stringify(record))
    assert.equal(record.counts.printed, 1)
    assert.equal(record.counts.tagsWritten, 1)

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
  // Known when the job is taken: two labels left out, each with why.
  assert.equal(answer.labels, 5)
  assert.equal(answer.leftOut, 2)
  const record = await finishedJob(service, answer)
  assert.equal(record.state, 'done')
  assert.deepEqual(record.labels.map((l) => [l.epc, l.state, l.tag]), [
    [rows[0], 'printed', 'written'], [rows[1], 'printed', 'written'], [rows[2], 'left-out', null],
    [rows[3], 'left-out', null], [rows[4], 'printed', 'written']])
  assert.match(record.labels[2].reason, /not a whole number of 16-bit words/)
  assert.match(record.labels[3].reason, /not hexadecimal/)
  const sent = [rows[0], rows[1], rows[4]]
  const formats = labelFormats(printer.jobs().join(''))
  assert.deepEqual(formats.map(epcsOf), sent.map((epc) => [epc]))
})

test('a QR code\'s data cannot end its field or send commands of its own', { timeout: 60000 }, async () => {
  const { printer, service } = await serviceWithPrinter('accept')
  const data = 'https://a.example/^XZ^XA~JR_5E'
  const commands = [{ PTK_OpenUSBPort: 255 }, { PTK_SetLabelHeight: '420,60,0,false' }, { PTK_SetLabelWidth: 780 },
    { PTK_DrawBar2D_QR: `40,80,0,0,0,6,0,1,8,${data}` }, { PTK_PrintLabel: '1,1' }, { PTK_CloseUSBPort: '' }]
  const { status, answer, text } = await postJob(service.url, jobBody(commands))
  assert.equal(status, 200, text)
  assert.equal((await finishedJob(service, answer)).state, 'done')
  const stream = printer.jobs().join('')
  const formats = labelFormats(stream)
  assert.equal(formats.length, 1)
  assert.ok(!stream.includes('~JR'), 'no command from the data')
  assert.deepEqual(qrCodesIn(await renderZpl(formats[0], ...LABEL_MM, JOB_DPMM)), [data])
})

// A job of `count` labels of the worked example, each with its own code.
const codes = (count) => Array.from({ length: count }, (_, i) => `E2801160600002084A5C${String(1000 + i)}`)
const jobOf = (rows) => jobBody([...exampleJob().slice(0, 5), ...rows.flatMap(labelCommands), { PTK_CloseUSBPort: '' }])

// Label by label, what the record says the printer did: [state, tag, voidTries] per label.
const P = (tag = 'written', tries = 0) => ['printed', tag, tries]
const SENT = ['sent', 'unverified', 0]
const NOT = ['not-printed', null, 0]
const PRINTER_CASES = [
  { name: 'accepts every label', mode: 'accept', labels: 3, state: 'done', reason: null, expect: [P(), P(), P()] },
  {
    name: 'voids chosen tags and tries again on the next label',
    mode: 'accept',
    options: { tagResult: (n) => ({ 2: '_+,2_', 3: '_-,3_' })[n] || '_+,0_' },
    labels: 4,
    state: 'done',
    reason: null,
    expect: [P(), P('written', 2), P('void', 3), P()],
    counts: { tagsWritten: 3, tagsVoid: 5 }
  },
  {
    name: 'runs out of paper after two labels',
    mode: 'paper-out',
    options: { after: 2 },
    labels: 5,
    state: 'stopped',
    reason: { code: 'paper-out', afterLabel: 2, text: /reports paper out, paused: load labels/ },
    expect: [P(), P(), SENT, SENT, NOT]
  },
  {
    name: 'is paused after one label',
    mode: 'pause',
    options: { after: 1 },
    labels: 4,
    state: 'stopped',
    reason: { code: 'paused', afterLabel: 1, text: /reports paused: press its pause key/ },
    expect: [P(), SENT, SENT, NOT]
  },
  {
    name: 'closes the connection when the third label comes',
    mode: 'close',
    options: { after: 2 },
    labels: 5,
    state: 'stopped',
    reason: { code: 'closed', afterLabel: 2, text: /closed the connection; \d labels were sent, the printer confirmed up to label 2/ },
    expect: [P(), P(), null, null, NOT]
  },
  {
    name: 'never answers',
    mode: 'stall',
    labels: 1,
    state: 'stopped',
    reason: { code: 'no-status', afterLabel: null, text: /did not answer within 1 s; 1 labels were sent, none confirmed/ },
    expect: [SENT]
  },
  {
    // 12 s in all: longer than any one deadline of the service, each answer well within --timeout.
    name: 'confirms a tag every 0.8 s (15 labels)',
    mode: 'accept',
    options: { confirmMs: 800 },
    labels: 15,
    args: ['--timeout', '3'],
    state: 'done',
    reason: null,
    expect: Array.from({ length: 15 }, () => P())
  }
]
for (const c of PRINTER_CASES) {
  test(`a printer that ${c.name}: the record says so label by label`, { timeout: 90000 }, async () => {
    const { printer, service } = await serviceWithPrinter(c.mode, c.args || ['--timeout', '1'], c.options)
    const rows = codes(c.labels)
    const { status, answer, text } = await postJob(service.url, jobOf(rows))
    assert.equal(status, 200, text)
    assert.equal(answer.jobUrl, `/postek/jobs/${answer.job}`)
    const record = await finishedJob(service, answer)
    const trace = JSON.stringify(record)
    assert.equal(record.state, c.state, trace)
    assert.deepEqual(record.labels.map((l) => l.epc), rows)
    record.labels.forEach((label, i) => {
      // Labels the printer dropped with the connection were sent (the socket took them) or not
      // printed (refused after the failure); never printed.
      if (c.expect[i] === null) return assert.ok(['sent', 'not-printed'].includes(label.state), trace)
      assert.deepEqual([label.state, label.tag, label.voidTries], c.expect[i], `label ${i + 1}: ${trace}`)
    })
    if (c.reason) {
      assert.equal(record.reason.code, c.reason.code, trace)
      assert.equal(record.reason.afterLabel, c.reason.afterLabel, trace)
      assert.match(record.reason.text, c.reason.text)
      assert.ok(record.reason.text.includes(printer.uri))
    } else {
      assert.equal(record.reason, null, trace)
    }
    for (const [key, value] of Object.entries(c.counts || {})) assert.equal(record.counts[key], value, key)
    // What reached the printer is what the record calls sent or printed (a stalled printer reads
    // nothing; one that closes drops what came after).
    if (c.mode === 'stall' || c.mode === 'close') return
    const sent = record.labels.filter((l) => ['sent', 'printed'].includes(l.state)).length
    const formats = labelFormats(printer.jobs().join('')).length
    assert.ok(formats >= sent && formats <= sent + 1, `${formats} formats, ${sent} sent`)
  })
}

test('no printer at the address: the job stops, refused, with nothing sent', { timeout: 30000 }, async () => {
  const printer = await startZplPrinter('accept')
  const uri = printer.uri
  await printer.close() // nothing listens there now
  const service = await startService(SERVICE, ['--printer', uri, '--timeout', '2'])
  running.push(() => service.stop())
  const { status, answer, text } = await postJob(service.url, jobBody(exampleJob()))
  assert.equal(status, 200, text)
  const record = await finishedJob(service, answer)
  assert.equal(record.state, 'stopped')
  assert.equal(record.reason.code, 'refused')
  assert.match(record.reason.text, new RegExp(`printer ${uri} refused the connection`))
  assert.deepEqual(record.labels.map((l) => l.state), ['not-printed'])
  assert.equal(record.counts.sent, 0)
})

test('a second job waits for the first; cancelling stops after the labels being printed', { timeout: 60000 }, async () => {
  const { printer, service } = await serviceWithPrinter('accept', ['--timeout', '3'], { confirmMs: 300 })
  const first = (await postJob(service.url, jobOf(codes(12)))).answer
  const second = (await postJob(service.url, jobOf(codes(2)))).answer
  assert.equal(second.state, 'waiting')
  let record = (await jobRecord(service, first.job)).record
  while (record.counts.printed < 2) {
    assert.equal((await jobRecord(service, second.job)).record.state, 'waiting', 'the second job waits its turn')
    record = await (await fetch(`http://127.0.0.1:${service.port}${first.jobUrl}?since=${record.version}&wait=5000`)).json()
  }
  const cancelled = await fetch(`http://127.0.0.1:${service.port}${first.jobUrl}/cancel`, { method: 'POST' })
  assert.equal(cancelled.status, 200)
  const printedAtCancel = (await cancelled.json()).counts.printed
  const done = await finishedJob(service, first)
  assert.equal(done.state, 'cancelled', JSON.stringify(done))
  const printed = done.labels.filter((l) => l.state === 'printed').length
  // The labels already with the printer are printed and confirmed; none after them is sent.
  assert.ok(printed >= printedAtCancel && printed <= printedAtCancel + 3, `${printed} printed, ${printedAtCancel} at cancel`)
  assert.deepEqual(done.labels.map((l) => l.state), [...Array(printed).fill('printed'), ...Array(12 - printed).fill('not-printed')])
  assert.match(done.labels.at(-1).reason, /cancelled/)
  const secondDone = await finishedJob(service, second)
  assert.equal(secondDone.state, 'done')
  assert.equal(labelFormats(printer.jobs().join('')).length, printed + 2)
})

test('a job whose printer has gone silent, cancelled, ends cancelled well before the time-out, the stop kept', { timeout: 60000 }, async () => {
  const { service } = await serviceWithPrinter('stall', ['--timeout', '60'])
  const { answer } = await postJob(service.url, jobOf(codes(3)))
  let record = (await jobRecord(service, answer.job)).record
  while (record.counts.sent < 1) {
    record = await (await fetch(`http://127.0.0.1:${service.port}${answer.jobUrl}?since=${record.version}&wait=5000`)).json()
  }
  const cancelled = await fetch(`http://127.0.0.1:${service.port}${answer.jobUrl}/cancel`, { method: 'POST' })
  assert.equal(cancelled.status, 200)
  // Held at most 20 s: a job that waited out the 60 s time-out would still be printing.
  const held = await (await fetch(`http://127.0.0.1:${service.port}${answer.jobUrl}?since=${(await cancelled.json()).version}&wait=20000`)).json()
  const done = held.state === 'printing' ? await (await fetch(`http://127.0.0.1:${service.port}${answer.jobUrl}?since=${held.version}&wait=20000`)).json() : held
  assert.equal(done.state, 'cancelled', JSON.stringify(done))
  assert.equal(done.reason.code, 'no-status')
  // The labels with the printer stay sent (unconfirmed); none after them went out.
  const sent = done.labels.filter((l) => l.state === 'sent').length
  assert.ok(sent >= 1 && sent < 3, JSON.stringify(done.labels))
  assert.deepEqual(done.labels.slice(sent).map((l) => [l.state, l.reason]), Array(3 - sent).fill(['not-printed', 'cancelled before it was sent']))
})

for (const signal of ['SIGKILL', 'SIGTERM']) {
  test(`a service ended by ${signal} mid-job: the job is interrupted after the last confirmed label`, { timeout: 60000 }, async () => {
    // The printer confirms three tags, then pauses: the job waits for the fourth when it is killed.
    const printer = await startZplPrinter('pause', { after: 3 })
    running.push(() => printer.close())
    const service = await startService(SERVICE, ['--printer', printer.uri, '--timeout', '30'])
    const { answer } = await postJob(service.url, jobOf(codes(8)))
    let record = (await jobRecord(service, answer.job)).record
    for (let i = 0; i < 50 && record.counts.printed < 3; i++) {
      record = await (await fetch(`http://127.0.0.1:${service.port}${answer.jobUrl}?since=${record.version}&wait=2000`)).json()
    }
    assert.equal(record.state, 'printing')
    assert.equal(record.counts.printed, 3)
    const killed = new Promise((resolve) => service.child.once('exit', resolve))
    const stopping = Date.now()
    service.child.kill(signal)
    await killed
    // A stopped service does not wait out its 30 s time-out for the silent printer.
    assert.ok(Date.now() - stopping < 5000, `ended after ${Date.now() - stopping} ms`)
    const again = await startService(SERVICE, ['--printer', printer.uri], service.env)
    running.push(() => again.stop())
    // Killed, the next start marks the job; stopped, the service marked it as it ended.
    if (signal === 'SIGKILL') assert.match(again.log, /1 unfinished jobs of an earlier run marked interrupted/)
    const after = (await jobRecord(again, answer.job)).record
    assert.equal(after.state, 'interrupted')
    assert.equal(after.reason.code, 'shutdown')
    assert.equal(after.reason.afterLabel, 3)
    assert.deepEqual(after.labels.slice(0, 3).map((l) => [l.state, l.tag]), Array(3).fill(['printed', 'written']))
    assert.ok(after.labels.slice(3).every((l) => l.state === 'sent' || l.state === 'not-printed'), JSON.stringify(after))
    // The codes already written are known, so that a client can warn before writing them again.
    const res = await fetch(`http://127.0.0.1:${again.port}/postek/jobs?epc=${codes(8).join(',')}`)
    const { epcs } = await res.json()
    assert.deepEqual(Object.keys(epcs).sort(), codes(8).filter((_, i) => i < 3 || after.labels[i].state === 'sent').sort())
    assert.equal(epcs[codes(1)[0]].tag, 'written')
  })
}

test('a full disk: new jobs are refused with 507, earlier records kept', { timeout: 60000 }, async () => {
  const { service } = await serviceWithPrinter('accept', ['--timeout', '2'])
  const first = (await postJob(service.url, jobOf(codes(2)))).answer
  assert.equal((await finishedJob(service, first)).state, 'done')
  // No file of the service may grow past what it holds now (a write past it fails as on a full disk).
  const db = path.join(service.env.XDG_STATE_HOME, 'korvane', 'label-print-service.db')
  const limit = statSync(db).size + statSync(db + '-wal').size + 4096
  execFileSync('prlimit', ['--pid', String(service.child.pid), `--fsize=${limit}`])
  const refused = await postJob(service.url, jobOf(codes(400)))
  assert.equal(refused.status, 507, refused.text)
  assert.equal(refused.answer.reason, 'disk-full')
  const kept = (await jobRecord(service, first.job)).record
  assert.equal(kept.state, 'done')
  assert.deepEqual(kept.labels.map((l) => l.tag), ['written', 'written'])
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
  const expected = await postJob(tcp.url, body)
  assert.equal(expected.status, 200)
  await finishedJob(tcp, expected.answer)
  bytes.expected = printer.jobs().join('')
  const service = await startService(SERVICE, ['--printer', uri, ...args], env)
  running.push(() => service.stop())
  const { status, answer, text } = await postJob(service.url, body)
  const record = await finishedJob(service, answer)
  bytes.received = await waitForBytes(bytes.expected.length)
  return { status, record, text, bytes }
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
  const { status, record, text, bytes } = await oneWayJob('cups://zpl', cups.env, (size) => fileFilled(file, size))
  assert.equal(status, 200, text)
  assert.equal(bytes.received, bytes.expected)
  assert.equal(record.state, 'done')
  assert.deepEqual(record.labels.map((l) => [l.state, l.tag]), [['sent', 'unverified'], ['sent', 'unverified']])
  assert.equal(record.counts.unverified, 2)
})

test('a file printer: a new file gets the bytes unchanged; an existing one only with --append-to-file yes; a missing device is never made', { timeout: 90000 }, async () => {
  const dir = mkdtempSync(path.join(os.tmpdir(), 'zpl-device-'))
  try {
    const made = path.join(dir, 'labels.zpl')
    const { status, record, bytes } = await oneWayJob(`file://${made}`, process.env, (size) => fileFilled(made, size))
    assert.equal(status, 200)
    assert.equal(bytes.received, bytes.expected)
    assert.equal(record.counts.tagsWritten, 0)
    assert.equal(record.counts.sent, 2)

    // A file the service did not create is not written unless the settings say so.
    const existing = path.join(dir, 'lp0')
    writeFileSync(existing, '')
    const service = await startService(SERVICE, ['--printer', `file://${existing}`])
    running.push(() => service.stop())
    const refused = await postJob(service.url, jobBody(exampleJob()))
    assert.equal(refused.status, 200)
    const notWritten = await finishedJob(service, refused.answer)
    assert.equal(notWritten.state, 'stopped')
    assert.match(notWritten.reason.text, /lp0 is an existing file that this service did not create/)
    assert.equal(notWritten.counts.sent, 0)
    assert.equal(statSync(existing).size, 0)
    const allowed = await oneWayJob(`file://${existing}`, process.env, (size) => fileFilled(existing, size), ['--append-to-file', 'yes'])
    assert.equal(allowed.status, 200)
    assert.equal(allowed.bytes.received, allowed.bytes.expected)

    const missing = '/dev/korvane-no-such-printer'
    const noDevice = await startService(SERVICE, ['--printer', `file://${missing}`])
    running.push(() => noDevice.stop())
    const failed = await postJob(noDevice.url, jobBody(exampleJob()))
    assert.equal(failed.status, 200)
    const stopped = await finishedJob(noDevice, failed.answer)
    assert.equal(stopped.state, 'stopped')
    assert.equal(stopped.reason.code, 'unreachable')
    assert.match(stopped.reason.text, /cannot open .*korvane-no-such-printer/)
    assert.equal(stopped.counts.sent, 0)
    assert.ok(!existsSync(missing))
  } finally {
    rmSync(dir, { recursive: true, force: true })
  }
})
