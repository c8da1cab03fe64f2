// Writes document bodies as npm yjs stores them (one whole-state update with
// the root XML fragment "prosemirror") and prints, per case, the update and
// the plain text of each top-level element other than the title, rendered
// the way excerpts are built: each non-empty XML text's string form and a
// space, depth first.
// Usage: node yjs_bodies.mjs  -> {"<case>": {"update": hex, "texts": [...]}}
import * as Y from 'yjs'
import { hex } from './yjs_ops.mjs'

const element = (name, attrs, children) => {
  const el = new Y.XmlElement(name)
  for (const [k, v] of Object.entries(attrs || {})) el.setAttribute(k, v)
  el.insert(0, children || [])
  return el
}
const text = (s, format) => {
  const t = new Y.XmlText()
  t.insert(0, s)
  for (const [index, length, attrs] of format || []) t.format(index, length, attrs)
  return t
}
const title = (s) => element('title', {}, [text(s)])

const cases = {
  'title only': () => [title('My title')],
  'empty title only': () => [element('title')],
  'blank paragraph': () => [title('T'), element('paragraph', {}, [text('  \t\u00a0\u3000 ')])],
  'empty paragraph': () => [title('T'), element('paragraph')],
  'empty image': () => [title('T'), element('image', { src: '' })],
  'horizontal rule': () => [title('T'), element('horizontalRule')],
  'one word': () => [title('T'), element('paragraph', {}, [text('word')])],
  'formatted emoji and accents': () => [title('Tï'), element('paragraph', { textAlign: 'left' }, [text('héllo 😀 wörld', [[0, 5, { bold: true }], [6, 2, { link: { href: 'https://x.example' } }], [9, 5, { italic: true }], [10, 2, { italic: null }]])])],
  'nested lists': () => [title('T'), element('bullet_list', {}, [
    element('list_item', {}, [element('paragraph', {}, [text('one')]), element('bullet_list', {}, [element('list_item', {}, [element('paragraph', {}, [text('two')])])])]),
    element('list_item', {}, [element('paragraph', {}, [text('')])])])],
  'nested blank list': () => [title('T'), element('bullet_list', {}, [element('list_item', {}, [element('paragraph', {}, [text(' ')])])])],
  'text at top level': () => [title('T'), text('loose')],
  'title not first': () => [element('paragraph'), element('title', {}, [text('late')])],
  'nested title counts': () => [title('T'), element('blockquote', {}, [element('title', {}, [text('inner')])])],
  'deleted content': (doc, fragment) => {
    fragment.insert(0, [title('T'), element('paragraph', {}, [text('gone')]), element('paragraph', {}, [text('kept')])])
    fragment.delete(1, 1)
    fragment.get(1).get(0).delete(0, 4)
    return null
  },
  'deleted everything but the title': (doc, fragment) => {
    fragment.insert(0, [title('T'), element('paragraph', {}, [text('gone')]), element('image')])
    fragment.delete(1, 2)
    return null
  },
  'embed in text': () => [title('T'), element('paragraph', {}, [(() => { const t = new Y.XmlText(); t.insertEmbed(0, { image: 'a.png' }); return t })()])],
}

const out = {}
for (const [name, build] of Object.entries(cases)) {
  const doc = new Y.Doc()
  doc.clientID = 4242
  const fragment = doc.getXmlFragment('prosemirror')
  doc.transact(() => {
    const nodes = build(doc, fragment)
    if (nodes) fragment.insert(0, nodes)
  })
  const texts = []
  const walk = (el, acc) => {
    for (const child of el.toArray()) {
      if (child instanceof Y.XmlElement) acc = walk(child, acc)
      else if (child instanceof Y.XmlText) { const s = child.toString(); if (s.length > 0) acc += s + ' ' }
    }
    return acc
  }
  for (const child of fragment.toArray()) {
    if (child instanceof Y.XmlElement && child.nodeName !== 'title') texts.push(walk(child, ''))
  }
  out[name] = { update: hex(Y.encodeStateAsUpdate(doc)), texts, xml: fragment.toString() }
}
process.stdout.write(JSON.stringify(out))
