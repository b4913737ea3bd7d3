// Whether the first sheet of an Office Open XML workbook records its used range (a <dimension>
// with a ref). Without one, the library guesses the range from every <row> and formatted cell it
// meets, while the rows must span only the cells that hold values.
const decoder = new TextDecoder()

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
  const sheetTag = book && book.match(/<(?:[\w.-]+:)?sheet\s[^>]*>/)
  const id = sheetTag && attribute(sheetTag[0], '(?:[\\w.-]+:)?id')
  if (!id) return null
  const dir = bookPath.slice(0, bookPath.lastIndexOf('/') + 1)
  const rels = partText(workbook, dir + '_rels/' + bookPath.slice(dir.length) + '.rels')
  if (!rels) return null
  for (const tag of rels.match(/<(?:[\w.-]+:)?Relationship\s[^>]*>/g) || []) {
    if (attribute(tag, 'Id') !== id) continue
    const target = attribute(tag, 'Target')
    if (!target) return null
    const parts = (target.startsWith('/') ? target : dir + target).split('/')
    const path = []
    for (const part of parts) {
      if (part === '..') path.pop()
      else if (part && part !== '.') path.push(part)
    }
    return path.join('/')
  }
  return null
}

/** true or false for an Office Open XML workbook read with `bookFiles`; undefined when it cannot be told. */
export function firstSheetRecordsRange(workbook) {
  const path = firstSheetPath(workbook)
  const sheet = path && partText(workbook, path)
  if (!sheet) return undefined
  const dimension = sheet.match(/<(?:[\w.-]+:)?dimension\s[^>]*>/)
  return Boolean(dimension && attribute(dimension[0], 'ref'))
}
