// The first sheet's own XML part in an Office Open XML workbook read with `bookFiles`, for the
// two things the library's cells do not tell: whether the sheet records its used range, and which
// formula cells store no result. The part is decoded only as far as each question needs.
const decoder = new TextDecoder()
const NS = '(?:[\\w.-]+:)?' // an optional namespace prefix on element names

// Where the used range is recorded, if at all: ahead of the cells, near the top of the part.
const HEAD_BYTES = 64 * 1024

function partBytes(workbook, path) {
  const entry = workbook.files && workbook.files[path.replace(/^\//, '')]
  return entry && entry.content ? entry.content : null
}

function partText(workbook, path) {
  const bytes = partBytes(workbook, path)
  return bytes ? decoder.decode(bytes) : null
}

function attribute(tag, name) {
  const m = tag.match(new RegExp('\\s' + name + '\\s*=\\s*(?:"([^"]*)"|\'([^\']*)\')'))
  return m ? (m[1] !== undefined ? m[1] : m[2]) : null
}

// Path of the first sheet in tab order: the workbook part's first <sheet>, through its relationship.
function firstSheetPath(workbook) {
  const bookPath = workbook.Directory && workbook.Directory.workbooks && workbook.Directory.workbooks[0]
  if (!bookPath) return null
  const book = partText(workbook, bookPath)
  const sheetTag = book && book.match(new RegExp('<' + NS + 'sheet\\s[^>]*>'))
  const id = sheetTag && attribute(sheetTag[0], NS + 'id')
  if (!id) return null
  const dir = bookPath.slice(0, bookPath.lastIndexOf('/') + 1)
  const rels = partText(workbook, dir + '_rels/' + bookPath.slice(dir.length) + '.rels')
  if (!rels) return null
  for (const tag of rels.match(new RegExp('<' + NS + 'Relationship\\s[^>]*>', 'g')) || []) {
    if (attribute(tag, 'Id') !== id) continue
    const target = attribute(tag, 'Target')
    if (!target) return null
    const path = []
    for (const part of (target.startsWith('/') ? target : dir + target).split('/')) {
      if (part === '..') path.pop()
      else if (part && part !== '.') path.push(part)
    }
    return path.join('/')
  }
  return null
}

/** The first sheet's XML bytes; null when the workbook is not zip-based or the part cannot be found. */
export function firstSheetPart(workbook) {
  const path = firstSheetPath(workbook)
  return path ? partBytes(workbook, path) : null
}

/** Whether the sheet records its used range (a <dimension> with a ref). */
export function recordsRange(part) {
  const head = decoder.decode(part.subarray(0, HEAD_BYTES))
  const cells = head.search(new RegExp('<' + NS + 'sheetData[\\s/>]'))
  // The range is recorded ahead of the cells; the rest is decoded only when they start past the head.
  const text = cells >= 0 ? head.slice(0, cells) : part.length <= HEAD_BYTES ? head : decoder.decode(part)
  const dimension = text.match(new RegExp('<' + NS + 'dimension\\s[^>]*>'))
  return Boolean(dimension && attribute(dimension[0], 'ref'))
}

/** Addresses ("B2") of the cells that hold a formula but store no result. */
export function formulaCellsWithoutResult(part) {
  const xml = decoder.decode(part)
  const found = new Set()
  const cell = new RegExp('<' + NS + 'c(\\s[^>]*?)?(?:/>|>([\\s\\S]*?)</' + NS + 'c>)', 'g')
  const formula = new RegExp('<' + NS + 'f[\\s/>]')
  const stored = new RegExp('<' + NS + '(?:v|is)[\\s/>]')
  for (const m of xml.matchAll(cell)) {
    const body = m[2]
    if (!body || !formula.test(body) || stored.test(body)) continue
    const ref = attribute(m[1] || '', 'r')
    if (ref) found.add(ref.toUpperCase())
  }
  return found
}
