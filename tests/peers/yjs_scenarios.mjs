// Runs the scenarios of a JSON case file with npm yjs and prints, per scenario,
// what every document emitted and its final encoded state, so that the C++
// tests can compare byte for byte.
// Usage: node yjs_scenarios.mjs <cases.json> [<fixture dir>]
// Prints the results as JSON; with a fixture directory it also writes, per
// scenario and document, <slug>-<n>.update and <slug>-<n>.sv (binary).
import * as Y from 'yjs'
import fs from 'node:fs'
import { hex, unhex, runOp, contentJson } from './yjs_ops.mjs'

const scenarios = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'))
const results = {}
for (const scenario of scenarios) {
  const docs = scenario.clients.map((client) => {
    const doc = new Y.Doc({ gc: scenario.gc !== false })
    doc.clientID = client
    doc.emitted = []
    doc.on('update', (update, origin) => { if (origin !== 'remote') doc.emitted.push(hex(update)) })
    return doc
  })
  for (const step of scenario.steps) {
    if (step.op === 'sync') {
      const update = Y.encodeStateAsUpdate(docs[step.from], Y.encodeStateVector(docs[step.to]))
      Y.applyUpdate(docs[step.to], update, 'remote')
    } else if (step.op === 'transact') {
      docs[step.doc].transact(() => step.ops.forEach((op) => runOp(docs[step.doc], op)))
    } else {
      runOp(docs[step.doc], step)
    }
  }
  results[scenario.name] = docs.map((doc) => {
    const emitted = doc.emitted.map(unhex)
    const firstHalf = emitted.length > 0 ? Y.mergeUpdates(emitted.slice(0, Math.ceil(emitted.length / 2))) : null
    const halfSv = firstHalf ? Y.encodeStateVectorFromUpdate(firstHalf) : new Uint8Array([0])
    return {
    emitted: doc.emitted,
    merged: emitted.length > 0 ? hex(Y.mergeUpdates(emitted)) : '',
    merged_reversed: emitted.length > 0 ? hex(Y.mergeUpdates([...emitted].reverse())) : '',
    half_sv: hex(halfSv),
    diff: hex(Y.diffUpdate(Y.encodeStateAsUpdate(doc), halfSv)),
    update: hex(Y.encodeStateAsUpdate(doc)),
    sv: hex(Y.encodeStateVector(doc)),
    json: contentJson(doc),
    }
  })
}
const fixtureDir = process.argv[3]
if (fixtureDir) {
  fs.mkdirSync(fixtureDir, { recursive: true })
  for (const [name, docs] of Object.entries(results)) {
    const slug = name.replace(/[^a-z0-9]+/gi, '-')
    docs.forEach((doc, n) => {
      fs.writeFileSync(`${fixtureDir}/${slug}-${n}.update`, unhex(doc.update))
      fs.writeFileSync(`${fixtureDir}/${slug}-${n}.sv`, unhex(doc.sv))
    })
  }
}
process.stdout.write(JSON.stringify(results))
