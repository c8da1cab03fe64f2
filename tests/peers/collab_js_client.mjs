// A JavaScript collaboration client as the editor's web peers run one: yjs documents
// synchronised with y-protocols over one ws socket to a Hocuspocus server, every frame
// written with lib0 (the document name, the message type, then the message). It
// authenticates each document, syncs once the server says so, sends its own changes as
// updates, and after a lost connection connects again and syncs every document anew.
// One JSON request per stdin line, one JSON line answered:
//   {"cmd":"open","url","token","documents":[...]}   connects; answers once every
//                                                      document has synced
//   {"cmd":"edit","document","seed","count"}         count random text and XML edits
//   {"cmd":"page","document","blocks":[node...]}    replaces the "prosemirror" fragment's
//        content by the blocks, in one transaction; a node is {"name","attrs"?,"children"?}
//        (an XML element) or {"text","marks"?} (a run of the element's XML text, marks as
//        the formatting attributes, e.g. {"bold":{}})
//   {"cmd":"insert","document","block","at","text"}  inserts text at `at` into the first XML
//        text of the fragment's block number `block`
//   {"cmd":"word","document","seed","word"}          inserts the word at a word boundary (the
//        start, a space or the end) of the first XML text of a block after the first, block
//        and boundary picked by the seed; answers {"ok"} false when no block holds a text
//   {"cmd":"cut"}                                    drops the socket without a close
//   {"cmd":"state","document"}   {"update","state_vector" (hex), "text", "xml", "synced", "tags" (the "tags"
//        array), "presences" (the other clients' awareness states)}
//   {"cmd":"presence","document","state"}   publishes `state` as this client's awareness state (the
//        editor reads a presence record: "name", "color", "cursor", "selection", "updated_at")
//   {"cmd":"type","document","text"}   appends text; answers {"at"}, the time just before
//                                      (the latency benchmark's keystroke)
//   {"cmd":"expect","document","piece"}   from now on, notes when the text first holds
//                                         piece
//   {"cmd":"arrival","document"}   answers {"at"}, that time, once it has come
//   {"cmd":"fetch","url","token","documents","batch"}   on a socket of its own, fetches
//        each document's whole state (Auth, then SyncStep1 with the empty state vector,
//        until the SyncStep2), `batch` documents at a time; answers {"ms","bytes"}
// Times are milliseconds of the system's monotonic clock (CLOCK_MONOTONIC), the one
// C++'s steady_clock reads, so that they compare across processes.
// Ends when stdin closes.
import WebSocket from 'ws';
import { hocuspocusFrame as frame, serveRequests } from './peer_support.mjs';
import * as Y from 'yjs';
import * as encoding from 'lib0/encoding';
import * as decoding from 'lib0/decoding';
import * as syncProtocol from 'y-protocols/sync';
import * as awarenessProtocol from 'y-protocols/awareness';

const kSync = 0;
const kAwareness = 1;
const kAuth = 2;
const kSyncStatus = 8;
const kReconnectMs = 20;

const documents = new Map();  // name -> { doc, synced }
let url = null;
let token = null;
let socket = null;
let closing = false;
const waiters = [];


function send(bytes) {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(bytes);
}

const monotonicMs = () => Number(process.hrtime.bigint()) / 1e6;

function settle() {
  for (const entry of documents.values()) {
    if (entry.expected && entry.expected.at === null && entry.doc.getText('t').toString().includes(entry.expected.piece)) {
      entry.expected.at = monotonicMs();
    }
  }
  for (let i = waiters.length - 1; i >= 0; --i) {
    if (waiters[i].ready()) waiters.splice(i, 1)[0].resolve();
  }
}

function connect() {
  const current = new WebSocket(url);
  socket = current;
  current.binaryType = 'arraybuffer';
  current.on('open', () => {
    for (const name of documents.keys()) {
      send(frame(name, kAuth, (e) => { encoding.writeVarUint(e, 0); encoding.writeVarString(e, token); }));
    }
  });
  current.on('message', (data) => {
    const decoder = decoding.createDecoder(new Uint8Array(data));
    const name = decoding.readVarString(decoder);
    const entry = documents.get(name);
    if (!entry) return;
    const type = decoding.readVarUint(decoder);
    if (type === kSync) {
      const reply = encoding.createEncoder();
      const step = syncProtocol.readSyncMessage(decoder, reply, entry.doc, 'server');
      if (encoding.length(reply) > 0) send(frame(name, kSync, (e) => encoding.writeUint8Array(e, encoding.toUint8Array(reply))));
      if (step === syncProtocol.messageYjsSyncStep2) entry.synced = true;
    } else if (type === kAuth && decoding.readVarUint(decoder) === 2) {
      // Authenticated: ask for the server's state; its SyncStep1 is answered above.
      send(frame(name, kSync, (e) => syncProtocol.writeSyncStep1(e, entry.doc)));
    } else if (type === kAwareness) {
      awarenessProtocol.applyAwarenessUpdate(entry.awareness, decoding.readVarUint8Array(decoder), 'server');
    } else if (type === kSyncStatus) {
      entry.acknowledged = true;
    }
    settle();
  });
  current.on('error', () => {});
  current.on('close', () => {
    for (const entry of documents.values()) entry.synced = false;
    if (!closing && socket === current) setTimeout(connect, kReconnectMs);
  });
}

