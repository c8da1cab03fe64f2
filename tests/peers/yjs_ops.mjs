// Shared by the Yjs peer scripts: runs one edit described as JSON on a Y.Doc,
// and renders a document's content in a canonical JSON form (sorted map keys)
// that the C++ tests reproduce.
import * as Y from 'yjs'

export const hex = (bytes) => Buffer.from(bytes).toString('hex')
export const unhex = (text) => new Uint8Array(Buffer.from(text, 'hex'))

const toValue = (v) => (v && v.__bytes !== undefined ? new Uint8Array(v.__bytes) : v)

export function runOp (doc, op) {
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
    text: doc.getText('text').toString()
  })
}
