// Writes page bodies as npm yjs stores them: one whole-state update per page, its root
// XML fragment "prosemirror" holding a title element and then one element per block, each
// with one XML text.
// Usage: node yjs_pages.mjs <file>, the file holding
//   [{"title": "…", "blocks": [{"name": "paragraph", "text": "…"}, …]}, …]
// -> a JSON list with the hex update of each page.
import { readFileSync } from 'node:fs'
import * as Y from 'yjs'
import { hex } from './yjs_ops.mjs'

const pages = JSON.parse(readFileSync(process.argv[2], 'utf8'))
const out = pages.map((page, index) => {
  const doc = new Y.Doc()
  doc.clientID = 1000 + index
  const fragment = doc.getXmlFragment('prosemirror')
  const element = (name, text) => {
    const el = new Y.XmlElement(name)
    const t = new Y.XmlText()
    t.insert(0, text)
    el.insert(0, [t])
    return el
  }
  doc.transact(() => {
    fragment.insert(0, [element('title', page.title), ...page.blocks.map((b) => element(b.name, b.text))])
  })
  return hex(Y.encodeStateAsUpdate(doc))
})
process.stdout.write(JSON.stringify(out))
