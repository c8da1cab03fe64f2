// A collaboration server for the pool's tests: @hocuspocus/server on 127.0.0.1 with a
// port chosen by the system, and a JavaScript client (yjs and y-protocols over ws, in the
// same framing) beside it. Prints {"port": N}, then answers one JSON request per line on
// stdin with one JSON line, until stdin closes.
//   {"cmd":"seen"}                         every frame the server received, in order:
//                                          [{"document","type","step"?,"token"?}]
//   {"cmd":"auths"}                        the tokens onAuthenticate saw: [{"document","token"}]
//   {"cmd":"sockets"}                      how many client sockets the server holds
//   {"cmd":"close_all"}                    the server closes every client socket
//   {"cmd":"server_text","document"}       the server's copy of the document's text "t"
//   {"cmd":"server_insert","document","text"}   appends text on the server's copy
//   {"cmd":"client_open","document"}       the JS client authenticates and syncs the document
//   {"cmd":"client_insert","document","text"}   the JS client appends text
//   {"cmd":"client_text","document"}       the JS client's copy of the text
//   {"cmd":"client_presence","document"}   the presence states the JS client has received
//   {"cmd":"client_xml","document"}        the JS client's fragment "prosemirror" as text
//   {"cmd":"client_block_insert","document","block","offset","text"}   inserts text into the
//                                          first text of the fragment's block number `block`
//   {"cmd":"client_element","document","index","name"}   inserts an empty element into the fragment
//   {"cmd":"server_hold","document","text","blocks"}   keeps the document loaded on the
//                                          server with text "t" and paragraphs in the
//                                          fragment "prosemirror"
//   {"cmd":"same_as_server","document","update"}   whether the update (an array of bytes), applied by
//                                          yjs to a new document, gives the server's copy:
//                                          {"same","text"}
// The token "refused-token" is refused.
import { Server } from '@hocuspocus/server';
import WebSocket from 'ws';
import { hocuspocusFrame as frame, serveRequests } from './peer_support.mjs';
import * as Y from 'yjs';
import * as encoding from 'lib0/encoding';
import * as decoding from 'lib0/decoding';
import * as syncProtocol from 'y-protocols/sync';
import * as awarenessProtocol from 'y-protocols/awareness';

const auths = [];
// Direct connections that keep documents loaded on the server.
const held = [];
const seen = [];

const server = new Server({
  port: 0,
  address: '127.0.0.1',
  quiet: true,
  stopOnSignals: false,
  async onAuthenticate({ documentName, token }) {
    auths.push({ document: documentName, token });
    if (token === 'refused-token') throw new Error('refused');
  },
});

function describeFrame(data) {
  const decoder = decoding.createDecoder(new Uint8Array(data));
  const entry = { document: decoding.readVarString(decoder), type: decoding.readVarUint(decoder) };
  if (entry.type === 0) entry.step = decoding.readVarUint(decoder);
  if (entry.type === 2 && decoding.readVarUint(decoder) === 0) entry.token = decoding.readVarString(decoder);
  return entry;
}

await server.listen();
// Frames are recorded as they arrive from the socket. The server replays frames that
// came before a document's authentication by emitting them again; those arrive here as
// Uint8Array rather than Buffer and are not recorded twice.
server.webSocketServer.on('connection', (socket) => {
  socket.on('message', (data) => {
    if (!Buffer.isBuffer(data)) return;
    try { seen.push(describeFrame(data)); } catch (e) { seen.push({ error: String(e) }); }
  });
});

// The JavaScript client: one socket, one Y.Doc and awareness per document.
const clients = new Map();

