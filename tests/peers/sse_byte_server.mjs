// An HTTP server on 127.0.0.1 that answers every request with a scripted status and body, the body cut at every
// byte: each byte goes out as its own chunk of a chunked body, in its own write, so a multi-byte character arrives
// split. It also reads bodies with eventsource-parser, the independent reading the tests compare with.
//
// First prints {"port": N}; then answers one JSON line per stdin line:
//   {"answer": {"status": 200, "body_hex": "…"}}   the answer to every following request
//   {"log": true}                                  the requests so far: method, url, authorization (or null)
//   {"parse_hex": "…"}                             the data of every event eventsource-parser finds in those bytes
//                                                  fed one byte at a time (through a streaming UTF-8 decoder)
import http from 'node:http';
import { createParser } from 'eventsource-parser';
import { serveRequests } from './peer_support.mjs';

let answer = { status: 200, body: Buffer.alloc(0) };
const requests = [];

const nextTurn = () => new Promise((resolve) => setImmediate(resolve));

const server = http.createServer(async (request, response) => {
  requests.push({
    method: request.method,
    url: request.url,
    authorization: request.headers.authorization ?? null,
  });
  request.resume();
  const { status, body } = answer;
  response.socket.setNoDelay(true);
  response.writeHead(status, { 'content-type': status === 200 ? 'text/event-stream' : 'text/plain' });
  response.flushHeaders();
  for (let i = 0; i < body.length; i += 1) {
    if (response.destroyed) return;
    response.write(body.subarray(i, i + 1));
    await nextTurn();
  }
  response.end();
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
  serveRequests(async (message) => {
    if (message.answer) {
      answer = { status: message.answer.status, body: Buffer.from(message.answer.body_hex ?? '', 'hex') };
      return { ok: true };
    }
    if (message.log) return { requests };
    if (message.parse_hex !== undefined) {
      const bytes = Buffer.from(message.parse_hex, 'hex');
      const data = [];
      const parser = createParser({ onEvent: (event) => data.push(event.data) });
      const decoder = new TextDecoder('utf-8');
      for (let i = 0; i < bytes.length; i += 1) parser.feed(decoder.decode(bytes.subarray(i, i + 1), { stream: true }));
      const rest = decoder.decode();
      if (rest) parser.feed(rest);
      return { data };
    }
    throw new Error('unknown request');
  }, async () => server.close());
});
