// npm yjs applying a sequence of updates to a document loaded from a whole state, the
// baseline of the remote-update benchmarks. Argument: a JSON file {"state": hex,
// "updates": [hex…]}. Prints {"apply_ms": the mean time of one update, "children": the
// fragment's top-level children after the last}.
import * as Y from 'yjs'
import { readFileSync } from 'node:fs'
import { unhex } from './yjs_ops.mjs'

const input = JSON.parse(readFileSync(process.argv[2], 'utf8'))
const updates = input.updates.map(unhex)
const run = () => {
  const doc = new Y.Doc()
  Y.applyUpdate(doc, unhex(input.state))
  const start = process.hrtime.bigint()
  for (const update of updates) Y.applyUpdate(doc, update)
  const ms = Number(process.hrtime.bigint() - start) / 1e6
  return { ms: ms / updates.length, children: doc.getXmlFragment('prosemirror').length }
}
run() // warm-up
let best = null
for (let i = 0; i < 5; i++) {
  const result = run()
  if (best === null || result.ms < best.ms) best = result
}
process.stdout.write(JSON.stringify({ apply_ms: best.ms, children: best.children }) + '\n')
