// Feeds byte chunks to eventsource-parser and prints the data payload of every event.
// Input (stdin): one JSON line per case, {"chunks": [hex, ...]}. Output: one JSON line
// per case, the array of payloads, each trimmed. Chunks are decoded as a UTF-8 stream,
// so a character split between chunks stays whole.
import { createParser } from 'eventsource-parser';
import { createInterface } from 'node:readline';

const lines = createInterface({ input: process.stdin, crlfDelay: Infinity });
for await (const line of lines) {
  if (!line.trim()) continue;
  const { chunks } = JSON.parse(line);
  const payloads = [];
  const parser = createParser({ onEvent: (event) => payloads.push(event.data.trim()) });
  const decoder = new TextDecoder('utf-8');
  for (const chunk of chunks) parser.feed(decoder.decode(Buffer.from(chunk, 'hex'), { stream: true }));
  const rest = decoder.decode();
  if (rest) parser.feed(rest);
  console.log(JSON.stringify(payloads));
}
