// Writes seed inputs for the crdt fuzz targets: whole-state and incremental
// updates of random yjs documents (formatted text, nested arrays and maps, XML,
// deletions, GC on and off) under the root names the targets read.
//   node yjs_fuzz_seeds.mjs <folder> [count]
import * as Y from 'yjs'
import fs from 'node:fs'
import path from 'node:path'

const folder = process.argv[2]
const count = Number(process.argv[3] || 60)
fs.mkdirSync(folder, { recursive: true })
let seed = 7
const random = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n }
const write = (name, bytes) => fs.writeFileSync(path.join(folder, name), Buffer.from(bytes))

for (let n = 0; n < count; n++) {
  const doc = new Y.Doc({ gc: n % 2 === 0 })
  doc.clientID = 1 + random(5)
  const updates = []
  doc.on('update', (u) => updates.push(u))
  const text = doc.getText('t')
  const array = doc.getArray('a')
  const map = doc.getMap('m')
  const xml = doc.getXmlFragment('x')
  for (let step = 0; step < 8; step++) {
    switch (random(8)) {
      case 0: text.insert(random(text.length + 1), ['ab', '😀', 'xyz'][random(3)], random(2) ? { bold: true } : {}); break
      case 1: if (text.length > 0) text.format(random(text.length), 1, { italic: random(2) ? true : null }); break
      case 2: if (text.length > 1) text.delete(random(text.length - 1), 1); break
      case 3: array.insert(random(array.length + 1), [random(100), 'v', { k: [1, null] }]); break
      case 4: array.insert(random(array.length + 1), [new Y.Array()]); break
      case 5: map.set(['a', 'b'][random(2)], random(2) ? 'x' : new Y.Map()); break
      case 6: { const e = new Y.XmlElement('p'); xml.insert(0, [e]); e.insert(0, [new Y.XmlText('hi')]); e.setAttribute('k', 'v'); break }
      case 7: if (array.length > 0) array.delete(random(array.length), 1); else map.delete('a'); break
    }
    doc.clientID = 1 + random(5)
  }
  // Prefix byte: GC on or off and where the fuzz target cuts the input.
  write(`doc-${n}`, [n % 2, 255, ...Y.encodeStateAsUpdate(doc)])
  write(`step-${n}`, [n % 2, random(40), ...updates[random(updates.length)]])
}
