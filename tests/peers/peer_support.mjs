// What the interactive peers share: the request loop on standard input and the
// Hocuspocus frame.
import readline from 'node:readline';
import * as encoding from 'lib0/encoding';

// Answers one JSON request per stdin line with one JSON line, one request at a time and
// in order ({"error"} when `handle` throws); once stdin closes and the last answer is
// out, runs `onClose` and exits.
export function serveRequests(handle, onClose = async () => {}) {
  const lines = readline.createInterface({ input: process.stdin });
  let queue = Promise.resolve();
  lines.on('line', (line) => {
    queue = queue.then(async () => {
      try {
        process.stdout.write(JSON.stringify(await handle(JSON.parse(line))) + '\n');
      } catch (error) {
        process.stdout.write(JSON.stringify({ error: String(error) }) + '\n');
      }
    });
  });
  lines.on('close', async () => {
    await queue;
    await onClose();
    process.exit(0);
  });
}

// A frame of the collaboration socket: the document's name, the message type, then
// what `write` puts in.
export function hocuspocusFrame(document, type, write) {
  const encoder = encoding.createEncoder();
  encoding.writeVarString(encoder, document);
  encoding.writeVarUint(encoder, type);
  write(encoder);
  return encoding.toUint8Array(encoder);
}
