// The two print services as child processes on free ports (port 0), the job bodies they take,
// and the pictures their labels make: the simulator's PNG, and an independent ZPL renderer's
// (zpl-renderer-js) picture of what the print service sent.
import { spawn, execFileSync } from 'node:child_process'
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import os from 'node:os'
import path from 'node:path'
import { repoRoot } from './program.mjs'

export const SERVICE = path.join(repoRoot, 'build', 'bin', 'label-print-service')
export const SIMULATOR = path.join(repoRoot, 'build', 'bin', 'label-printer-sim')
const START_TIMEOUT_MS = 10000

// Starts `program args...` and resolves once it logs the port it listens on.
// The job records go to a fresh state folder unless `env` names one (XDG_STATE_HOME).
export async function startService (program, args, env = process.env) {
  if (!existsSync(program)) throw new Error(`not built: ${program} (run make build)`)
  const stateDir = env.XDG_STATE_HOME || mkdtempSync(path.join(os.tmpdir(), 'label-service-state-'))
  env = { ...env, XDG_STATE_HOME: stateDir }
  const child = spawn(program, ['--port', '0', ...args], { env, stdio: ['ignore', 'ignore', 'pipe'] })
  const service = { child, log: '', port: 0, env }
  child.stderr.on('data', (d) => { service.log += d.toString() })
  service.port = await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${program} did not start:\n${service.log}`)), START_TIMEOUT_MS)
    const check = () => {
      const found = /listening on 127\.0\.0\.1:(\d+)/.exec(service.log)
      if (found) {
        clearTimeout(timer)
        resolve(Number(found[1]))
      }
    }
    child.stderr.on('data', check)
    child.once('exit', (code) => {
      clearTimeout(timer)
      reject(new Error(`${program} exited with ${code}:\n${service.log}`))
    })
  })
  service.url = `http://127.0.0.1:${service.port}/postek/print`
  service.stop = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return
    const exited = new Promise((resolve) => child.once('exit', resolve))
    child.kill('SIGTERM')
    const timer = setTimeout(() => child.kill('SIGKILL'), 5000)
    await exited
    clearTimeout(timer)
  }
  return service
}

export const jobBody = (commands) => JSON.stringify({ reqParam: '1', printparams: JSON.stringify(commands) })

// Posts a job and resolves with { status, answer }.
export async function postJob (url, body, timeoutMs = 30000) {
  const res = await fetch(url, { method: 'POST', body, headers: { 'Content-Type': 'application/json;charset=utf-8' }, signal: AbortSignal.timeout(timeoutMs) })
  const text = await res.text()
  let answer = null
  try { answer = JSON.parse(text) } catch { /* not JSON: the text is kept */ }
  return { status: res.status, answer, text }
}

// The record of the job a POST answered, once it is finished (state done, stopped, cancelled or
// interrupted), followed with the long-poll as a client would.
export async function finishedJob (service, answer, timeoutMs = 60000) {
  const deadline = Date.now() + timeoutMs
  let record = null
  while (Date.now() < deadline) {
    const since = record ? `?since=${record.version}&wait=2000` : ''
    const res = await fetch(`http://127.0.0.1:${service.port}${answer.jobUrl}${since}`, { signal: AbortSignal.timeout(10000) })
    record = await res.json()
    if (!['waiting', 'printing'].includes(record.state)) return record
  }
  throw new Error(`job ${answer.job} not finished within ${timeoutMs} ms: ${JSON.stringify(record)}`)
}

// The job's record now.
export async function jobRecord (service, id) {
  const res = await fetch(`http://127.0.0.1:${service.port}/postek/jobs/${id}`)
  return { status: res.status, record: await res.json() }
}

// The label formats (^XA ... ^XZ) in a ZPL stream, in order.
export const labelFormats = (zpl) => zpl.match(/\^XA[\s\S]*?\^XZ/g) || []

// The EPC of every ^RFW field in a label format (hex data of "^RFW,H...^FD<data>^FS").
export const epcsOf = (format) => [...format.matchAll(/\^RFW,H[^^]*\^FD([^^]*)\^FS/g)].map((m) => m[1])

let renderer
async function zplApi () {
  if (!renderer) {
    const require = createRequire(import.meta.url)
    renderer = (await require('zpl-renderer-js').ready).api
  }
  return renderer
}

// One label format rendered to a PNG (Buffer) of the label's size at `dpmm` dots per mm.
export async function renderZpl (format, widthMm, heightMm, dpmm) {
  const api = await zplApi()
  return Buffer.from(await api.zplToBase64Async(format, widthMm, heightMm, dpmm), 'base64')
}

const scratch = mkdtempSync(path.join(os.tmpdir(), 'label-services-'))
let files = 0

// A picture as one byte per pixel, black (1) where darker than mid-grey, scaled to
// width x height first when given (ImageMagick).
export function blackDots (png, width, height) {
  const file = path.join(scratch, `picture-${++files}.png`)
  writeFileSync(file, png)
  const args = [file, '-colorspace', 'Gray']
  if (width) args.push('-resize', `${width}x${height}!`)
  args.push('-threshold', '50%', '-depth', '8', 'gray:-')
  const raw = execFileSync('convert', args, { maxBuffer: 64 << 20 })
  return Uint8Array.from(raw, (v) => (v < 128 ? 1 : 0))
}

// Pixels that differ, counted outside `skip` (boxes {x0, y0, x1, y1}, ends excluded).
export function differingDots (a, b, width, skip = []) {
  let differing = 0
  for (let i = 0; i < a.length; i++) {
    const x = i % width
    const y = Math.floor(i / width)
    if (skip.some((box) => x >= box.x0 && x < box.x1 && y >= box.y0 && y < box.y1)) continue
    if (a[i] !== b[i]) differing++
  }
  return differing
}

// The box of the black dots in a picture (null when none).
export function inkBox (dots, width) {
  let box = null
  for (let i = 0; i < dots.length; i++) {
    if (!dots[i]) continue
    const x = i % width
    const y = Math.floor(i / width)
    if (!box) box = { x0: x, y0: y, x1: x + 1, y1: y + 1 }
    box.x0 = Math.min(box.x0, x); box.y0 = Math.min(box.y0, y)
    box.x1 = Math.max(box.x1, x + 1); box.y1 = Math.max(box.y1, y + 1)
  }
  return box
}

// QR codes zbar reads in a PNG.
export function qrCodesIn (png) {
  const file = path.join(scratch, `qr-${++files}.png`)
  writeFileSync(file, png)
  try {
    const out = execFileSync('zbarimg', ['--raw', '-q', '-Sdisable', '-Sqrcode.enable', file], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })
    return out.split('\n').filter(Boolean)
  } catch {
    return []
  }
}

export const readPng = (file) => readFileSync(file)
