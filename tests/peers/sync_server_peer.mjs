// A scripted sync server: `ws` for the socket and protobufjs over the .proto transcription
// for the messages, so nothing of our own codec is used. Each connection plays the next
// list of steps of the current script; connections past the list play `then` (by
// default: stay open and silent).
//
//   node sync_server_peer.mjs path/to/sync_schema.proto
//
// Prints {"port":P,"refused_port":R} (R: a port nothing listens on), then reads one JSON
// command per line on stdin and answers each with one JSON line carrying the same "id".
//   {"cmd":"script","connections":[[step…],…],"then":[step…]} -> {"ok":true}  (log cleared)
//   {"cmd":"wait","connections":n,"messages":m,"timeout_ms":t}
//        -> {"ok":bool}: at least n connections, the last of them with m client messages
//   {"cmd":"log"} -> {"connections":[{"url","closed","messages":[{"at_ms","kind","message"|"text"}]}]}
// Steps, run in order on their connection:
//   {"expect":true}                 waits for the client's next message
//   {"send":{…ServerMessage…}}      one binary message ("text":true sends the same bytes as text)
//   {"send_hex":"…"}                raw bytes as one binary message
//   {"send_text":"…"}               one text message
//   {"broadcasts":n,"org_id":o}     n OpBroadcasts of RenameDoc "doc-{i mod 100}", cursors 1…n
//   {"wait_ms":n}
//   {"close":true} | {"terminate":true}   a closing handshake, or a dropped socket
// Messages are protobufjs objects: field names as in the .proto, 64-bit integers as
// decimal strings, the oneof's case under its field name. It exits when stdin closes.
import net from 'node:net';
import { performance } from 'node:perf_hooks';
import protobuf from 'protobufjs';
import { WebSocketServer } from 'ws';
import { serveRequests } from './peer_support.mjs';

const host = '127.0.0.1';
const root = new protobuf.Root();
root.loadSync(process.argv[2], { keepCase: true });
const ClientMessage = root.lookupType('caldenmoor.sync.ClientMessage');
const ServerMessage = root.lookupType('caldenmoor.sync.ServerMessage');

let script = { connections: [], then: [] };
let connections = [];
let watchers = [];

function encode(message) {
  return ServerMessage.encode(ServerMessage.fromObject(message)).finish();
}

function wake() {
  for (const watcher of watchers.splice(0)) watcher();
}

function changed() {
  return new Promise((resolve) => watchers.push(resolve));
}

// The client's next message on `c` that no step has consumed yet (null once closed).
async function nextMessage(c) {
  while (c.consumed >= c.messages.length) {
    if (c.closed) return null;
    await changed();
  }
  c.consumed += 1;
  return c.messages[c.consumed - 1];
}

function broadcasts(count, orgId) {
  const out = [];
  for (let i = 1; i <= count; i += 1) {
    out.push(encode({
      op_broadcast: {
        op: {
          schema_version: 1,
          op_id: `remote-${i}`,
          client_id: 'peer-client',
          user_id: 'peer-user',
          timestamp_hlc: String(1000 + i),
          op: { rename_doc: { id: `doc-${i % 100}`, title: `Title ${i}` } },
        },
        cursor: String(i),
        org_id: orgId ?? '',
      },
    }));
  }
  return out;
}

async function play(c, ws, steps) {
  for (const step of steps) {
    if (c.closed) return;
    if (step.expect) await nextMessage(c);
    else if (step.send) ws.send(encode(step.send), { binary: !step.text });
    else if (step.send_hex !== undefined) ws.send(Buffer.from(step.send_hex, 'hex'), { binary: true });
    else if (step.send_text !== undefined) ws.send(step.send_text, { binary: false });
    else if (step.broadcasts) for (const bytes of broadcasts(step.broadcasts, step.org_id)) ws.send(bytes, { binary: true });
    else if (step.wait_ms) await new Promise((resolve) => setTimeout(resolve, step.wait_ms));
    else if (step.close) ws.close(1000, 'bye');
    else if (step.terminate) ws.terminate();
  }
}

const server = new WebSocketServer({ host, port: 0 });
server.on('connection', (ws, request) => {
  const c = { url: request.url, closed: false, messages: [], consumed: 0 };
  const index = connections.length;
  connections.push(c);
  ws.on('message', (data, isBinary) => {
    const at_ms = performance.now();
    if (isBinary) {
      const message = ClientMessage.toObject(ClientMessage.decode(data), { longs: String, oneofs: true, defaults: false });
      c.messages.push({ at_ms, kind: 'binary', message });
    } else {
      c.messages.push({ at_ms, kind: 'text', text: data.toString() });
    }
    wake();
  });
  ws.on('close', () => {
    c.closed = true;
    wake();
  });
  ws.on('error', () => {});
  wake();
  const steps = index < script.connections.length ? script.connections[index] : script.then;
  play(c, ws, steps).catch(() => {});
});
await new Promise((resolve) => server.on('listening', resolve));

// A port that was just free and is closed again: connecting to it is refused.
const refused = net.createServer();
await new Promise((resolve) => refused.listen(0, host, resolve));
const refusedPort = refused.address().port;
await new Promise((resolve) => refused.close(resolve));

async function handle(command) {
  const { id } = command;
  switch (command.cmd) {
    case 'script':
      script = { connections: command.connections ?? [], then: command.then ?? [] };
      connections = [];
      return { id, ok: true };
    case 'wait': {
      const deadline = performance.now() + (command.timeout_ms ?? 5000);
      const done = () => {
        if (connections.length < (command.connections ?? 0)) return false;
        const last = connections[connections.length - 1];
        return (command.messages ?? 0) === 0 || (last && last.messages.length >= command.messages);
      };
      while (!done()) {
        const left = deadline - performance.now();
        if (left <= 0) return { id, ok: false };
        await Promise.race([changed(), new Promise((resolve) => setTimeout(resolve, left))]);
      }
      return { id, ok: true };
    }
    case 'log':
      return { id, connections: connections.map((c) => ({ url: c.url, closed: c.closed, messages: c.messages })) };
    default:
      return { id, error: `unknown command ${command.cmd}` };
  }
}

process.stdout.write(`${JSON.stringify({ port: server.address().port, refused_port: refusedPort })}\n`);
serveRequests(handle);
