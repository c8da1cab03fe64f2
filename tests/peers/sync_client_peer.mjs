// A remote-controlled pool of sync WebSocket clients: `ws` for the socket and protobufjs
// over the .proto transcription for the messages, so nothing of our own codec is used.
//
//   node sync_client_peer.mjs path/to/sync_schema.proto
//
// Reads one JSON command per line on stdin and answers each with one JSON line on
// stdout carrying the same "id". Messages are protobufjs objects: field names as in the
// .proto, 64-bit integers as decimal strings, the oneof's case under "message".
//   {"cmd":"open","conn":"a","url":"ws://…"}        -> {"ok":true} | {"ok":false,"status":401}
//   {"cmd":"send","conn":"a","message":{…}}         -> {"ok":true}
//   {"cmd":"send_many","items":[{"conn","message"}]} -> {"ok":true}   (all sent back to back)
//   {"cmd":"send_raw","conn":"a","hex":"…"}          -> {"ok":true}   (bytes encoded elsewhere)
//   {"cmd":"recv","conn":"a","timeout_ms":2000}     -> {"message":{…}} | {"timeout":true} | {"closed":true}
//   {"cmd":"recv_n","conn":"a","count":n,"timeout_ms":t} -> {"messages":[…]} (fewer on timeout)
//   {"cmd":"drain","conn":"a","count":n,"timeout_ms":t} -> {"received":k} (k < n on timeout; the
//                                                   messages are taken and not returned)
//   {"cmd":"ping","conn":"a"}                       -> {"ok":true} once the pong arrived
//   {"cmd":"terminate","conn":"a"}                  -> {"ok":true}   (no closing handshake)
// It exits when stdin closes.
import protobuf from 'protobufjs';
import WebSocket from 'ws';
import readline from 'node:readline';

const root = new protobuf.Root();
root.loadSync(process.argv[2], { keepCase: true });
const ClientMessage = root.lookupType('caldenmoor.sync.ClientMessage');
const ServerMessage = root.lookupType('caldenmoor.sync.ServerMessage');

const connections = new Map();

function reply(id, body) {
  process.stdout.write(JSON.stringify({ id, ...body }) + '\n');
}

function connection(name) {
  const found = connections.get(name);
  if (!found) throw new Error(`no connection ${name}`);
  return found;
}

function encode(message) {
  return ClientMessage.encode(ClientMessage.fromObject(message)).finish();
}

function nextMessage(c, timeoutMs) {
  if (c.queue.length > 0) return Promise.resolve({ message: c.queue.shift() });
  if (c.closed) return Promise.resolve({ closed: true });
  return new Promise((resolve) => {
    const waiter = (item) => {
      clearTimeout(timer);
      resolve(item);
    };
    const timer = setTimeout(() => {
      c.waiters.splice(c.waiters.indexOf(waiter), 1);
      resolve({ timeout: true });
    }, timeoutMs);
    c.waiters.push(waiter);
  });
}

function open(id, name, url) {
  const ws = new WebSocket(url);
  const c = { ws, queue: [], waiters: [], closed: false, pongs: [] };
  ws.binaryType = 'nodebuffer';
  let answered = false;
  ws.on('unexpected-response', (request, response) => {
    answered = true;
    reply(id, { ok: false, status: response.statusCode });
    request.destroy();
  });
  ws.on('open', () => {
    answered = true;
    connections.set(name, c);
    reply(id, { ok: true });
  });
  ws.on('message', (data, isBinary) => {
    if (!isBinary) return;
    const decoded = ServerMessage.toObject(ServerMessage.decode(data), { longs: String, oneofs: true });
    const waiter = c.waiters.shift();
    if (waiter) waiter({ message: decoded });
    else c.queue.push(decoded);
  });
  ws.on('pong', () => {
    const waiter = c.pongs.shift();
    if (waiter) waiter();
  });
  ws.on('close', () => {
    c.closed = true;
    for (const waiter of c.waiters.splice(0)) waiter({ closed: true });
  });
  ws.on('error', (error) => {
    if (!answered) {
      answered = true;
      reply(id, { ok: false, error: String(error.message) });
    }
  });
}

async function handle(command) {
  const { id } = command;
  switch (command.cmd) {
    case 'open':
      open(id, command.conn, command.url);
      return;
    case 'send':
      connection(command.conn).ws.send(encode(command.message), { binary: true });
      return reply(id, { ok: true });
    case 'send_raw':
      connection(command.conn).ws.send(Buffer.from(command.hex, 'hex'), { binary: true });
      return reply(id, { ok: true });
    case 'send_many':
      for (const item of command.items) connection(item.conn).ws.send(encode(item.message), { binary: true });
      return reply(id, { ok: true });
    case 'recv':
      return reply(id, await nextMessage(connection(command.conn), command.timeout_ms ?? 5000));
    case 'recv_n': {
      const c = connection(command.conn);
      const messages = [];
      const deadline = Date.now() + (command.timeout_ms ?? 5000);
      while (messages.length < command.count) {
        const item = await nextMessage(c, Math.max(1, deadline - Date.now()));
        if (!item.message) break;
        messages.push(item.message);
      }
      return reply(id, { messages });
    }
    case 'drain': {
      const c = connection(command.conn);
      const deadline = Date.now() + (command.timeout_ms ?? 5000);
      let received = 0;
      while (received < command.count) {
        const item = await nextMessage(c, Math.max(1, deadline - Date.now()));
        if (!item.message) break;
        received += 1;
      }
      return reply(id, { received });
    }
    case 'ping': {
      const c = connection(command.conn);
      await new Promise((resolve) => {
        c.pongs.push(resolve);
        c.ws.ping();
      });
      return reply(id, { ok: true });
    }
    case 'terminate':
      connection(command.conn).ws.terminate();
      connections.delete(command.conn);
      return reply(id, { ok: true });
    default:
      return reply(id, { error: `unknown command ${command.cmd}` });
  }
}

const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (line) => {
  let command;
  try {
    command = JSON.parse(line);
  } catch (error) {
    return reply(null, { error: String(error) });
  }
  handle(command).catch((error) => reply(command.id, { error: String(error.message ?? error) }));
});
lines.on('close', () => {
  for (const c of connections.values()) c.ws.terminate();
  process.exit(0);
});
