// A WebSocket proxy with seeded faults, between sync clients and the sync server on
// loopback. Each client connection gets its own connection to the upstream server at the
// same path and query.
//
//   node fault_proxy.mjs --upstream 127.0.0.1:PORT --seed N [--log FILE]
//
// Prints {"port":P} once it listens on 127.0.0.1. While faults are on, each message is
// judged with a PRNG seeded by --seed, and every decision is logged (one line: the
// connection, the direction, the message's number in it, the decision), so that a failing
// seed can be followed message by message:
//   client to server: dropped singly, sent twice, or held back a few milliseconds (later
//     messages may overtake it);
//   server to client: sent twice in a row, or held back a few milliseconds with everything
//     behind it (the order stays); never dropped alone, since TCP never loses one message
//     of a live connection;
//   either way: the connection cut (both sockets closed without a handshake), which is
//     also how server messages in flight get lost.
// Commands, one JSON object a line on standard input, each answered with one JSON line:
//   {"cmd":"faults","on":true}  -> {"ok":true}     (off by default)
//   {"cmd":"cut"}               -> {"ok":true,"cut":n}  every open connection, now
//   {"cmd":"stats"}             -> {"ok":true,"connections":n,"decisions":{…}}
// It exits when standard input closes.
import { WebSocketServer, WebSocket } from 'ws';
import fs from 'node:fs';
import readline from 'node:readline';

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, word, i, all) => {
    if (word.startsWith('--')) pairs.push([word.slice(2), all[i + 1]]);
    return pairs;
  }, []),
);
const upstream = args.upstream;
let state = Number(args.seed ?? 1) >>> 0;
const logStream = args.log ? fs.createWriteStream(args.log, { flags: 'a' }) : null;

// mulberry32: small, seedable, good enough to pick faults.
function random() {
  state = (state + 0x6d2b79f5) >>> 0;
  let t = state;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}

const rates = { drop: 0.04, duplicate: 0.05, delay: 0.1, cut: 0.01 };
let faultsOn = false;
const decisions = {};
const connections = new Set();
let nextConnection = 0;

function decide(c, direction, index) {
  if (!faultsOn) return 'pass';
  const roll = random();
  let decision = 'pass';
  let bound = rates.cut;
  if (roll < bound) decision = 'cut';
  else if (direction === 'c2s' && roll < (bound += rates.drop)) decision = 'drop';
  else if (roll < (bound += rates.duplicate)) decision = 'duplicate';
  else if (roll < (bound += rates.delay)) decision = 'delay';
  if (decision !== 'pass') {
    decisions[decision] = (decisions[decision] ?? 0) + 1;
    logStream?.write(`conn ${c.id} ${direction} #${index} ${decision}\n`);
  }
  return decision;
}

function delayMs() {
  return 1 + Math.floor(random() * 30);
}

function cut(c) {
  if (c.cut) return;
  c.cut = true;
  connections.delete(c);
  c.client.terminate();
  c.server.terminate();
}

const wss = new WebSocketServer({ host: '127.0.0.1', port: 0 });
wss.on('connection', (client, request) => {
  const server = new WebSocket(`ws://${upstream}${request.url}`);
  const c = { id: nextConnection++, client, server, cut: false, toServer: [], c2s: 0, s2c: 0, chain: Promise.resolve() };
  connections.add(c);
  client.binaryType = 'nodebuffer';
  server.binaryType = 'nodebuffer';

  const sendUp = (data, isBinary) => {
    if (c.cut) return;
    if (server.readyState === WebSocket.OPEN) server.send(data, { binary: isBinary });
    else c.toServer.push([data, isBinary]);
  };
  server.on('open', () => {
    for (const [data, isBinary] of c.toServer.splice(0)) server.send(data, { binary: isBinary });
  });
  client.on('message', (data, isBinary) => {
    const decision = decide(c, 'c2s', c.c2s++);
    if (decision === 'cut') return cut(c);
    if (decision === 'drop') return;
    if (decision === 'delay') {
      setTimeout(() => sendUp(data, isBinary), delayMs());
      return;
    }
    sendUp(data, isBinary);
    if (decision === 'duplicate') sendUp(data, isBinary);
  });
  server.on('message', (data, isBinary) => {
    const decision = decide(c, 's2c', c.s2c++);
    if (decision === 'cut') return cut(c);
    const wait = decision === 'delay' ? delayMs() : 0;
    c.chain = c.chain.then(async () => {
      if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
      if (c.cut || client.readyState !== WebSocket.OPEN) return;
      client.send(data, { binary: isBinary });
      if (decision === 'duplicate') client.send(data, { binary: isBinary });
    });
  });
  // A close or failure on one side ends the other too, without waiting for the queue.
  const end = () => cut(c);
  client.on('close', end);
  server.on('close', end);
  client.on('error', end);
  server.on('error', end);
  server.on('unexpected-response', end);
});

wss.on('listening', () => {
  process.stdout.write(JSON.stringify({ port: wss.address().port }) + '\n');
});

function reply(body) {
  process.stdout.write(JSON.stringify(body) + '\n');
}

const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (line) => {
  let command;
  try {
    command = JSON.parse(line);
  } catch (error) {
    return reply({ error: String(error) });
  }
  switch (command.cmd) {
    case 'faults':
      faultsOn = Boolean(command.on);
      logStream?.write(`faults ${faultsOn ? 'on' : 'off'}\n`);
      return reply({ ok: true });
    case 'cut': {
      const open = [...connections];
      for (const c of open) cut(c);
      logStream?.write(`cut ${open.length} by command\n`);
      return reply({ ok: true, cut: open.length });
    }
    case 'stats':
      return reply({ ok: true, connections: nextConnection, decisions });
    default:
      return reply({ error: `unknown command ${command.cmd}` });
  }
});
lines.on('close', () => {
  for (const c of [...connections]) cut(c);
  wss.close();
  logStream?.end(() => process.exit(0));
  if (!logStream) process.exit(0);
});
