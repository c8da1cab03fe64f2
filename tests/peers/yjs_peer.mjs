// A Yjs document driven over stdin/stdout, one JSON request per line:
//   {"cmd":"new","client":N,"gc":true}      -> {}
//   {"cmd":"op", ...edit, "origin"?:text}     -> {"updates":[hex…]} (updates emitted)
//   {"cmd":"observe"}                         -> {} (later answers carry "events": what deep observers of the roots saw)
//   {"cmd":"undoManager","scope":[name…],"captureTimeout":ms,"trackedOrigins":[text…]} -> {}
//   {"cmd":"undo"} / {"cmd":"redo"}           -> {"updates":[hex…],"done":bool,"undo":n,"redo":n}
//   {"cmd":"apply","update":hex}              -> {"updates":[hex…]} (emitted in reply)
//   {"cmd":"state"}                           -> {"update":hex,"sv":hex,"json":text}
//   {"cmd":"body"}                            -> {"xml":text,"texts":[text…],"tags":[text…]} (the "tags" array)
//   {"cmd":"tree","root":name}                -> {"tree":[node…],"xml":text} (yjs_ops.mjs renderXml; toString)
//   {"cmd":"forms","root":name}               -> {"json":hex,"string":hex} (UTF-8 bytes of JSON.stringify(toJSON()) and of toString())
//   {"cmd":"merge","updates":[hex…]}          -> {"update":hex}
//   {"cmd":"diff","update":hex,"sv":hex}      -> {"update":hex}
//   {"cmd":"batch","requests":[request…]}     -> {"answers":[answer…]} (each request in turn, one line)
//   {"cmd":"check","updates":[hex…],"svs":[hex…]} -> {"failures":[text…]} (each update decoded and
//                                                applied to a fresh document, each state vector decoded)
import * as Y from 'yjs'
import readline from 'node:readline'
import { hex, unhex, runOp, contentJson, renderXml } from './yjs_ops.mjs'

let doc = null
let undoManager = null
let observed = []
let emitted = []
const handle = (request) => {
  let response = {}
  try {
    switch (request.cmd) {
      case 'new':
        doc = new Y.Doc({ gc: request.gc !== false })
        doc.clientID = request.client
        doc.on('update', (update, origin) => { if (origin !== 'remote') emitted.push(hex(update)) })
        break
      case 'op':
        emitted = []
        if (request.origin !== undefined) doc.transact(() => runOp(doc, request), request.origin)
        else runOp(doc, request)
        response = { updates: emitted }
        break
      case 'observe': {
        // Deep observers on the roots; every later answer carries the events.
        const render = (v) => (v instanceof Y.AbstractType ? { shared: v.toJSON() } : v === undefined ? null : v)
        const renderDelta = (delta) => delta.map((op) => {
          const out = {}
          if (op.insert !== undefined) out.insert = Array.isArray(op.insert) ? op.insert.map(render) : render(op.insert)
          if (op.retain !== undefined) out.retain = op.retain
          if (op.delete !== undefined) out.delete = op.delete
          if (op.attributes !== undefined) out.attributes = op.attributes
          return out
        })
        const roots = [doc.getText('text'), doc.getArray('array'), doc.getMap('map'), doc.getXmlFragment('xml')]
        roots.forEach((root, n) => root.observeDeep((events) => {
          for (const event of events) {
            const keys = {}
            event.keys.forEach((change, key) => { keys[key] = { action: change.action, oldValue: render(change.oldValue) } })
            const delta = event instanceof Y.YTextEvent ? event.delta : event.changes.delta
            observed.push({ root: n, path: event.path, delta: renderDelta(delta), keys })
          }
        }))
        break
      }
      case 'undoManager': {
        const scope = request.scope.map((name) => (name === 'text' ? doc.getText(name) : doc.getXmlFragment(name)))
        undoManager = new Y.UndoManager(scope, { captureTimeout: request.captureTimeout, trackedOrigins: new Set(request.trackedOrigins) })
        break
      }
      case 'undo':
      case 'redo': {
        emitted = []
        const item = request.cmd === 'undo' ? undoManager.undo() : undoManager.redo()
        response = { updates: emitted, done: item !== null, undo: undoManager.undoStack.length, redo: undoManager.redoStack.length }
        break
      }
      case 'apply':
        // Applying may make the document tidy up its formatting: the updates
        // it emits for that go back to the others.
        emitted = []
        Y.applyUpdate(doc, unhex(request.update), 'remote')
        response = { updates: emitted }
        break
      case 'state':
        response = { update: hex(Y.encodeStateAsUpdate(doc)), sv: hex(Y.encodeStateVector(doc)), json: contentJson(doc) }
        break
      case 'body': {
        // The body fragment "prosemirror": its string form and, per top-level
        // element other than the title, its plain text (see yjs_bodies.mjs).
        const fragment = doc.getXmlFragment('prosemirror')
        const walk = (el, acc) => {
          for (const child of el.toArray()) {
            if (child instanceof Y.XmlElement) acc = walk(child, acc)
            else if (child instanceof Y.XmlText) { const s = child.toString(); if (s.length > 0) acc += s + ' ' }
          }
          return acc
        }
        const texts = fragment.toArray().filter((c) => c instanceof Y.XmlElement && c.nodeName !== 'title').map((c) => walk(c, ''))
        response = { xml: fragment.toString(), texts, tags: doc.getArray('tags').toJSON() }
        break
      }
      case 'tree': {
        const fragment = doc.getXmlFragment(request.root)
        response = { tree: fragment.toArray().map(renderXml), xml: fragment.toString() }
        break
      }
      case 'forms': {
        // As bytes: the JSON may escape lone surrogates, which JSON readers refuse.
        const fragment = doc.getXmlFragment(request.root)
        response = { json: hex(Buffer.from(JSON.stringify(fragment.toJSON()))), string: hex(Buffer.from(fragment.toString())) }
        break
      }
      case 'merge':
        response = { update: hex(Y.mergeUpdates(request.updates.map(unhex))) }
        break
      case 'diff':
        response = { update: hex(Y.diffUpdate(unhex(request.update), unhex(request.sv))) }
        break
      case 'check': {
        const failures = []
        request.updates.forEach((update, i) => {
          try {
            Y.decodeUpdate(unhex(update))
            Y.applyUpdate(new Y.Doc(), unhex(update))
          } catch (e) { failures.push(`update ${i}: ${e}`) }
        })
        request.svs.forEach((sv, i) => {
          try { Y.decodeStateVector(unhex(sv)) } catch (e) { failures.push(`state vector ${i}: ${e}`) }
        })
        response = { failures }
        break
      }
      default: throw new Error('unknown command ' + request.cmd)
    }
  } catch (e) {
    response = { error: String(e && e.stack || e) }
  }
  if (observed.length > 0 && !response.error) {
    response.events = observed
    observed = []
  }
  if (doc !== null && !response.error) {
    response.lengths = { text: doc.getText('text').length, array: doc.getArray('array').length }
  }
  return response
}

const rl = readline.createInterface({ input: process.stdin })
rl.on('line', (line) => {
  const request = JSON.parse(line)
  const response = request.cmd === 'batch' ? { answers: request.requests.map(handle) } : handle(request)
  process.stdout.write(JSON.stringify(response) + '\n')
})
