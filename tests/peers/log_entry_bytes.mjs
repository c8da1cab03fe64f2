// Encodes operation-log entries with protobufjs over the .proto transcription, one hex
// line per entry, so that tests can store bytes our own codec did not write.
//
//   node log_entry_bytes.mjs path/to/sync_schema.proto entries.json
//
// entries.json: [{"op_id": "o1", "kind": "create_doc", "fields": {"id": "d1"}}, ...];
// every entry gets schema_version 1, client_id "peer", user_id "u-peer" and a stamp
// counting from 100.
import fs from 'node:fs';
import protobuf from 'protobufjs';

const root = new protobuf.Root();
root.loadSync(process.argv[2], { keepCase: true });
const LogEntry = root.lookupType('LogEntry');
const entries = JSON.parse(fs.readFileSync(process.argv[3], 'utf8'));
let stamp = 100;
for (const entry of entries) {
  const message = LogEntry.fromObject({
    schema_version: 1,
    op_id: entry.op_id,
    client_id: 'peer',
    op: { [entry.kind]: entry.fields },
    timestamp_hlc: String(stamp++),
    undo_group_id: entry.undo_group_id ?? '',
    user_id: 'u-peer',
  });
  process.stdout.write(Buffer.from(LogEntry.encode(message).finish()).toString('hex') + '\n');
}
