'use strict';
// The package's JavaScript codec against @msgpack/msgpack on equivalent values: a mixed
// message of 1,000 values (short and longer text, int32, int64 as BigInt, double, bool, byte,
// and nested commands, which msgpack gets as arrays). Batches of the row and its peer
// alternate; each figure is the median of the batches' process CPU time.
// Usage: node codec-bench.js msgpack=<folder of @msgpack/msgpack> [package=<folder>]
// Prints one tab-separated line per row:  row  ns_per_op  peer_name  peer_ns_per_op  allocs_per_op
const path = require('path');

const options = Object.fromEntries(process.argv.slice(2).map((argument) => argument.split(/=(.*)/s, 2)));
if (!options.msgpack) throw new Error('missing msgpack=<path>');
const quorvel = require(options.package || path.join(__dirname, '../../nodejs/package'));
const msgpack = require(options.msgpack);

const { measure } = require('./measure');

// Value i of the mixed message, once typed for the wire and once plain for msgpack.
function mixedValue(i) {
  switch (i % 10) {
    case 0: return [quorvel.string(`name-${i}`, 0), `name-${i}`];
    case 1: { const text = `a longer text value, number ${i}, with some words in it`; return [quorvel.string(text), text]; }
    case 2: case 3: return [quorvel.int32(i * 7919 - 4000000), i * 7919 - 4000000];
    case 4: return [quorvel.int64(BigInt(i) * 1234567890123n), BigInt(i) * 1234567890123n];
    case 5: case 6: return [quorvel.double(i / 3), i / 3];
    case 7: return [quorvel.bool(i % 3 === 0), i % 3 === 0];
    case 8: return [quorvel.byte(i & 255), i & 255];
    default: {
      // A nested command of three values.
      const nested = [quorvel.int32(i), quorvel.string('inner'), quorvel.double(0.5)];
      return [quorvel.command(1, 2, nested), [i, 'inner', 0.5]];
    }
  }
}

// 1,000 values in all: each nested command counts with its three values.
const typed = [];
const plain = [];
for (let i = 0, count = 0; count < 1000; i++) {
  const [wire, js] = mixedValue(i);
  typed.push(wire);
  plain.push(js);
  count += i % 10 === 9 ? 4 : 1;
}
const root = quorvel.command(1, 2, typed);
const header = { connectionType: 1, address: '127.0.0.1', port: 7001 };
const message = quorvel.encode(root, header);
const encoder = new msgpack.Encoder({ useBigInt64: true });
const decoder = new msgpack.Decoder({ useBigInt64: true });
const packed = encoder.encode(plain);

measure('nodejs.codec.encode.1k-values', () => quorvel.encode(root, header), 'msgpack.encode', () => encoder.encode(plain));
measure('nodejs.codec.decode.1k-values', () => quorvel.decode(message), 'msgpack.decode', () => decoder.decode(packed));
