// WebSocket peers for the transport tests, all on 127.0.0.1 with ports chosen by the
// system. Prints one JSON line with the ports, then serves until stdin closes.
//   echo:   echoes text and binary messages with their kind; text "cmd:..." controls it
//           ("cmd:open /path" counts the open connections made to that path, "cmd:pings /path"
//           the pings received on them)
//   silent: answers no pings and sends nothing (a dead peer)
//   raw:    accepts TCP and never answers the upgrade
//   tls:    the echo peer behind TLS, when a certificate and key are given
// Usage: node ws_transport_peer.mjs [cert.pem key.pem]
import fs from 'node:fs';
import https from 'node:https';
import net from 'node:net';
import { WebSocketServer } from 'ws';

const host = '127.0.0.1';
const maxPayload = 256 * 1024 * 1024;

// Open connections by request path, so that a test can ask whether its connection is
// still open from the server's side ("cmd:open /path" answers "open=N").
const openByPath = new Map();
const pingsByPath = new Map();

function serveEcho(ws, req) {
  const path = req?.url ?? '/';
  openByPath.set(path, (openByPath.get(path) ?? 0) + 1);
  ws.on('close', () => openByPath.set(path, openByPath.get(path) - 1));
  let pings = 0;
  ws.on('ping', () => {
    pings += 1;
    pingsByPath.set(path, (pingsByPath.get(path) ?? 0) + 1);
  });
  ws.on('pong', () => ws.send('pong received'));
  ws.on('message', (data, isBinary) => {
    if (!isBinary) {
      const text = data.toString();
      if (text.startsWith('cmd:')) {
        const [name, arg] = text.slice(4).split(' ');
        if (name === 'close') ws.close(1000, 'bye');
        else if (name === 'ping') ws.ping();
        else if (name === 'pings') ws.send(`pings=${arg ? pingsByPath.get(arg) ?? 0 : pings}`);
        else if (name === 'open') ws.send(`open=${openByPath.get(arg) ?? 0}`);
        else if (name === 'big') ws.send(Buffer.alloc(Number(arg), 7), { binary: true });
        else if (name === 'burst') for (let i = 0; i < Number(arg); i += 1) ws.send(`m${i}`);
        else if (name === 'stall_for') {
          ws._socket.pause();
          setTimeout(() => ws._socket.resume(), Number(arg));
        }
        return;
      }
    }
    ws.send(data, { binary: isBinary });
  });
}

function listen(server) {
  return new Promise((resolve) => server.listen(0, host, () => resolve(server.address().port)));
}

const echoServer = new WebSocketServer({ host, port: 0, maxPayload });
echoServer.on('connection', serveEcho);
const silentServer = new WebSocketServer({ host, port: 0, autoPong: false });
silentServer.on('connection', () => {});
const rawServer = net.createServer((socket) => { socket.on('error', () => {}); });

const ports = {};
await Promise.all([
  new Promise((resolve) => echoServer.on('listening', resolve)),
  new Promise((resolve) => silentServer.on('listening', resolve)),
]);
ports.echo = echoServer.address().port;
ports.silent = silentServer.address().port;
ports.raw = await listen(rawServer);

const [certPath, keyPath] = process.argv.slice(2);
if (certPath && keyPath) {
  const tlsServer = https.createServer({ cert: fs.readFileSync(certPath), key: fs.readFileSync(keyPath) });
  const tlsEcho = new WebSocketServer({ server: tlsServer, maxPayload });
  tlsEcho.on('connection', serveEcho);
  ports.tls = await listen(tlsServer);
}

process.stdout.write(`${JSON.stringify(ports)}\n`);
process.stdin.resume();
process.stdin.on('end', () => process.exit(0));
process.stdin.on('close', () => process.exit(0));
