// The collaboration server for using the application and for the tests that need a
// real one: @hocuspocus/server on 127.0.0.1, documents kept in a SQLite file.
//
//   node collab_server.mjs [--port N] [--devserver URL] [--database FILE] [--exit-with-stdin]
//
// --port       1234 by default; 0 takes a free port. Once listening it prints one line,
//              {"port": N}, on standard output.
// --devserver  where the devserver runs (http://127.0.0.1:8080 by default). Each client's
//              opening of a document is put to its POST /internal/document-access with the
//              client's own token: the document opens read-write, read-only (the server
//              then takes no change from that client) or is refused with the permission-
//              denied answer, which is also the answer when the devserver does not answer.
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
const accessUrl = new URL('/internal/document-access', options.devserver);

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

// What the devserver says the token's user may do with the document: {access} with
// "read-write" or "read-only", or {refused} with the devserver's reason.
async function documentAccess(token, documentName) {
  let response;
  try {
    response = await fetch(accessUrl, {
      method: 'POST',
      headers: { authorization: `Bearer ${token}`, 'content-type': 'application/json' },
      body: JSON.stringify({ document_id: documentName }),
      signal: AbortSignal.timeout(10_000),
    });
  } catch (error) {
    return { refused: `devserver unreachable: ${error.cause?.code ?? error.name}` };
  }
  const body = await response.json().catch(() => ({}));
  if (!response.ok) return { refused: typeof body.message === 'string' ? body.message : `HTTP ${response.status}` };
  if (body.access === 'read-write' || body.access === 'read-only') return { access: body.access };
  return { refused: `unexpected answer ${JSON.stringify(body)}` };
}

const server = new Server({
  port,
  address: '127.0.0.1',
  quiet: true,
  stopOnSignals: false,
  async onAuthenticate({ token, documentName, connectionConfig }) {
    const answer = await documentAccess(token ?? '', documentName);
    if (answer.refused !== undefined) {
      // The token itself is never logged. The client gets the permission-denied answer
      // without the reason.
      process.stderr.write(`collab_server: refused ${JSON.stringify(documentName)}: ${answer.refused}\n`);
      throw new Error(answer.refused);
    }
    if (answer.access === 'read-only') connectionConfig.readOnly = true;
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
