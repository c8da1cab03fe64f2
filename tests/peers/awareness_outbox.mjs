// Reads an awareness outbox: records one after the other, each a lib0 variable-length byte array holding one
// awareness update of y-protocols.
//   node awareness_outbox.mjs HEX -> {"records":[{clientId: state…}…],"rest":n}
//     (each record applied to a fresh Awareness; rest: bytes left over after the last whole record)
import * as Y from 'yjs'
import * as decoding from 'lib0/decoding'
import * as awarenessProtocol from 'y-protocols/awareness'
import { unhex } from './yjs_ops.mjs'

const decoder = decoding.createDecoder(unhex(process.argv[2] ?? ''))
const records = []
while (decoding.hasContent(decoder)) {
  const update = decoding.readVarUint8Array(decoder)
  const doc = new Y.Doc()
  doc.clientID = 999999
  const awareness = new awarenessProtocol.Awareness(doc)
  awareness.setLocalState(null)
  awarenessProtocol.applyAwarenessUpdate(awareness, update, 'remote')
  const states = {}
  awareness.getStates().forEach((state, client) => { states[client] = state })
  records.push(states)
  awareness.destroy()
}
process.stdout.write(JSON.stringify({ records, rest: decoder.arr.length - decoder.pos }) + '\n')
