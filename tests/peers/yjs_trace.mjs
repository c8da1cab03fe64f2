// Replays an editing trace with npm yjs the same way crdt_trace does and
// prints the same JSON line, so that the two can be compared side by side.
// Usage: node yjs_trace.mjs <trace.json.gz>
import * as Y from 'yjs'
import fs from 'node:fs'
import zlib from 'node:zlib'

const trace = JSON.parse(zlib.gunzipSync(fs.readFileSync(process.argv[2])).toString('utf8'))
// Trace positions count code points; JavaScript strings count UTF-16 units.
// The two agree unless the text leaves the basic plane, which no trace does.
const astral = /[\u{10000}-\u{10FFFF}]/u
if (astral.test(trace.endContent) || trace.txns.some((t) => t.patches.some((p) => astral.test(p[2])))) {
  process.stderr.write('yjs_trace: text outside the basic plane is not supported\n')
  process.exit(2)
}
const txns = trace.txns
const updates = new Array(txns.length)
let patches = 0
let current = 0
let finalDoc
const start = performance.now()
if (trace.kind !== 'concurrent') {
  const doc = new Y.Doc()
  doc.clientID = 1
  doc.on('update', (update) => { updates[current] = update })
  const text = doc.getText('text')
  if (trace.startContent) text.insert(0, trace.startContent)
  for (; current < txns.length; current++) {
    const ps = txns[current].patches
    doc.transact(() => {
      for (const [pos, del, ins] of ps) {
        if (del > 0) text.delete(pos, del)
        if (ins.length > 0) text.insert(pos, ins)
      }
    })
    patches += ps.length
  }
  finalDoc = doc
} else {
  const docs = []
  const applied = []
  for (let agent = 0; agent < trace.numAgents; agent++) {
    const doc = new Y.Doc()
    doc.clientID = agent + 1
    doc.on('update', (update, origin) => { if (origin !== 'remote') updates[current] = update })
    docs.push(doc)
    applied.push(new Uint8Array(txns.length))
  }
  for (; current < txns.length; current++) {
    const txn = txns[current]
    const known = applied[txn.agent]
    const needed = []
    const stack = [...txn.parents]
    while (stack.length > 0) {
      const index = stack.pop()
      if (known[index]) continue
      known[index] = 1
      needed.push(index)
      for (const parent of txns[index].parents) if (!known[parent]) stack.push(parent)
    }
    needed.sort((a, b) => a - b)
    const doc = docs[txn.agent]
    for (const index of needed) Y.applyUpdate(doc, updates[index], 'remote')
    const text = doc.getText('text')
    doc.transact(() => {
      for (const [pos, del, ins] of txn.patches) {
        if (del > 0) text.delete(pos, del)
        if (ins.length > 0) text.insert(pos, ins)
      }
    })
    known[current] = 1
    patches += txn.patches.length
  }
  finalDoc = new Y.Doc()
  for (const update of updates) Y.applyUpdate(finalDoc, update)
}
const ms = performance.now() - start
let updateBytes = 0
for (const update of updates) updateBytes += update ? update.length : 0
const encodeStart = performance.now()
const encoded = Y.encodeStateAsUpdate(finalDoc)
const encodeMs = performance.now() - encodeStart
// Parsing is timed warm, best of five, like crdt_trace does.
let parseMs = Infinity
let coldParseMs = 0
let parsedText = ''
for (let round = 0; round < 5; round++) {
  const parseStart = performance.now()
  const parsed = new Y.Doc()
  Y.applyUpdate(parsed, encoded)
  const took = performance.now() - parseStart
  parseMs = Math.min(parseMs, took)
  if (round === 0) { coldParseMs = took; parsedText = parsed.getText('text').toString() }
}
const finalText = finalDoc.getText('text').toString()
const ok = finalText === trace.endContent && parsedText === trace.endContent
const peak = process.resourceUsage().maxRSS / 1024
process.stdout.write(JSON.stringify({
  ok, patches, ms: +ms.toFixed(1), update_bytes: updateBytes, doc_bytes: encoded.length,
  encode_ms: +encodeMs.toFixed(2), parse_ms: +parseMs.toFixed(2), peak_rss_mb: +peak.toFixed(1), cold_parse_ms: +coldParseMs.toFixed(2)
}) + '\n')
process.exit(ok ? 0 : 1)
