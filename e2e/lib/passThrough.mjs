// A pass-through on the print service's port 888: every request (long polls and history look-ups
// included) goes on unchanged to the service that `port()` names at the time, and its answer comes
// back; a service that cannot be reached answers 502. Hold the ports lock.
import http from 'node:http'

const HOP_BY_HOP = ['content-length', 'connection', 'keep-alive', 'transfer-encoding', 'content-encoding']

export async function passThroughOn888 (port) {
  const server = http.createServer(async (req, res) => {
    const chunks = []
    for await (const chunk of req) chunks.push(chunk)
    const headers = { ...req.headers }
    for (const name of ['host', 'content-length', 'connection']) delete headers[name]
    try {
      const hasBody = !['GET', 'HEAD', 'OPTIONS'].includes(req.method)
      const answer = await fetch(`http://127.0.0.1:${port()}${req.url}`, { method: req.method, headers, body: hasBody ? Buffer.concat(chunks) : undefined })
      const body = Buffer.from(await answer.arrayBuffer())
      const out = {}
      answer.headers.forEach((value, name) => { if (!HOP_BY_HOP.includes(name)) out[name] = value })
      res.writeHead(answer.status, out)
      res.end(body)
    } catch (e) {
      res.writeHead(502)
      res.end(String(e))
    }
  })
  await new Promise((resolve, reject) => {
    server.once('error', reject)
    server.listen(888, '127.0.0.1', resolve)
  })
  return { close: () => new Promise((resolve) => server.close(resolve)) }
}
