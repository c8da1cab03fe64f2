// A chat-proxy client made of fetch and eventsource-parser, also used for the devserver's
// other HTTP routes. One JSON request per stdin line: {"url", "method"? (default POST; a
// GET sends no body), "token"?, "body" (a value, sent as JSON) or "raw" (a text, sent as is)}.
// Answers one line: {"status", "content_type", "text" (a body that is not an event
// stream), "payloads" (trimmed data payloads of the events), "first_ms" (to the first
// event), "total_ms"}.
import { createParser } from 'eventsource-parser';
import { createInterface } from 'node:readline';

const lines = createInterface({ input: process.stdin, crlfDelay: Infinity });
for await (const line of lines) {
  if (!line.trim()) continue;
  const request = JSON.parse(line);
  const headers = { 'content-type': 'application/json' };
  if (request.token !== undefined) headers.authorization = `Bearer ${request.token}`;
  const started = performance.now();
  const out = { status: 0, content_type: '', text: null, payloads: [], first_ms: null, total_ms: 0 };
  try {
    const method = request.method ?? 'POST';
    const response = await fetch(request.url, {
      method,
      headers,
      body: method === 'GET' ? undefined : request.raw ?? JSON.stringify(request.body),
    });
    out.status = response.status;
    out.content_type = response.headers.get('content-type') ?? '';
    if (out.content_type.startsWith('text/event-stream')) {
      const parser = createParser({
        onEvent: (event) => {
          if (out.first_ms === null) out.first_ms = performance.now() - started;
          out.payloads.push(event.data.trim());
        },
      });
      const decoder = new TextDecoder('utf-8');
      for await (const chunk of response.body) parser.feed(decoder.decode(chunk, { stream: true }));
      const rest = decoder.decode();
      if (rest) parser.feed(rest);
    } else {
      out.text = await response.text();
    }
  } catch (e) {
    out.error = String(e);
  }
  out.total_ms = performance.now() - started;
  console.log(JSON.stringify(out));
}