function until(ready) {
  return new Promise((resolve) => {
    if (ready()) resolve();
    else waiters.push({ ready, resolve });
  });
}

// A small generator of its own, so that a seed gives the same edits on every run.
function random(seed) {
  let state = seed >>> 0 || 1;
  return (n) => {
    state ^= state << 13; state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5; state >>>= 0;
    return state % n;
  };
}

const kWords = ['a', 'bc', 'déf', '中文', 'ghij', ' ', 'k\n'];

function edit(doc, seed, count) {
  const next = random(seed);
  for (let i = 0; i < count; ++i) {
    doc.transact(() => {
      const text = doc.getText('t');
      const fragment = doc.getXmlFragment('prosemirror');
      switch (next(6)) {
        case 0: text.insert(next(text.length + 1), kWords[next(kWords.length)]); break;
        case 1: if (text.length > 0) { const at = next(text.length); text.delete(at, Math.min(1 + next(3), text.length - at)); } break;
        case 2: if (text.length > 0) { const at = next(text.length); text.format(at, Math.min(1 + next(4), text.length - at), { bold: next(2) === 0 ? true : null }); } break;
        case 3: {
          const paragraph = new Y.XmlElement(next(2) === 0 ? 'paragraph' : 'heading');
          const inner = new Y.XmlText();
          inner.insert(0, kWords[next(kWords.length)]);
          paragraph.insert(0, [inner]);
          fragment.insert(next(fragment.length + 1), [paragraph]);
          break;
        }
        case 4: {
          if (fragment.length === 0) break;
          const element = fragment.get(next(fragment.length));
          const inner = element.get(0);
          if (inner instanceof Y.XmlText) inner.insert(next(inner.length + 1), kWords[next(kWords.length)], next(2) === 0 ? { italic: true } : {});
          else element.setAttribute('level', String(1 + next(3)));
          break;
        }
        case 5: if (fragment.length > 0) fragment.delete(next(fragment.length), 1); break;
      }
    });
  }
}

// An XML element from its JSON form: attributes, then child elements, consecutive text
// runs joined into one XML text.
function element(node) {
  const made = new Y.XmlElement(node.name);
  for (const [key, value] of Object.entries(node.attrs ?? {})) made.setAttribute(key, value);
  const children = [];
  let text = null;
  let length = 0;  // a text not yet in a document cannot tell its length
  for (const child of node.children ?? []) {
    if (child.name === undefined) {
      if (text === null) { text = new Y.XmlText(); children.push(text); length = 0; }
      text.insert(length, child.text, child.marks ?? {});
      length += child.text.length;
    } else {
      text = null;
      children.push(element(child));
    }
  }
  made.insert(0, children);
  return made;
}

function writePage(doc, blocks) {
  doc.transact(() => {
    const fragment = doc.getXmlFragment('prosemirror');
    fragment.delete(0, fragment.length);
    fragment.insert(0, blocks.map(element));
  });
}

const hex = (bytes) => Buffer.from(bytes).toString('hex');

