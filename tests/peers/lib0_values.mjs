// Encodes a fixed list of values with lib0 (the encoder every Yjs peer uses)
// and prints {"var_uint":[hex…],"var_int":[hex…],"any":[hex…],"string":[hex…]}.
import * as encoding from 'lib0/encoding'

const encode = (write) => {
  const encoder = encoding.createEncoder()
  write(encoder)
  return Buffer.from(encoding.toUint8Array(encoder)).toString('hex')
}

export const unsigned = [0, 1, 127, 128, 255, 300, 16383, 16384, 2 ** 31 - 1, 2 ** 32, 2 ** 53 - 1]
export const signed = [0, 1, -1, 63, -63, 64, -64, 8191, -8192, 2 ** 31, -(2 ** 31), 2 ** 53 - 1, -(2 ** 53 - 1)]
export const strings = ['', 'a', 'héllo', '中文', '😀 emoji']
export const anys = [
  undefined, null, true, false, 0, -0, 1, -1, 2 ** 31 - 1, 2 ** 31, -(2 ** 31), 1.5, 0.1, -2.25, 1e300, NaN, Infinity,
  'text', '', [1, 'two', [3]], { a: 1, b: { c: null } }, new Uint8Array([0, 1, 255]), BigInt('-9007199254740993')
]

process.stdout.write(JSON.stringify({
  var_uint: unsigned.map((n) => encode((e) => encoding.writeVarUint(e, n))),
  var_int: signed.map((n) => encode((e) => encoding.writeVarInt(e, n))),
  string: strings.map((s) => encode((e) => encoding.writeVarString(e, s))),
  any: anys.map((v) => encode((e) => encoding.writeAny(e, v)))
}))
