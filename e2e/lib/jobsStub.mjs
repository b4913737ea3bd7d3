// A print service on 127.0.0.1:888 that keeps job records as our services do: POST /postek/print
// answers at once with the job's id and link, the job then "prints" one label every `labelMs`
// following `outcome(label)`, and GET /postek/jobs/<id>?since=&wait= is held until the record
// changes. `outcome` gives, per label (1-based index, epc), one of:
//   { tag: 'written' } (default), { tag: 'void', voidTries }, { tag: 'unverified' },
//   { stop: '<reason code>' } (the printer stops before this label), { hang: true } (no progress),
//   { unanswered: true } (sent over a link that never answers: the label stays "sent").
// Records carry the service's English reasons as ours do; a cancel has no reason.
// GET /postek/jobs?epc= answers from every label written so far. Run under the ports lock.
import http from 'node:http'

export async function startJobsStub ({ port = 888 } = {}) {
  const stub = { labelMs: 50, outcome: () => ({ tag: 'written' }), jobs: [], posts: [], requests: [] }
  const waiters = new Set()
  const sockets = new Set()
  const cors = (req) => ({ 'Access-Control-Allow-Origin': req.headers.origin || '*', 'Access-Control-Allow-Methods': 'GET, POST, OPTIONS', 'Access-Control-Allow-Headers': req.headers['access-control-request-headers'] || 'content-type' })
  const changed = (job) => {
    job.version++
    job.updated = new Date().toISOString()
    for (const waiter of [...waiters]) waiter()
  }
  const view = (job) => {
    const count = (f) => job.labels.filter(f).length
    return {
      job: job.id, version: job.version, state: job.state, reason: job.reason, submitted: job.submitted, updated: job.updated,
      counts: {
        labels: job.labels.length, sent: count((l) => l.state !== 'pending'), printed: count((l) => l.state === 'printed'),
        tagsWritten: count((l) => l.tag === 'written'), tagsVoid: job.labels.reduce((n, l) => n + l.voidTries, 0),
        unverified: count((l) => l.tag === 'unverified'), leftOut: 0
      },
      labels: job.labels
    }
  }
  const run = async (job) => {
    job.state = 'printing'
    changed(job)
    for (const label of job.labels) {
      await new Promise((resolve) => setTimeout(resolve, stub.labelMs))
      if (job.cancel) {
        job.state = 'cancelled'
        break
      }
      const outcome = { tag: 'written', ...stub.outcome(label.index, label.epc) }
      if (outcome.hang) {
        while (!job.cancel && !stub.closed) await new Promise((resolve) => setTimeout(resolve, 50))
        job.state = 'cancelled'
        break
      }
      if (outcome.stop) {
        job.state = 'stopped'
        job.reason = { code: outcome.stop, text: `printer tcp://127.0.0.1:9100 reports ${outcome.stop}`, afterLabel: label.index - 1 }
        if (outcome.stop === 'closed') label.state = 'sent'
        break
      }
      label.state = outcome.unanswered ? 'sent' : 'printed'
      label.tag = outcome.unanswered ? 'unverified' : outcome.tag
      label.voidTries = outcome.voidTries || 0
      if (outcome.tag !== 'void') stub.history[label.epc] = { job: job.id, at: new Date().toISOString(), tag: outcome.tag }
      changed(job)
    }
    const unsent = job.state === 'cancelled' ? 'cancelled before it was sent' : job.reason ? `not sent: ${job.reason.text}` : 'not sent'
    for (const label of job.labels) {
      if (label.state !== 'pending') continue
      label.state = 'not-printed'
      label.reason = unsent
    }
    if (job.state === 'printing') job.state = 'done'
    changed(job)
  }
  stub.history = {}

  const server = http.createServer((req, res) => {
    const chunks = []
    req.on('data', (c) => chunks.push(c))
    req.on('end', async () => {
      const url = new URL(req.url, 'http://127.0.0.1')
      stub.requests.push({ method: req.method, path: url.pathname, query: url.search })
      const answer = (status, body) => {
        res.writeHead(status, { ...cors(req), 'Content-Type': 'application/json' })
        res.end(JSON.stringify(body))
      }
      if (req.method === 'OPTIONS') {
        res.writeHead(204, cors(req))
        res.end()
        return
      }
      if (req.method === 'POST' && url.pathname === '/postek/print') {
        const commands = JSON.parse(JSON.parse(Buffer.concat(chunks).toString('utf8')).printparams)
        const labels = []
        let epc = null
        for (const entry of commands) {
          if (entry.PTK_RWRFIDLabel !== undefined) epc = String(entry.PTK_RWRFIDLabel).split(',').slice(5).join(',')
          if (entry.PTK_PrintLabel !== undefined) {
            labels.push({ index: labels.length + 1, epc, state: 'pending', tag: null, voidTries: 0, reason: null })
            epc = null
          }
        }
        const now = new Date().toISOString()
        const job = { id: stub.jobs.length + 1, version: 1, state: 'waiting', reason: null, submitted: now, updated: now, labels, cancel: false }
        stub.jobs.push(job)
        stub.posts.push(labels.map((l) => l.epc))
        answer(200, { job: job.id, jobUrl: `/postek/jobs/${job.id}`, state: 'waiting', labels: labels.length, leftOut: 0 })
        setTimeout(() => run(job), 10)
        return
      }
      // The printer's resolution, as our services tell it; every character drawable.
      if (req.method === 'GET' && url.pathname === '/postek/printer') {
        answer(200, { dotsPerMm: 12, ...(url.searchParams.has('chars') ? { missing: '' } : {}) })
        return
      }
      if (req.method === 'GET' && url.pathname === '/postek/jobs') {
        const epcs = {}
        for (const code of url.searchParams.getAll('epc').flatMap((v) => v.split(','))) {
          if (stub.history[code.toUpperCase()]) epcs[code.toUpperCase()] = stub.history[code.toUpperCase()]
        }
        answer(200, { epcs })
        return
      }
      const match = /^\/postek\/jobs\/(\d+)(\/cancel)?$/.exec(url.pathname)
      const job = match && stub.jobs[Number(match[1]) - 1]
      if (!job) {
        answer(404, { error: 'no such job' })
        return
      }
      if (match[2] && req.method === 'POST') {
        job.cancel = true
        answer(200, view(job))
        return
      }
      const since = url.searchParams.get('since')
      const wait = Math.min(Number(url.searchParams.get('wait') || 0), 25000)
      if (since !== null && Number(since) === job.version && wait > 0) {
        await new Promise((resolve) => {
          const done = () => { waiters.delete(check); clearTimeout(timer); resolve() }
          const check = () => { if (job.version !== Number(since)) done() }
          const timer = setTimeout(done, wait)
          waiters.add(check)
        })
      }
      answer(200, view(job))
    })
  })
  server.on('connection', (socket) => {
    sockets.add(socket)
    socket.on('close', () => sockets.delete(socket))
  })
  await new Promise((resolve, reject) => {
    server.once('error', reject)
    server.listen(port, '127.0.0.1', resolve)
  })
  stub.reset = () => {
    stub.jobs.length = 0
    stub.posts.length = 0
    stub.requests.length = 0
    stub.history = {}
    stub.labelMs = 50
    stub.outcome = () => ({ tag: 'written' })
  }
  stub.close = () => new Promise((resolve) => {
    stub.closed = true
    for (const socket of sockets) socket.destroy()
    server.close(() => resolve())
  })
  return stub
}