// The whole state of each document as a prefetch gets it.
async function fetchDocuments({ url: address, token: secret, documents: names, batch }) {
  const started = performance.now();
  const fetcher = new WebSocket(address);
  fetcher.binaryType = 'arraybuffer';
  await new Promise((resolve, reject) => { fetcher.on('open', resolve); fetcher.on('error', reject); });
  const pending = new Map();
  let bytes = 0;
  fetcher.on('message', (data) => {
    const decoder = decoding.createDecoder(new Uint8Array(data));
    const name = decoding.readVarString(decoder);
    if (decoding.readVarUint(decoder) !== kSync || decoding.readVarUint(decoder) !== syncProtocol.messageYjsSyncStep2) return;
    const state = decoding.readVarUint8Array(decoder);
    const done = pending.get(name);
    if (!done) return;
    pending.delete(name);
    bytes += state.length;
    done();
  });
  for (let first = 0; first < names.length; first += batch) {
    await Promise.all(names.slice(first, first + batch).map((name) => new Promise((resolve) => {
      pending.set(name, resolve);
      fetcher.send(frame(name, kAuth, (e) => { encoding.writeVarUint(e, 0); encoding.writeVarString(e, secret); }));
      fetcher.send(frame(name, kSync, (e) => {
        encoding.writeVarUint(e, syncProtocol.messageYjsSyncStep1);
        encoding.writeVarUint8Array(e, new Uint8Array([0]));
      }));
    })));
  }
  fetcher.terminate();
  return { ms: performance.now() - started, bytes };
}

async function handle(request) {
  switch (request.cmd) {
    case 'open': {
      ({ url, token } = request);
      for (const name of request.documents) {
        const doc = new Y.Doc();
        const awareness = new awarenessProtocol.Awareness(doc);
        awareness.setLocalState(null);
        const entry = { doc, awareness, synced: false, acknowledged: false, received: 0 };
        documents.set(name, entry);
        doc.on('update', (update, origin) => {
          if (origin === 'server') entry.received += 1;
          if (origin !== 'server') send(frame(name, kSync, (e) => syncProtocol.writeUpdate(e, update)));
        });
      }
      connect();
      await until(() => [...documents.values()].every((entry) => entry.synced));
      return { ok: true };
    }
    case 'edit': edit(documents.get(request.document).doc, request.seed, request.count); return { ok: true };
    case 'page': writePage(documents.get(request.document).doc, request.blocks); return { ok: true };
    case 'insert': {
      const { doc } = documents.get(request.document);
      const block = doc.getXmlFragment('prosemirror').get(request.block);
      const text = block.toArray().find((child) => child instanceof Y.XmlText);
      text.insert(request.at, request.text);
      return { ok: true };
    }
    case 'word': {
      const { doc } = documents.get(request.document);
      const next = random(request.seed);
      const texts = doc.getXmlFragment('prosemirror').toArray().slice(1)
        .map((block) => (block instanceof Y.XmlElement ? block.toArray().find((child) => child instanceof Y.XmlText) : null))
        .filter((text) => text);
      if (texts.length === 0) return { ok: false };
      const text = texts[next(texts.length)];
      const plain = text.toDelta().map((chunk) => (typeof chunk.insert === 'string' ? chunk.insert : ' ')).join('');
      const boundaries = [];
      for (let at = 0; at <= plain.length; ++at) if (at === plain.length || plain[at] === ' ') boundaries.push(at);
      const pick = next(boundaries.length + 1);
      if (pick === boundaries.length) text.insert(0, `${request.word} `);
      else text.insert(boundaries[pick], ` ${request.word}`);
      return { ok: true };
    }
    case 'cut': socket?.terminate(); return { ok: true };
    case 'state': {
      const { doc, synced, received } = documents.get(request.document);
      return {
        received,
        update: hex(Y.encodeStateAsUpdate(doc)),
        state_vector: hex(Y.encodeStateVector(doc)),
        text: doc.getText('t').toString(),
        xml: doc.getXmlFragment('prosemirror').toString(),
        synced,
        tags: doc.getArray('tags').toJSON(),
        presences: [...documents.get(request.document).awareness.getStates()]
          .filter(([client]) => client !== doc.clientID).map(([, state]) => state),
      };
    }
    case 'presence': {
      const { doc, awareness } = documents.get(request.document);
      awareness.setLocalState(request.state);
      send(frame(request.document, kAwareness, (e) => encoding.writeVarUint8Array(
        e, awarenessProtocol.encodeAwarenessUpdate(awareness, [doc.clientID]))));
      return { ok: true };
    }
    case 'type': {
      const text = documents.get(request.document).doc.getText('t');
      const at = monotonicMs();
      text.insert(text.length, request.text);
      return { at };
    }
    case 'expect': documents.get(request.document).expected = { piece: request.piece, at: null }; return { ok: true };
    case 'arrival': {
      const entry = documents.get(request.document);
      await until(() => entry.expected.at !== null);
      return { at: entry.expected.at };
    }
    case 'fetch': return fetchDocuments(request);
    default: throw new Error(`unknown command ${request.cmd}`);
  }
}

serveRequests(handle, async () => {
  closing = true;
  for (const entry of documents.values()) entry.awareness.destroy();
  socket?.terminate();
});
