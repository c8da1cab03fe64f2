// Shared by the Yjs peer scripts: runs one edit described as JSON on a Y.Doc,
// and renders a document's content in a canonical JSON form (sorted map keys)
// that the C++ tests reproduce.
import * as Y from 'yjs'

export const hex = (bytes) => Buffer.from(bytes).toString('hex')
export const unhex = (text) => new Uint8Array(Buffer.from(text, 'hex'))

const toValue = (v) => (v && v.__bytes !== undefined ? new Uint8Array(v.__bytes) : v)

// XML edits address a node by `path` inside the root fragment `root` ("xml"
// unless given): each step picks child (step modulo the number of children)
// and stops at a text or a childless node. Indices wrap likewise, so random
// edits always land.
const resolve = (doc, path, root) => {
  let node = doc.getXmlFragment(root || 'xml')
  for (const step of path || []) {
    if (node instanceof Y.XmlText || node.length === 0) break
    node = node.get(step % node.length)
  }
  return node
}

function runXmlOp (doc, op) {
  const node = op.path ? resolve(doc, op.path, op.root) : doc.getText(op.name)
  const isText = node instanceof Y.Text
  switch (op.op) {
    case 'textInsert':
      if (!isText) return
      if (op.attributes) node.insert(op.index % (node.length + 1), op.text, op.attributes)
      else node.insert(op.index % (node.length + 1), op.text)
      return
    case 'textEmbed':
      if (isText) node.insertEmbed(op.index % (node.length + 1), op.embed, op.attributes || {})
      return
    case 'textDelete':
    case 'textFormat': {
      if (!isText || node.length === 0) return
      const index = op.index % node.length
      const length = 1 + (op.length - 1) % (node.length - index)
      if (op.op === 'textDelete') node.delete(index, length)
      else node.format(index, length, op.attributes)
      return
    }
    case 'textFormatAt':
      // Unwrapped: the range may run past the end.
      if (isText) node.format(op.index, op.length, op.attributes)
      return
    case 'xmlInsertElement':
    case 'xmlInsertText':
      if (isText) return
      node.insert(op.index % (node.length + 1), [op.op === 'xmlInsertText' ? new Y.XmlText() : new Y.XmlElement(op.nodeName)])
      return
    case 'xmlDelete': {
      if (isText || node.length === 0) return
      const index = op.index % node.length
      node.delete(index, 1 + (op.length - 1) % (node.length - index))
      return
    }
    case 'xmlBuild':
      // Whole trees (see buildXml) inserted at `index`, which does not wrap.
      if (isText) return
      node.insert(op.index, op.nodes.map(buildXml))
      return
    case 'xmlSetAttribute':
      if (node instanceof Y.XmlElement) node.setAttribute(op.key, op.value)
      return
    case 'xmlRemoveAttribute':
      if (node instanceof Y.XmlElement) node.removeAttribute(op.key)
  }
}

// A tree described as JSON: {"el": name, "attrs": {…}, "children": […]} for an
// element (attribute values of any type), {"text": delta} for a text whose
// delta inserts strings or embeds, with formatting attributes.
export function buildXml (description) {
  if (description.el !== undefined) {
    const element = new Y.XmlElement(description.el)
    for (const [key, value] of Object.entries(description.attrs || {})) element.setAttribute(key, value)
    element.insert(0, (description.children || []).map(buildXml))
    return element
  }
  const text = new Y.XmlText()
  text.applyDelta(description.text || [])
  return text
}

// The inverse of buildXml, for answers: texts as their deltas.
export function renderXml (node) {
  if (node instanceof Y.XmlText) return { text: node.toDelta() }
  if (node instanceof Y.XmlElement) return { el: node.nodeName, attrs: node.getAttributes(), children: node.toArray().map(renderXml) }
  return { other: String(node) }
}

export function runOp (doc, op) {
  if (op.op.startsWith('text') || op.op.startsWith('xml')) return runXmlOp(doc, op)
  switch (op.op) {
    case 'insertText': doc.getText(op.name).insert(op.index, op.text); break
    case 'deleteText': doc.getText(op.name).delete(op.index, op.length); break
    case 'arrayInsert': doc.getArray(op.name).insert(op.index, op.values.map(toValue)); break
    case 'arrayInsertMap': doc.getArray(op.name).insert(op.index, [new Y.Map()]); break
    case 'arrayDelete': doc.getArray(op.name).delete(op.index, op.length); break
    case 'mapSet': doc.getMap(op.name).set(op.key, toValue(op.value)); break
    case 'mapSetText': {
      const text = new Y.Text()
      doc.getMap(op.name).set(op.key, text)
      text.insert(0, op.text)
      break
    }
    case 'mapDelete': doc.getMap(op.name).delete(op.key); break
    default: throw new Error('unknown op ' + op.op)
  }
}

const sortKeys = (value) => {
  if (Array.isArray(value)) return value.map(sortKeys)
  if (value instanceof Uint8Array) return value
  if (value !== null && typeof value === 'object') {
    const out = {}
    for (const key of Object.keys(value).sort()) out[key] = sortKeys(value[key])
    return out
  }
  return value
}

export function contentJson (doc) {
  return JSON.stringify({
    array: sortKeys(doc.getArray('array').toJSON()),
    map: sortKeys(doc.getMap('map').toJSON()),
    text: doc.getText('text').toString(),
    delta: doc.getText('text').toDelta(),
    xml: doc.getXmlFragment('xml').toString()
  })
}
