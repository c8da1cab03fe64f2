// Hocuspocus frames written and read by the JavaScript peers (lib0, y-protocols and
// @hocuspocus/common), for the collaboration pool's frame codec tests.
//   node hocuspocus_frames.mjs write
//     prints a JSON list of cases, each {name, content, token} (hex) with the frames
//     the peers write for it: step1 (y-protocols' sync step 1 of an empty Y.Doc),
//     update (a sync update), awareness and auth
//   node hocuspocus_frames.mjs read FILE
//     reads a JSON list of hex frames and prints, for each, what lib0 reads from it:
//     {name, type, step, content} or {name, type, presence} or {name, type, auth_kind, token}
//   node hocuspocus_frames.mjs apply FILE
//     reads a JSON list of hex sync frames of one document and applies them to a Y.Doc
//     with y-protocols, printing {"text": the doc's "t" text}
import fs from 'node:fs';
import * as encoding from 'lib0/encoding';
import * as decoding from 'lib0/decoding';
import * as syncProtocol from 'y-protocols/sync';
import * as awarenessProtocol from 'y-protocols/awareness';
import { writeAuthentication } from '@hocuspocus/common';
import * as Y from 'yjs';

const hex = (bytes) => Buffer.from(bytes).toString('hex');
const unhex = (text) => new Uint8Array(Buffer.from(text, 'hex'));

// A seeded generator, so that a failing case can be run again.
let seed = 0x2545f491;
const random = () => {
  seed ^= seed << 13; seed >>>= 0;
  seed ^= seed >>> 17;
  seed ^= seed << 5; seed >>>= 0;
  return seed / 4294967296;
};
const randomBytes = (length) => Uint8Array.from({ length }, () => Math.floor(random() * 256));
const letters = (length) => 'x'.repeat(length).replace(/x/g, () => String.fromCharCode(97 + Math.floor(random() * 26)));

const frame = (name, type, write) => {
  const encoder = encoding.createEncoder();
  if (typeof name === 'string') encoding.writeVarString(encoder, name);
  else encoding.writeVarUint8Array(encoder, name);
  encoding.writeVarUint(encoder, type);
  write(encoder);
  return hex(encoding.toUint8Array(encoder));
};

function makeCase(name, content, token) {
  const nameBytes = typeof name === 'string' ? new TextEncoder().encode(name) : name;
  return {
    name: hex(nameBytes),
    content: hex(content),
    token: hex(new TextEncoder().encode(token)),
    step1: frame(name, 0, (e) => syncProtocol.writeSyncStep1(e, new Y.Doc())),
    update: frame(name, 0, (e) => syncProtocol.writeUpdate(e, content)),
    awareness: frame(name, 1, (e) => encoding.writeVarUint8Array(e, content)),
    auth: frame(name, 2, (e) => writeAuthentication(e, token)),
  };
}

function write() {
  const cases = [];
  for (const size of [0, 127, 128, 200]) {
    cases.push(makeCase(letters(size), randomBytes(size), letters(size)));
    cases.push(makeCase('d1', randomBytes(size), 'tok'));
  }
  cases.push(makeCase('doc-ünïcødé-文書-😀', randomBytes(5), 'tøken'));
  // A name that is not UTF-8 at all travels as its bytes.
  cases.push(makeCase(Uint8Array.from([0xff, 0xfe, 0x80, 0x61]), randomBytes(3), ''));
  // A real Yjs update and a real presence update.
  const doc = new Y.Doc();
  doc.getText('t').insert(0, 'hello from yjs');
  cases.push(makeCase('real', Y.encodeStateAsUpdate(doc), 'secret'));
  const awareness = new awarenessProtocol.Awareness(doc);
  awareness.setLocalState({ user: { name: 'Ada', color: '#ff0000' } });
  cases.push(makeCase('presence', awarenessProtocol.encodeAwarenessUpdate(awareness, [doc.clientID]), 't'));
  awareness.destroy();
  for (let i = 0; i < 40; i += 1) {
    const nameSize = Math.floor(random() * 300);
    const contentSize = Math.floor(random() * 3000);
    cases.push(makeCase(letters(nameSize), randomBytes(contentSize), letters(Math.floor(random() * 200))));
  }
  process.stdout.write(JSON.stringify(cases));
}

function read(file) {
  const frames = JSON.parse(fs.readFileSync(file, 'utf8'));
  const out = frames.map((text) => {
    const decoder = decoding.createDecoder(unhex(text));
    const name = hex(decoding.readVarUint8Array(decoder));
    const type = decoding.readVarUint(decoder);
    let result;
    if (type === 0) {
      const step = decoding.readVarUint(decoder);
      result = { name, type, step, content: hex(decoding.readVarUint8Array(decoder)) };
    } else if (type === 1) {
      result = { name, type, presence: hex(decoding.readVarUint8Array(decoder)) };
    } else if (type === 2) {
      const authKind = decoding.readVarUint(decoder);
      result = { name, type, auth_kind: authKind, token: hex(decoding.readVarUint8Array(decoder)) };
    } else {
      result = { name, type };
    }
    result.rest = decoding.hasContent(decoder) ? hex(decoding.readTailAsUint8Array(decoder)) : '';
    return result;
  });
  process.stdout.write(JSON.stringify(out));
}

function apply(file) {
  const doc = new Y.Doc();
  for (const text of JSON.parse(fs.readFileSync(file, 'utf8'))) {
    const decoder = decoding.createDecoder(unhex(text));
    decoding.readVarString(decoder);
    if (decoding.readVarUint(decoder) !== 0) throw new Error('not a sync frame');
    syncProtocol.readSyncMessage(decoder, encoding.createEncoder(), doc, 'peer');
  }
  process.stdout.write(JSON.stringify({ text: doc.getText('t').toString() }));
}

const [mode, file] = process.argv.slice(2);
if (mode === 'write') write();
else if (mode === 'read') read(file);
else if (mode === 'apply') apply(file);
else throw new Error(`unknown mode ${mode}`);
