// The collaboration frame benchmark on lib0, the encoder every JavaScript peer frames
// with: encodes and decodes sync-update frames carrying 1 KB updates, as
// bench/sync-lib/collab_frame_bench.cpp does, and prints one JSON line with the
// nanoseconds per frame.
// Usage: node hocuspocus_frames_bench.mjs [frames]
import * as encoding from 'lib0/encoding'
import * as decoding from 'lib0/decoding'

const frames = Number(process.argv[2] || 1000000)
const name = '3f0c2a8e-5b7d-4c1e-9a6f-0d2b4e8c1a7f'
const update = Uint8Array.from({ length: 1024 }, (_, i) => (i * 31) & 0xff)

const encode = () => {
  const encoder = encoding.createEncoder()
  encoding.writeVarString(encoder, name)
  encoding.writeVarUint(encoder, 0)
  encoding.writeVarUint(encoder, 2)
  encoding.writeVarUint8Array(encoder, update)
  return encoding.toUint8Array(encoder)
}

const frame = encode()
let sink = 0
const decode = () => {
  const decoder = decoding.createDecoder(frame)
  const documentName = decoding.readVarString(decoder)
  const type = decoding.readVarUint(decoder)
  const step = decoding.readVarUint(decoder)
  const content = decoding.readVarUint8Array(decoder)
  sink += documentName.length + type + step + content.length
}

const time = (f) => {
  for (let i = 0; i < frames / 10; i++) f()  // warm up the JIT
  const start = process.hrtime.bigint()
  for (let i = 0; i < frames; i++) f()
  return Number(process.hrtime.bigint() - start) / frames
}

const encodeNs = time(() => { sink += encode().length })
const decodeNs = time(decode)
process.stdout.write(JSON.stringify({ encode_ns: encodeNs, decode_ns: decodeNs, frame_bytes: frame.length, sink }) + '\n')