function openClient(document) {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(`ws://127.0.0.1:${server.address.port}`);
    const doc = new Y.Doc();
    const awareness = new awarenessProtocol.Awareness(doc);
    const client = { socket, doc, awareness, synced: false, ready: false };
    clients.set(document, client);
    socket.binaryType = 'arraybuffer';
    socket.on('error', reject);
    // As the JavaScript provider does: authenticate, and sync once the server says so.
    socket.on('open', () => {
      socket.send(frame(document, 2, (e) => { encoding.writeVarUint(e, 0); encoding.writeVarString(e, 'js-token'); }));
    });
    socket.on('message', (data) => {
      const decoder = decoding.createDecoder(new Uint8Array(data));
      if (decoding.readVarString(decoder) !== document) return;
      const type = decoding.readVarUint(decoder);
      if (type === 0) {
        const reply = encoding.createEncoder();
        const step = syncProtocol.readSyncMessage(decoder, reply, doc, 'server');
        if (encoding.length(reply) > 0) socket.send(frame(document, 0, (e) => encoding.writeUint8Array(e, encoding.toUint8Array(reply))));
        if (step === 1) client.synced = true;
      } else if (type === 1) {
        awarenessProtocol.applyAwarenessUpdate(awareness, decoding.readVarUint8Array(decoder), 'server');
      } else if (type === 8 && client.synced && !client.ready) {
        // The server acknowledges the client's answer to its step 1: from here on the
        // client's edits are applied there.
        client.ready = true;
        resolve();
      } else if (type === 2 && decoding.readVarUint(decoder) === 2) {
        socket.send(frame(document, 0, (e) => syncProtocol.writeSyncStep1(e, doc)));
      }
    });
    doc.on('update', (update, origin) => {
      if (origin !== 'server') socket.send(frame(document, 0, (e) => syncProtocol.writeUpdate(e, update)));
    });
  });
}

async function handle(request) {
  switch (request.cmd) {
    case 'seen': return { seen };
    case 'auths': return { auths };
    case 'sockets': return { sockets: server.webSocketServer.clients.size };
    case 'close_all':
      server.webSocketServer.clients.forEach((socket) => socket.close(1000, 'closing'));
      return { ok: true };
    case 'server_text': {
      const document = server.hocuspocus.documents.get(request.document);
      return { text: document ? document.getText('t').toString() : null };
    }
    case 'server_insert': {
      const connection = await server.hocuspocus.openDirectConnection(request.document, {});
      await connection.transact((doc) => doc.getText('t').insert(doc.getText('t').length, request.text));
      await connection.disconnect();
      return { ok: true };
    }
    case 'server_hold': {
      const connection = await server.hocuspocus.openDirectConnection(request.document, {});
      held.push(connection);
      await connection.transact((doc) => {
        doc.getText('t').insert(0, request.text);
        const fragment = doc.getXmlFragment('prosemirror');
        for (const block of request.blocks ?? []) {
          const paragraph = new Y.XmlElement('paragraph');
          const text = new Y.XmlText();
          text.insert(0, block, { bold: true });
          paragraph.insert(0, [text]);
          fragment.push([paragraph]);
        }
      });
      return { ok: true };
    }
    case 'same_as_server': {
      const doc = new Y.Doc();
      Y.applyUpdate(doc, new Uint8Array(request.update));
      const served = server.hocuspocus.documents.get(request.document);
      const same = served !== undefined &&
        Buffer.from(Y.encodeStateVector(doc)).equals(Buffer.from(Y.encodeStateVector(served))) &&
        Buffer.from(Y.encodeStateAsUpdate(doc)).equals(Buffer.from(Y.encodeStateAsUpdate(served))) &&
        doc.getXmlFragment('prosemirror').toString() === served.getXmlFragment('prosemirror').toString();
      return { same, text: doc.getText('t').toString() };
    }
    case 'client_open': await openClient(request.document); return { ok: true };
    case 'client_insert': {
      const { doc } = clients.get(request.document);
      doc.getText('t').insert(doc.getText('t').length, request.text);
      return { ok: true };
    }
    case 'client_text': return { text: clients.get(request.document).doc.getText('t').toString() };
    case 'client_presence': {
      const states = [];
      clients.get(request.document).awareness.getStates().forEach((state, clientId) => {
        if (clientId !== clients.get(request.document).doc.clientID) states.push(state);
      });
      return { states };
    }
    case 'client_xml': return { xml: clients.get(request.document).doc.getXmlFragment('prosemirror').toString() };
    case 'client_block_insert': {
      const block = clients.get(request.document).doc.getXmlFragment('prosemirror').get(request.block);
      if (block.length === 0) block.insert(0, [new Y.XmlText()]);
      block.get(0).insert(request.offset, request.text);
      return { ok: true };
    }
    case 'client_element': {
      const fragment = clients.get(request.document).doc.getXmlFragment('prosemirror');
      fragment.insert(request.index, [new Y.XmlElement(request.name)]);
      return { ok: true };
    }
    default: throw new Error(`unknown command ${request.cmd}`);
  }
}

process.stdout.write(JSON.stringify({ port: server.address.port }) + '\n');
serveRequests(handle, async () => {
  clients.forEach(({ socket }) => socket.terminate());
  for (const connection of held) await connection.disconnect();
  await server.destroy();
});
