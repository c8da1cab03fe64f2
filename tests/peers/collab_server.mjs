// The collaboration server for using the application and for the tests that need a
// real one: @hocuspocus/server on 127.0.0.1, documents kept in a SQLite file.
//
//   node collab_server.mjs [--port N] [--devserver URL] [--database FILE] [--exit-with-stdin]
//
// --port       1234 by default; 0 takes a free port. Once listening it prints one line,
//              {"port": N}, on standard output.
// --devserver  where the devserver runs (http://127.0.0.1:8080 by default). Each
//              document's token is checked by its POST /internal/verify-token; a token
//              it refuses, or a devserver that does not answer, refuses the document.
// --database   the SQLite file of the documents (collab.sqlite3 by default); each
//              document is stored as its whole Yjs state, written a moment after the
//              last change and when the server stops, with a counter of the writes
//              (`changed`) by which the devserver finds what changed.
// --exit-with-stdin   also stop when standard input closes (tests run it so).
// Stops on SIGINT or SIGTERM after storing every loaded document.
import { parseArgs } from 'node:util';
import { Server } from '@hocuspocus/server';
import { Database } from '@hocuspocus/extension-database';
import BetterSqlite3 from 'better-sqlite3';
import * as Y from 'yjs';

const { values: options } = parseArgs({
  options: {
    port: { type: 'string', default: '1234' },
    devserver: { type: 'string', default: 'http://127.0.0.1:8080' },
    database: { type: 'string', default: 'collab.sqlite3' },
    'exit-with-stdin': { type: 'boolean', default: false },
  },
});
const port = Number(options.port);
if (!Number.isInteger(port) || port < 0 || port > 65535) {
  process.stderr.write('collab_server: --port takes a number from 0 to 65535\n');
  process.exit(2);
}
const verifyUrl = new URL('/internal/verify-token', options.devserver);

const db = new BetterSqlite3(options.database);
db.pragma('journal_mode = WAL');
db.exec('CREATE TABLE IF NOT EXISTS documents (name TEXT PRIMARY KEY NOT NULL, state BLOB NOT NULL) WITHOUT ROWID');
// Every write raises `changed` past all others, so that a reader (the devserver's search index) finds the
// documents written since it last looked. A file made before the column existed gets it here.
if (!db.prepare("SELECT 1 FROM pragma_table_info('documents') WHERE name = 'changed'").get()) {
  db.exec('ALTER TABLE documents ADD COLUMN changed INTEGER NOT NULL DEFAULT 0');
}
db.exec('CREATE INDEX IF NOT EXISTS documents_changed ON documents (changed)');
const readState = db.prepare('SELECT state FROM documents WHERE name = ?');
const writeState = db.prepare(
  'INSERT INTO documents (name, state, changed) VALUES (?, ?, (SELECT coalesce(max(changed), 0) + 1 FROM documents)) ' +
  'ON CONFLICT (name) DO UPDATE SET state = excluded.state, changed = excluded.changed');

// The reason the devserver gave for a refused token, or null when it accepts it.
async function refusal(token) {
  let response;
  try {
    response = await fetch(verifyUrl, {
      method: 'POST',
      headers: { authorization: `Bearer ${token}` },
      signal: AbortSignal.timeout(10_000),
    });
  } catch (error) {
    return `devserver unreachable: ${error.cause?.code ?? error.name}`;
  }
  if (response.ok) return null;
  const body = await response.json().catch(() => ({}));
  return typeof body.message === 'string' ? body.message : `HTTP ${response.status}`;
}

const server = new Server({
  port,
  address: '127.0.0.1',
  quiet: true,
  stopOnSignals: false,
  async onAuthenticate({ token, documentName }) {
    const reason = await refusal(token ?? '');
    if (reason !== null) {
      // The token itself is never logged.
      process.stderr.write(`collab_server: refused ${JSON.stringify(documentName)}: ${reason}\n`);
      throw new Error(reason);
    }
  },
  extensions: [
    new Database({
      fetch: async ({ documentName }) => readState.get(documentName)?.state ?? null,
      store: async ({ documentName, state }) => { writeState.run(documentName, state); },
    }),
  ],
});

await server.listen();
process.stdout.write(JSON.stringify({ port: server.address.port }) + '\n');

let stopping = false;
async function stop() {
  if (stopping) return;
  stopping = true;
  // destroy() resolves only once every document has unloaded, and a document whose last
  // connection is still half open may never unload: store them all first, then give the
  // orderly close a bounded time.
  for (const [name, document] of server.hocuspocus.documents) {
    writeState.run(name, Buffer.from(Y.encodeStateAsUpdate(document)));
  }
  await Promise.race([server.destroy(), new Promise((resolve) => setTimeout(resolve, 2000))]);
  db.close();
  process.exit(0);
}
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
if (options['exit-with-stdin']) {
  process.stdin.on('end', stop);
  process.stdin.resume();
}
