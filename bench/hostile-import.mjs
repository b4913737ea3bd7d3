// The page's reader under hostile workbooks, in Node (the same code the page's worker runs): a
// shared-strings bomb (a small file that inflates to 400 MB of strings), a sheet 16,384 columns
// wide, and a CSV of 4 million cells. For each: the file's size, the time to the refusal or the
// rows, and the reader's peak memory.
// Run: node bench/hostile-import.mjs   (needs web/node_modules)
import { deflateRawSync } from 'node:zlib'
import path from 'node:path'
import { fileURLToPath, pathToFileURL } from 'node:url'

const webDir = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'web')
const { readSheetRows } = await import(pathToFileURL(path.join(webDir, 'src/utils/sheet/index.js')).href)

const encoder = new TextEncoder()

// A zip of stored parts, with every size declared as it is.
function zip (files) {
  const local = []
  const central = []
  let offset = 0
  for (const [name, text] of Object.entries(files)) {
    const nameBytes = encoder.encode(name)
    const content = typeof text === 'string' ? encoder.encode(text) : text
    const data = deflateRawSync(content)
    const head = Buffer.alloc(30)
    head.writeUInt32LE(0x04034b50, 0)
    head.writeUInt16LE(20, 4)
    head.writeUInt16LE(8, 8)
    head.writeUInt32LE(data.length, 18)
    head.writeUInt32LE(content.length, 22)
    head.writeUInt16LE(nameBytes.length, 26)
    const dir = Buffer.alloc(46)
    dir.writeUInt32LE(0x02014b50, 0)
    dir.writeUInt16LE(20, 4)
    dir.writeUInt16LE(20, 6)
    dir.writeUInt16LE(8, 10)
    dir.writeUInt32LE(data.length, 20)
    dir.writeUInt32LE(content.length, 24)
    dir.writeUInt16LE(nameBytes.length, 28)
    dir.writeUInt32LE(offset, 42)
    local.push(head, nameBytes, data)
    central.push(dir, nameBytes)
    offset += 30 + nameBytes.length + data.length
  }
  const dirSize = central.reduce((n, b) => n + b.length, 0)
  const end = Buffer.alloc(22)
  end.writeUInt32LE(0x06054b50, 0)
  end.writeUInt16LE(central.length / 2, 8)
  end.writeUInt16LE(central.length / 2, 10)
  end.writeUInt32LE(dirSize, 12)
  end.writeUInt32LE(offset, 16)
  return new Uint8Array(Buffer.concat([...local, ...central, end]))
}

const NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
const REL = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
function workbook (sheetXml, sharedStrings) {
  const files = {
    '[Content_Types].xml': '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">' +
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
      '<Default Extension="xml" ContentType="application/xml"/>' +
      '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>' +
      '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>' +
      '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/></Types>',
    '_rels/.rels': `<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="${REL}/officeDocument" Target="xl/workbook.xml"/></Relationships>`,
    'xl/workbook.xml': `<?xml version="1.0"?><workbook ${NS} xmlns:r="${REL}"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>`,
    'xl/_rels/workbook.xml.rels': `<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="${REL}/worksheet" Target="worksheets/sheet1.xml"/><Relationship Id="rId2" Type="${REL}/sharedStrings" Target="sharedStrings.xml"/></Relationships>`,
    'xl/worksheets/sheet1.xml': sheetXml,
    'xl/sharedStrings.xml': sharedStrings
  }
  return zip(files)
}

function bomb () {
  // 400 MB of shared strings: 13,000 texts of 30,000 characters.
  const text = 'a'.repeat(30000)
  const strings = Buffer.alloc(13000 * (30000 + 15) + 200)
  let at = strings.write(`<?xml version="1.0"?><sst ${NS} count="13000" uniqueCount="13000">`)
  for (let i = 0; i < 13000; i++) at += strings.write(`<si><t>${text}</t></si>`, at)
  at += strings.write('</sst>', at)
  const sheet = `<?xml version="1.0"?><worksheet ${NS}><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row></sheetData></worksheet>`
  return workbook(sheet, strings.subarray(0, at))
}

function wideSheet () {
  const cells = []
  for (let c = 0; c < 16384; c++) cells.push(`<c r="${colName(c)}1" t="inlineStr"><is><t>c${c}</t></is></c>`)
  const row2 = []
  for (let c = 0; c < 16384; c++) row2.push(`<c r="${colName(c)}2"><v>${c}</v></c>`)
  const sheet = `<?xml version="1.0"?><worksheet ${NS}><sheetData><row r="1">${cells.join('')}</row><row r="2">${row2.join('')}</row></sheetData></worksheet>`
  return workbook(sheet, `<?xml version="1.0"?><sst ${NS} count="0" uniqueCount="0"></sst>`)
}

function colName (c) {
  let name = ''
  for (c += 1; c > 0; c = Math.floor((c - 1) / 26)) name = String.fromCharCode(65 + ((c - 1) % 26)) + name
  return name
}

const shapes = {
  'shared-strings bomb (400 MB)': bomb,
  'sheet 16,384 columns wide': wideSheet,
  'CSV of 4,000,000 cells': () => encoder.encode('a,b,c,d\n'.repeat(1000000))
}

console.log(`${'shape'.padEnd(30)} ${'file KB'.padStart(8)} ${'ms'.padStart(8)} ${'peak RSS MB'.padStart(12)}  outcome`)
for (const [name, make] of Object.entries(shapes)) {
  const bytes = make()
  const started = performance.now()
  let outcome
  try {
    outcome = `${readSheetRows(bytes).length} rows`
  } catch (error) {
    outcome = error.reason || error.message
  }
  const ms = performance.now() - started
  console.log(`${name.padEnd(30)} ${String(Math.round(bytes.length / 1024)).padStart(8)} ${ms.toFixed(0).padStart(8)} ` +
    `${String(Math.round(process.resourceUsage().maxRSS / 1024)).padStart(12)}  ${outcome}`)
}
