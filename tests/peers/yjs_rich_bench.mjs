// The formatted-document benchmark on npm yjs: builds the same 10,000-paragraph
// document as bench/crdt/rich_bench.cpp and prints one JSON line with the
// figures (milliseconds per operation, bytes). With "title", the document has
// the editor's layout: a title element first (bench/editor-core/yjs_sync_bench.cpp).
// Usage: node yjs_rich_bench.mjs [paragraphs] [title]
// With "apply FILE": loads the whole-document update in FILE into a new document and reads
// its "prosemirror" fragment (bench/editor-core/yjs_plugin_bench.cpp).
import * as Y from 'yjs'
import { readFileSync } from 'node:fs'

const time = (runs, f) => {
  f()
  const start = process.hrtime.bigint()
  for (let i = 0; i < runs; i++) f()
  return Number(process.hrtime.bigint() - start) / 1e6 / runs
}

if (process.argv[2] === 'apply') {
  const update = new Uint8Array(readFileSync(process.argv[3]))
  const applyMs = time(10, () => { const d = new Y.Doc(); Y.applyUpdate(d, update) })
  const loaded = new Y.Doc()
  Y.applyUpdate(loaded, update)
  const readMs = time(10, () => loaded.getXmlFragment('prosemirror').toJSON())
  process.stdout.write(JSON.stringify({ ok: true, bytes: update.length, apply_ms: applyMs, read_ms: readMs }) + '\n')
  process.exit(0)
}

const paragraphs = Number(process.argv[2] || 10000)
const withTitle = process.argv[3] === 'title'
const build = () => {
  const doc = new Y.Doc()
  doc.clientID = 1
  const fragment = doc.getXmlFragment('prosemirror')
  doc.transact(() => {
    if (withTitle) {
      const title = new Y.XmlElement('title')
      fragment.insert(0, [title])
      const text = new Y.XmlText()
      title.insert(0, [text])
      text.insert(0, 'A long document')
    }
    for (let i = 0; i < paragraphs; i++) {
      const p = new Y.XmlElement('paragraph')
      fragment.insert(fragment.length, [p])
      const text = new Y.XmlText()
      p.insert(0, [text])
      text.insert(0, `Paragraph ${i} has some bold words, some italic ones and a link to élsewhere.`)
      text.format(19, 10, { bold: true })
      text.format(36, 6, { italic: true })
      text.format(57, 4, { link: { href: 'https://example.org/' + i } })
    }
  })
  return doc
}


const doc = build()
const update = Y.encodeStateAsUpdate(doc)
const encodeMs = time(10, () => Y.encodeStateAsUpdate(doc))
const decodeMs = time(5, () => { const d = new Y.Doc(); Y.applyUpdate(d, update) })
const readMs = time(5, () => doc.getXmlFragment('prosemirror').toJSON())
const middle = doc.getXmlFragment('prosemirror').get((paragraphs >> 1) + (withTitle ? 1 : 0)).get(0)
let emitted = 0
doc.on('update', (u) => { emitted += u.length })
let at = 0
const keystrokes = 2000
const keystrokeMs = time(keystrokes, () => { middle.insert(30 + (at++ % 20), 'x') })
process.stdout.write(JSON.stringify({
  ok: true, doc_bytes: update.length, encode_ms: encodeMs, decode_ms: decodeMs, read_ms: readMs, keystroke_ms: keystrokeMs,
  keystroke_update_bytes: emitted / (keystrokes + 1)
}) + '\n')
