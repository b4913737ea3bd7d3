// A stand-in for a network ZPL II printer on raw TCP (port 0: a free one). It keeps every byte it
// reads and answers as such a printer does: "_+,n_" or "_-,n_" for each label format holding a
// tag write once ~RVE has been sent, and the three host-status strings for ~HS.
// mode: 'accept' (tags written), 'void' (every tag write fails), 'stall' (never reads, never
// answers), 'close' (closes the connection when label format `after` + 1 comes), 'paper-out'
// and 'pause' (after `after` tag results, no more; ~HS then reports paper out and paused, or
// paused).
// options: after (see above, default 0); tagResult(n) gives the answer to the n-th tag write
// (1-based; default by mode); confirmMs: each tag result comes this long after the one before.
import net from 'node:net'

const STX = '\x02'
const ETX = '\x03'
// Host status with paper out and pause flags (string 1, fields 2 and 3).
const status = (paperOut, paused) =>
  `${STX}030,${paperOut ? 1 : 0},${paused ? 1 : 0},0420,000,0,0,0,000,0,0,0${ETX}\r\n${STX}001,0,0,0,1,2,6,0,00000000,1,000${ETX}\r\n${STX}1234,0${ETX}\r\n`

export async function startZplPrinter (mode = 'accept', options = {}) {
  const after = options.after ?? 0
  const tagResult = options.tagResult ?? (() => (mode === 'void' ? '_-,3_' : '_+,0_'))
  const confirmMs = options.confirmMs ?? 0
  const received = []
  const connections = new Set()
  const server = net.createServer((socket) => {
    connections.add(socket)
    socket.on('close', () => connections.delete(socket))
    socket.on('error', () => {})
    const chunks = []
    received.push(chunks)
    if (mode === 'stall') {
      socket.pause()
      return
    }
    let text = ''
    let reportTags = false
    let formats = 0
    let tagWrites = 0
    // Answers go out in order; a slow printer spaces its tag results.
    let lastAnswer = Date.now()
    const answer = (bytes, slow) => {
      const at = slow ? Math.max(Date.now(), lastAnswer) + confirmMs : Math.max(Date.now(), lastAnswer)
      lastAnswer = at
      setTimeout(() => { if (!socket.destroyed) socket.write(bytes) }, at - Date.now())
    }
    const stopped = () => (mode === 'paper-out' || mode === 'pause') && tagWrites > after
    let closing = false
    socket.on('data', (data) => {
      if (closing) return
      chunks.push(data)
      text += data.toString('latin1')
      // Commands are taken in order; a label answers once its ^XZ has come.
      for (;;) {
        const rv = text.indexOf('~RVE')
        const hs = text.indexOf('~HS')
        const xz = text.indexOf('^XZ')
        const next = [rv, hs, xz].filter((i) => i >= 0).sort((a, b) => a - b)[0]
        if (next === undefined) break
        if (next === rv) {
          reportTags = true
          text = text.slice(rv + 4)
        } else if (next === hs) {
          answer(stopped() ? status(mode === 'paper-out', true) : status(false, false), false)
          text = text.slice(hs + 3)
        } else {
          const format = text.slice(0, xz)
          text = text.slice(xz + 3)
          if (mode === 'close' && formats === after) {
            // The answers already due go out first, as from a printer that is switched off.
            closing = true
            setTimeout(() => socket.destroy(), Math.max(0, lastAnswer - Date.now()) + 5)
            return
          }
          formats++
          if (!format.includes('^RFW')) continue
          tagWrites++
          if (reportTags && !stopped()) answer(tagResult(tagWrites), true)
        }
      }
    })
  })
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
  return {
    port: server.address().port,
    uri: `tcp://127.0.0.1:${server.address().port}`,
    // Everything received, one string per connection.
    jobs: () => received.map((chunks) => Buffer.concat(chunks).toString('latin1')),
    close: () => new Promise((resolve) => {
      for (const socket of connections) socket.destroy()
      server.close(resolve)
    })
  }
}
