// A stand-in for a network ZPL II printer on raw TCP (port 0: a free one). It keeps every byte it
// reads and answers as such a printer does: "_+,0_" or "_-,3_" for each label format holding a
// tag write once ~RVE has been sent, and the three host-status strings for ~HS.
// mode: 'accept' (tags written), 'void' (every tag write fails), 'stall' (never reads, never
// answers), 'close' (closes the connection once the first label format has come).
import net from 'node:net'

const STX = '\x02'
const ETX = '\x03'
// Ready: no paper out, not paused, no head open.
const STATUS = `${STX}030,0,0,0420,000,0,0,0,000,0,0,0${ETX}\r\n${STX}001,0,0,0,1,2,6,0,00000000,1,000${ETX}\r\n${STX}1234,0${ETX}\r\n`

export async function startZplPrinter (mode = 'accept') {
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
    socket.on('data', (data) => {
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
          socket.write(STATUS)
          text = text.slice(hs + 3)
        } else {
          const format = text.slice(0, xz)
          text = text.slice(xz + 3)
          if (mode === 'close') {
            socket.destroy()
            return
          }
          if (reportTags && format.includes('^RFW')) socket.write(mode === 'void' ? '_-,3_' : '_+,0_')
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
