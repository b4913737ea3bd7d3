// Starts the real program in serve-only mode and stops it again.
// Callers hold /tmp/korvane-ports.lock (flock) around the whole test run: the port is fixed.
import { spawn } from 'node:child_process'
import { existsSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import path from 'node:path'

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..')
export const programPath = path.join(repoRoot, 'build', 'bin', 'korvane-print')
export const baseUrl = 'http://127.0.0.1:1314'

const START_TIMEOUT_MS = 15000
const STOP_GRACE_MS = 5000

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

async function answers (url) {
  try {
    const res = await fetch(url, { signal: AbortSignal.timeout(1000) })
    await res.arrayBuffer()
    return true
  } catch {
    return false
  }
}

// KORVANE_ASSET_DIR=web/dist serves a fresh front-end build without re-linking the program.
const assetDirArgs = () => process.env.KORVANE_ASSET_DIR ? ['--asset-dir', path.resolve(repoRoot, process.env.KORVANE_ASSET_DIR)] : []

// Spawns `korvane-print --no-window [...args]` and resolves once "/" answers.
// The program's standard error is kept in `log` (useful in assertion messages).
export async function startProgram ({ args = [], cwd = repoRoot } = {}) {
  if (!existsSync(programPath)) {
    throw new Error(`program not built: ${programPath} (run make build)`)
  }
  if (await answers(baseUrl + '/')) {
    throw new Error(`port 1314 is already answering; another program is running`)
  }
  const child = spawn(programPath, ['--no-window', ...assetDirArgs(), ...args], { cwd, stdio: ['ignore', 'pipe', 'pipe'] })
  const output = []
  child.stdout.on('data', (d) => output.push(d.toString()))
  child.stderr.on('data', (d) => output.push(d.toString()))
  let exited = null
  const exitPromise = new Promise((resolve) => {
    child.on('exit', (code, signal) => { exited = { code, signal }; resolve(exited) })
  })

  const stop = async () => {
    if (exited) return exited
    child.kill('SIGTERM')
    const timer = sleep(STOP_GRACE_MS).then(() => 'timeout')
    if (await Promise.race([exitPromise, timer]) === 'timeout') {
      child.kill('SIGKILL')
    }
    return exitPromise
  }

  const deadline = Date.now() + START_TIMEOUT_MS
  while (Date.now() < deadline) {
    if (exited) {
      throw new Error(`program exited early (${JSON.stringify(exited)}):\n${output.join('')}`)
    }
    if (await answers(baseUrl + '/')) {
      return { baseUrl, stop, child, log: () => output.join('') }
    }
    await sleep(100)
  }
  await stop()
  throw new Error(`program did not answer on ${baseUrl} within ${START_TIMEOUT_MS} ms:\n${output.join('')}`)
}
