// A release bucket on 127.0.0.1 for the self-update tests: an s3rver store in a folder of its own.
//
//   node s3_bucket.mjs <folder> <bucket>
//
// Prints {"port": N} once it listens, then answers one JSON request per line:
//   {"put": key, "file": path}   stores the file's bytes under key; answers {"ok": true}
//   {"remove": key}              deletes the object; answers {"ok": true}
// It stops when its standard input closes.
import fs from 'node:fs';
import { createRequire } from 'node:module';
import { serveRequests } from './peer_support.mjs';

const require = createRequire(import.meta.url);
const S3rver = require('s3rver');

const [folder, bucket] = process.argv.slice(2);
const server = new S3rver({
  address: '127.0.0.1',
  port: 0,
  silent: true,
  directory: folder,
  configureBuckets: [{ name: bucket }],
});
const { port } = await server.run();
const base = `http://127.0.0.1:${port}/${bucket}/`;
process.stdout.write(JSON.stringify({ port }) + '\n');

serveRequests(
  async (request) => {
    let response;
    if (request.put !== undefined) {
      response = await fetch(base + encodeURIComponent(request.put), { method: 'PUT', body: fs.readFileSync(request.file) });
    } else if (request.remove !== undefined) {
      response = await fetch(base + encodeURIComponent(request.remove), { method: 'DELETE' });
    } else {
      throw new Error('unknown request');
    }
    if (!response.ok) throw new Error(`HTTP ${response.status}: ${await response.text()}`);
    return { ok: true };
  },
  () => server.close(),
);
