// The server's side of the Yjs sync protocol (y-protocols/sync) over one document, driven
// over stdin/stdout with one JSON request per line; messages are hex, without the
// collaboration frame around them:
//   {"cmd":"new","client":N}                 -> {}
//   {"cmd":"op", ...edit}                    -> {"messages":[hex…]} (an Update message per update emitted; yjs_ops.mjs edits)
//   {"cmd":"step1"}                          -> {"message":hex}    (SyncStep1: this document's state vector)
//   {"cmd":"step2","sv":hex}                 -> {"message":hex}    (SyncStep2: what a peer with sv lacks)
//   {"cmd":"update","update":hex}            -> {"message":hex}    (an Update message carrying the bytes as they are)
//   {"cmd":"receive","message":hex}          -> {"reply":hex|null} (read as the server reads a client's message)
//   {"cmd":"state"}                          -> {"update":hex,"sv":hex,"xml":text,"tags":[…]}
import * as Y from 'yjs'
import * as encoding from 'lib0/encoding'
import * as decoding from 'lib0/decoding'
import * as syncProtocol from 'y-protocols/sync'
import { serveRequests } from './peer_support.mjs'
import { hex, unhex, runOp } from './yjs_ops.mjs'

let doc = null
let emitted = []

const message = (write) => {
  const encoder = encoding.createEncoder()
  write(encoder)
  return hex(encoding.toUint8Array(encoder))
}

serveRequests((request) => {
  switch (request.cmd) {
    case 'new':
      doc = new Y.Doc()
      doc.clientID = request.client
      doc.on('update', (update, origin) => { if (origin !== 'client') emitted.push(update) })
      return {}
    case 'op':
      emitted = []
      runOp(doc, request)
      return { messages: emitted.map((update) => message((e) => syncProtocol.writeUpdate(e, update))) }
    case 'step1':
      return { message: message((e) => syncProtocol.writeSyncStep1(e, doc)) }
    case 'step2':
      return { message: message((e) => syncProtocol.writeSyncStep2(e, doc, unhex(request.sv))) }
    case 'update':
      return { message: message((e) => syncProtocol.writeUpdate(e, unhex(request.update))) }
    case 'receive': {
      const reply = encoding.createEncoder()
      syncProtocol.readSyncMessage(decoding.createDecoder(unhex(request.message)), reply, doc, 'client')
      return { reply: encoding.length(reply) > 0 ? hex(encoding.toUint8Array(reply)) : null }
    }
    case 'state':
      return {
        update: hex(Y.encodeStateAsUpdate(doc)),
        sv: hex(Y.encodeStateVector(doc)),
        xml: doc.getXmlFragment('prosemirror').toString(),
        tags: doc.getArray('tags').toJSON()
      }
    default:
      throw new Error('unknown command ' + request.cmd)
  }
})
