// A stand-in for the print service on 127.0.0.1:888. It answers the cross-origin preflight and
// records every request (method, path, headers, body bytes). Its answer to the POST follows
// `mode`: 'ok' (200), 404, 413, 500 (with the maker's { retval, msg }), 503, or 'hang' (never
// answers). Every answer carries the
// CORS headers, as the printer simulator's do. Run under the ports lock.
import http from 'node:http'

export const PRINT_HOST = '127.0.0.1'
export const PRINT_PORT = 888

const STATUS_OF_MODE = { ok: 200, 404: 404, 413: 413, 500: 500, 503: 503 }
// The maker's service says why it refused a job in "msg".
const ANSWER_OF_STATUS = { 200: { retval: '0' }, 500: { retval: '-1', msg: '打印机未连接' } }

export async function startPrintStub ({ mode = 'ok', port = PRINT_PORT } = {}) {
  const requests = []
  const waiters = []
  const sockets = new Set()
  const stub = { mode, requests }

  const corsHeaders = (req) => ({
    'Access-Control-Allow-Origin': req.headers.origin || '*',
    'Access-Control-Allow-Methods': 'POST, OPTIONS',
    'Access-Control-Allow-Headers': req.headers['access-control-request-headers'] || 'content-type',
    // No preflight cache, so every job shows its own preflight.
    'Access-Control-Max-Age': '0'
  })

  const server = http.createServer((req, res) => {
    const chunks = []
    req.on('data', (chunk) => chunks.push(chunk))
    req.on('end', () => {
      requests.push({ method: req.method, path: req.url, headers: req.headers, body: Buffer.concat(chunks), at: Date.now() })
      for (const waiter of waiters.slice()) waiter()
      if (req.method === 'OPTIONS') {
        res.writeHead(204, corsHeaders(req))
        res.end()
        return
      }
      if (stub.mode === 'hang') return
      const status = STATUS_OF_MODE[stub.mode] ?? 200
      res.writeHead(status, { ...corsHeaders(req), 'Content-Type': 'application/json' })
      res.end(JSON.stringify(ANSWER_OF_STATUS[status] || { retval: String(status) }))
    })
  })
  server.on('connection', (socket) => {
    sockets.add(socket)
    socket.on('close', () => sockets.delete(socket))
  })
  await new Promise((resolve, reject) => {
    server.once('error', reject)
    server.listen(port, PRINT_HOST, resolve)
  })

  stub.posts = () => requests.filter((r) => r.method === 'POST')

  // Resolves with the POSTs once there are at least `count`; rejects after `timeoutMs`.
  stub.waitForPosts = (count, timeoutMs = 5000) => new Promise((resolve, reject) => {
    const check = () => {
      if (stub.posts().length >= count) {
        cleanup()
        resolve(stub.posts())
        return true
      }
      return false
    }
    const timer = setTimeout(() => {
      cleanup()
      reject(new Error(`expected ${count} print requests, got ${stub.posts().length} within ${timeoutMs} ms`))
    }, timeoutMs)
    const cleanup = () => {
      clearTimeout(timer)
      const i = waiters.indexOf(check)
      if (i >= 0) waiters.splice(i, 1)
    }
    if (!check()) waiters.push(check)
  })

  stub.reset = () => { requests.length = 0 }

  stub.close = () => new Promise((resolve) => {
    for (const socket of sockets) socket.destroy()
    server.close(() => resolve())
  })

  return stub
}
