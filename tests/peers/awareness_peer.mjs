// The awareness protocol of y-protocols, driven from the command line.
//   node awareness_peer.mjs read HEX       -> {"states":{clientId: state…},"json":{clientId: text…}}
//     (applies the update to a fresh Awareness and prints what it holds)
//   node awareness_peer.mjs write ID JSON  -> {"update":hex} (client ID publishing the state JSON)
import * as Y from 'yjs'
import * as awarenessProtocol from 'y-protocols/awareness'
import { hex, unhex } from './yjs_ops.mjs'

const [mode, first, second] = process.argv.slice(2)
const doc = new Y.Doc()
doc.clientID = 999999
const awareness = new awarenessProtocol.Awareness(doc)
awareness.setLocalState(null)
if (mode === 'read') {
  awarenessProtocol.applyAwarenessUpdate(awareness, unhex(first), 'remote')
  const states = {}
  const json = {}
  awareness.getStates().forEach((state, client) => { states[client] = state; json[client] = JSON.stringify(state) })
  process.stdout.write(JSON.stringify({ states, json }) + '\n')
} else if (mode === 'write') {
  const other = new Y.Doc()
  other.clientID = Number(first)
  const publisher = new awarenessProtocol.Awareness(other)
  publisher.setLocalState(JSON.parse(second))
  process.stdout.write(JSON.stringify({ update: hex(awarenessProtocol.encodeAwarenessUpdate(publisher, [other.clientID])) }) + '\n')
  publisher.destroy()
}
awareness.destroy()
