// A plain yjs client that opens one document at a time on the collaboration server, each on
// a fresh socket, to see what the server lets its token's user do there. One JSON request
// per stdin line, one JSON line answered:
//   {"cmd":"open","url","token","document","write"?}
//     sends Auth with the token. Refused: {"answer":"refused","reason"} (the reason the
//     server's permission-denied answer carries). Opened: syncs the whole document, then,
//     when `write` is given, inserts that text at the start of the "t" text and sends the
//     update; answers {"answer": the scope the server granted ("read-write" or
//     "read-only"), "text": the "t" text as the server had it, "saved": whether the server
//     said it applied the update (null without `write`)}.
// Every wait ends after 10 s with {"error"}. Ends when stdin closes.
import WebSocket from 'ws';
import { hocuspocusFrame as frame, serveRequests } from './peer_support.mjs';
import * as Y from 'yjs';
import * as encoding from 'lib0/encoding';
import * as decoding from 'lib0/decoding';
import * as syncProtocol from 'y-protocols/sync';

const kSync = 0;
const kAuth = 2;
const kSyncStatus = 8;
const kPermissionDenied = 1;
const kAuthenticated = 2;
const kWaitMs = 10_000;

async function open({ url, token, document: name, write }) {
  const doc = new Y.Doc();
  const socket = new WebSocket(url);
  socket.binaryType = 'arraybuffer';
  // The next event of each kind, as a promise that the socket's messages settle.
  let onAuth, onSynced, onStatus;
  const auth = new Promise((resolve) => { onAuth = resolve; });
  const synced = new Promise((resolve) => { onSynced = resolve; });
  let status = null;
  const send = (type, body) => socket.send(frame(name, type, body));
  socket.on('message', (data) => {
    const decoder = decoding.createDecoder(new Uint8Array(data));
    if (decoding.readVarString(decoder) !== name) return;
    const type = decoding.readVarUint(decoder);
    if (type === kAuth) {
      const kind = decoding.readVarUint(decoder);
      const word = decoding.readVarString(decoder);
      onAuth(kind === kAuthenticated ? { scope: word } : kind === kPermissionDenied ? { refused: word } : { other: kind });
    } else if (type === kSync) {
      // The server's own SyncStep1 is left unanswered: a fresh probe has nothing to give,
      // and its answer would earn a sync status of its own.
      const step = syncProtocol.readSyncMessage(decoder, encoding.createEncoder(), doc, 'server');
      if (step === syncProtocol.messageYjsSyncStep2) onSynced();
    } else if (type === kSyncStatus) {
      onStatus?.(decoding.readVarUint(decoder) === 1);
    }
  });
  const within = (promise, what) => Promise.race([
    promise,
    new Promise((_, reject) => setTimeout(() => reject(new Error(`no ${what} within ${kWaitMs} ms`)), kWaitMs)),
  ]);
  try {
    await within(new Promise((resolve, reject) => { socket.on('open', resolve); socket.on('error', reject); }), 'connection');
    send(kAuth, (e) => { encoding.writeVarUint(e, 0); encoding.writeVarString(e, token); });
    const answer = await within(auth, 'auth answer');
    if (answer.refused !== undefined) return { answer: 'refused', reason: answer.refused };
    if (answer.scope === undefined) return { error: `auth answer of kind ${answer.other}` };
    send(kSync, (e) => syncProtocol.writeSyncStep1(e, doc));
    await within(synced, 'SyncStep2');
    const text = doc.getText('t').toString();
    if (write !== undefined) {
      const saved = new Promise((resolve) => { onStatus = resolve; });
      doc.once('update', (update) => send(kSync, (e) => syncProtocol.writeUpdate(e, update)));
      doc.getText('t').insert(0, write);
      status = await within(saved, 'sync status');
    }
    return { answer: answer.scope, text, saved: status };
  } finally {
    socket.terminate();
  }
}

serveRequests(async (request) => {
  if (request.cmd === 'open') return open(request);
  return { error: `unknown cmd ${request.cmd}` };
});
