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

const ROUNDS = 15;
const BATCH_CPU_NS = 20e6;

function cpuNanoseconds() {
  const { user, system } = process.cpuUsage();
  return (user + system) * 1000;
}

let sink = 0;

function batchNsPerOp(operation, iterations) {
  const start = cpuNanoseconds();
  for (let i = 0; i < iterations; i++) sink += operation() === undefined ? 0 : 1;
  return (cpuNanoseconds() - start) / iterations;
}

function calibrate(operation) {
  let iterations = 1;
  for (;;) {
    const start = cpuNanoseconds();
    batchNsPerOp(operation, iterations);
    const elapsed = cpuNanoseconds() - start;
    if (elapsed >= BATCH_CPU_NS / 4) return Math.max(1, Math.round((iterations * BATCH_CPU_NS) / elapsed));
    iterations *= 2;
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function measure(row, operation, peerName, peer) {
  const rowIterations = calibrate(operation);
  const peerIterations = calibrate(peer);
  const rowTimes = [];
  const peerTimes = [];
  for (let round = 0; round < ROUNDS; round++) {
    rowTimes.push(batchNsPerOp(operation, rowIterations));
    peerTimes.push(batchNsPerOp(peer, peerIterations));
  }
  console.log([row, median(rowTimes).toFixed(1), peerName, median(peerTimes).toFixed(1), '-'].join('\t'));
}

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
if (sink === 0.5) console.log(sink);
