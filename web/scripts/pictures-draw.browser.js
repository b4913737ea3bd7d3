// Drawing of the asset pictures, run inside headless Chromium by make-pictures.mjs.
// Every function draws on a fresh canvas and returns it.

function canvasOf (width, height) {
  const canvas = document.createElement('canvas')
  canvas.width = width
  canvas.height = height
  return canvas
}

// Deterministic pseudo-random numbers, so the pictures come out the same on every run.
function seeded (seed) {
  let s = seed >>> 0
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0
    return s / 4294967296
  }
}

// Radio-wave sign: a dot and three arcs opening upwards.
function radioWaves (ctx, cx, cy, unit, lineWidth) {
  ctx.beginPath()
  ctx.arc(cx, cy, unit * 0.45, 0, Math.PI * 2)
  ctx.fill()
  ctx.lineWidth = lineWidth
  ctx.lineCap = 'round'
  for (let i = 1; i <= 3; i++) {
    ctx.beginPath()
    ctx.arc(cx, cy, unit * (0.45 + i * 0.85), Math.PI * 1.22, Math.PI * 1.78)
    ctx.stroke()
  }
}

window.drawRfidLogo = function (width, height) {
  const canvas = canvasOf(width, height)
  const ctx = canvas.getContext('2d')
  ctx.fillStyle = '#fff'
  ctx.fillRect(0, 0, width, height)
  ctx.fillStyle = '#000'
  ctx.strokeStyle = '#000'
  radioWaves(ctx, width / 2, height * 0.42, height * 0.13, height * 0.045)
  ctx.font = `900 ${Math.round(height * 0.42)}px "DejaVu Sans", Arial, sans-serif`
  ctx.textAlign = 'center'
  ctx.textBaseline = 'alphabetic'
  ctx.fillText('RFID', width / 2, height * 0.9, width * 0.92)
  return canvas
}

window.drawQrCode = function (size, moduleCount, bits) {
  const canvas = canvasOf(size, size)
  const ctx = canvas.getContext('2d')
  ctx.fillStyle = '#fff'
  ctx.fillRect(0, 0, size, size)
  const quiet = 4
  const unit = Math.floor(size / (moduleCount + quiet * 2))
  const offset = Math.floor((size - unit * moduleCount) / 2)
  ctx.fillStyle = '#000'
  for (let r = 0; r < moduleCount; r++) {
    for (let c = 0; c < moduleCount; c++) {
      if (bits[r * moduleCount + c]) ctx.fillRect(offset + c * unit, offset + r * unit, unit, unit)
    }
  }
  return canvas
}

// Light-blue glow over a circuit-board pattern.
window.drawBackground = function (width, height) {
  const canvas = canvasOf(width, height)
  const ctx = canvas.getContext('2d')
  const random = seeded(20210601)
  ctx.fillStyle = '#e6eef7'
  ctx.fillRect(0, 0, width, height)
  const grid = 22
  ctx.lineCap = 'round'
  ctx.lineJoin = 'round'
  for (let n = 0; n < 90; n++) {
    let x = Math.floor(random() * (width / grid)) * grid
    let y = Math.floor(random() * (height / grid)) * grid
    const shade = 170 + Math.floor(random() * 50)
    ctx.strokeStyle = `rgba(${shade - 60}, ${shade - 10}, 235, 0.55)`
    ctx.fillStyle = ctx.strokeStyle
    ctx.lineWidth = 1.5 + random() * 1.5
    ctx.beginPath()
    ctx.moveTo(x, y)
    let dir = Math.floor(random() * 8)
    const steps = 3 + Math.floor(random() * 9)
    for (let s = 0; s < steps; s++) {
      if (random() < 0.35) dir = (dir + (random() < 0.5 ? 1 : 7)) % 8
      const angle = (dir * Math.PI) / 4
      x += Math.round(Math.cos(angle)) * grid
      y += Math.round(Math.sin(angle)) * grid
      ctx.lineTo(x, y)
    }
    ctx.stroke()
    ctx.beginPath()
    ctx.arc(x, y, 3.5, 0, Math.PI * 2)
    ctx.fill()
  }
  const glow = ctx.createRadialGradient(width / 2, height * 0.45, 10, width / 2, height * 0.45, width * 0.62)
  glow.addColorStop(0, 'rgba(214, 236, 255, 0.95)')
  glow.addColorStop(0.45, 'rgba(170, 212, 248, 0.55)')
  glow.addColorStop(1, 'rgba(120, 180, 235, 0.15)')
  ctx.fillStyle = glow
  ctx.fillRect(0, 0, width, height)
  return canvas
}

// Product logo on a transparent ground: a round mark with the radio-wave sign, the company
// name and its Latin form.
window.drawLogo = function (width, height) {
  const canvas = canvasOf(width, height)
  const ctx = canvas.getContext('2d')
  const blue = ctx.createLinearGradient(0, 0, 0, height)
  blue.addColorStop(0, '#3d8fe0')
  blue.addColorStop(1, '#1f5fae')
  const r = height * 0.36
  const cx = r + 24
  const cy = height / 2
  ctx.fillStyle = blue
  ctx.beginPath()
  ctx.arc(cx, cy, r, 0, Math.PI * 2)
  ctx.fill()
  ctx.fillStyle = '#fff'
  ctx.strokeStyle = '#fff'
  radioWaves(ctx, cx, cy + r * 0.38, r * 0.27, r * 0.1)
  ctx.fillStyle = '#1f5fae'
  ctx.textBaseline = 'alphabetic'
  ctx.font = `700 ${Math.round(height * 0.4)}px "Noto Sans CJK SC", "Source Han Sans SC", sans-serif`
  ctx.fillText('岚朔物联', cx + r + 36, height * 0.56)
  ctx.fillStyle = '#4a6f96'
  ctx.font = `600 ${Math.round(height * 0.15)}px "DejaVu Sans", Arial, sans-serif`
  ctx.fillText('K O R V A N E   I o T', cx + r + 40, height * 0.82)
  return canvas
}

window.drawFavicon = function (size) {
  const canvas = canvasOf(size, size)
  const ctx = canvas.getContext('2d')
  const k = size / 32
  ctx.fillStyle = '#2f7bd0'
  ctx.beginPath()
  ctx.roundRect(1 * k, 1 * k, 30 * k, 30 * k, 6 * k)
  ctx.fill()
  ctx.fillStyle = '#fff'
  ctx.strokeStyle = '#fff'
  radioWaves(ctx, 16 * k, 23 * k, 4.2 * k, 2.2 * k)
  return canvas
}

window.canvasPixels = function (canvas) {
  const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height)
  return Array.from(data)
}
