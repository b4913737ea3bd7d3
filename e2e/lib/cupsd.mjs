// A private CUPS scheduler (Debian's cupsd) for one test: its own folder, a Unix socket instead of
// a port, and one raw queue whose backend appends each job's bytes to a file.
import { spawn, execFileSync } from 'node:child_process'
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync, symlinkSync, writeFileSync } from 'node:fs'
import os from 'node:os'
import path from 'node:path'

const CUPS_LIB = '/usr/lib/cups'
const START_TIMEOUT_MS = 10000
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

// CUPS has no built-in way for a raw queue to write a file, so the queue's device is this
// backend: without arguments it describes itself, with them it copies the job (file or stdin).
const BACKEND = `#!/bin/sh
[ $# -eq 0 ] && { echo 'direct tofile "Unknown" "Job to a file"'; exit 0; }
out="\${DEVICE_URI#tofile:}"
if [ -n "$6" ]; then cat "$6"; else cat; fi >> "$out"
`

export async function startCupsd () {
  if (!existsSync('/usr/sbin/cupsd')) throw new Error('cupsd is not installed (Debian package cups-daemon)')
  const dir = mkdtempSync(path.join(os.tmpdir(), 'cupsd-'))
  chmodSync(dir, 0o755)
  for (const sub of ['cache', 'log', 'spool', 'state', 'bin', 'bin/backend', 'out']) mkdirSync(path.join(dir, sub), { recursive: true })
  chmodSync(path.join(dir, 'out'), 0o777) // the backend runs as the scheduler's user, lp
  for (const entry of readdirSync(CUPS_LIB)) {
    if (entry !== 'backend') symlinkSync(path.join(CUPS_LIB, entry), path.join(dir, 'bin', entry))
  }
  writeFileSync(path.join(dir, 'bin', 'backend', 'tofile'), BACKEND, { mode: 0o755 })
  const socket = path.join(dir, 'cups.sock')
  writeFileSync(path.join(dir, 'cupsd.conf'), [
    `Listen ${socket}`, 'Browsing No', 'WebInterface No', 'LogLevel warn',
    '<Location />', '  Order allow,deny', '  Allow all', '</Location>',
    '<Location /admin>', '  Order allow,deny', '  Allow all', '</Location>',
    '<Policy default>', '  <Limit All>', '    Order deny,allow', '  </Limit>', '</Policy>', ''
  ].join('\n'))
  writeFileSync(path.join(dir, 'cups-files.conf'), [
    `ServerRoot ${dir}`, `CacheDir ${dir}/cache`, 'DataDir /usr/share/cups', 'DocumentRoot /usr/share/cups/doc-root',
    `AccessLog ${dir}/log/access_log`, `ErrorLog ${dir}/log/error_log`, `PageLog ${dir}/log/page_log`,
    `RequestRoot ${dir}/spool`, `StateDir ${dir}/state`, `TempDir ${dir}/spool`, `ServerBin ${dir}/bin`,
    'Sandboxing Relaxed', ''
  ].join('\n'))
  const child = spawn('/usr/sbin/cupsd', ['-f', '-c', path.join(dir, 'cupsd.conf'), '-s', path.join(dir, 'cups-files.conf')], { stdio: ['ignore', 'ignore', 'pipe'] })
  let log = ''
  child.stderr.on('data', (d) => { log += d.toString() })
  const env = { ...process.env, CUPS_SERVER: socket }
  const deadline = Date.now() + START_TIMEOUT_MS
  while (!existsSync(socket)) {
    if (child.exitCode !== null) throw new Error(`cupsd exited:\n${log}`)
    if (Date.now() > deadline) throw new Error(`cupsd did not start:\n${log}`)
    await sleep(100)
  }
  return {
    env,
    dir,
    // A raw queue (no driver) whose jobs are appended to the returned file.
    addQueue (name) {
      const file = path.join(dir, 'out', `${name}.prn`)
      execFileSync('lpadmin', ['-p', name, '-E', '-v', `tofile:${file}`], { env, stdio: ['ignore', 'ignore', 'pipe'] })
      return file
    },
    completedJobs: () => execFileSync('lpstat', ['-W', 'completed', '-o'], { env, encoding: 'utf8' }),
    stop: async () => {
      if (child.exitCode === null) {
        const exited = new Promise((resolve) => child.once('exit', resolve))
        child.kill('SIGTERM')
        const timer = setTimeout(() => child.kill('SIGKILL'), 5000)
        await exited
        clearTimeout(timer)
      }
      rmSync(dir, { recursive: true, force: true })
    }
  }
}
