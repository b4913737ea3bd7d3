// The first sheet's own XML in an Office Open XML workbook read with `bookFiles`, for the two
// things the library's cells do not tell: whether the sheet records its used range, and which
// formula cells store no result.
const decoder = new TextDecoder()
const NS = '(?:[\\w.-]+:)?' // an optional namespace prefix on element names

function partText(workbook, path) {
  const entry = workbook.files && workbook.files[path.replace(/^\//, '')]
  return entry && entry.content ? decoder.decode(entry.content) : null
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

/** The first sheet's XML text; null when the workbook is not zip-based or the part cannot be found. */
export function firstSheetXml(workbook) {
  const path = firstSheetPath(workbook)
  return path ? partText(workbook, path) : null
}

/** Whether the sheet records its used range (a <dimension> with a ref). */
export function recordsRange(xml) {
  const dimension = xml.match(new RegExp('<' + NS + 'dimension\\s[^>]*>'))
  return Boolean(dimension && attribute(dimension[0], 'ref'))
}

/** Addresses ("B2") of the cells that hold a formula but store no result. */
export function formulaCellsWithoutResult(xml) {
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
