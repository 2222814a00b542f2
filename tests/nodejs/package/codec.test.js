'use strict';
// The package's codec against the shared wire vectors, both ways, and its own rules: typed
// and plain values, the nesting limit, refusals that never read outside the message.
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { test } = require('../harness');
const { quorvel } = require('./package-under-test');

const { encode, decode, decodeHeader, QuorvelError } = quorvel;
const vectors = JSON.parse(fs.readFileSync(path.join(__dirname, '../../../testdata/wire/vectors.json'), 'utf8'));

const fromHex = (hex) => Uint8Array.from(Buffer.from(hex.replace(/\s+/g, ''), 'hex'));
const toHex = (bytes) => Buffer.from(bytes).toString('hex');

// The bytes a decoded string stands for, and the bit pattern of a float or double.
function stringBytes(value) {
  if (value.raw !== undefined) return toHex(value.raw);
  return Buffer.from(value.value, value.mode === 2 ? 'utf16le' : 'utf8').toString('hex');
}
function bits(value, size) {
  if (value.raw !== undefined) return toHex(Buffer.from(value.raw).reverse());
  const buffer = Buffer.alloc(size);
  if (size === 4) buffer.writeFloatBE(value.value);
  else buffer.writeDoubleBE(value.value);
  return buffer.toString('hex');
}

// Compares a decoded value with a vector's tree node; `where` names the place in messages.
function assertSameNode(actual, node, where) {
  if (node.type === 'command') {
    assert.ok(actual instanceof quorvel.Command, `${where}: a command`);
    assert.strictEqual(actual.runtime, node.runtime, `${where}: runtime`);
    assert.strictEqual(actual.commandType, node.commandType, `${where}: commandType`);
    assert.strictEqual(actual.payload.length, node.payload.length, `${where}: number of values`);
    node.payload.forEach((child, i) => assertSameNode(actual.payload[i], child, `${where}[${i}]`));
    return;
  }
  assert.strictEqual(actual.type, node.type, `${where}: type`);
  switch (node.type) {
    case 'string': {
      assert.strictEqual(actual.mode, node.mode, `${where}: mode`);
      const expected = node.hex !== undefined ? node.hex.replace(/\s+/g, '').toLowerCase()
        : Buffer.from(node.value, 'utf8').toString('hex');
      assert.strictEqual(stringBytes(actual), expected, `${where}: bytes`);
      if (node.hex === undefined || node.mode === 2) assert.strictEqual(actual.value, node.value === undefined ? actual.value : node.value);
      break;
    }
    case 'int64': case 'uint64':
      assert.strictEqual(actual.value, BigInt(node.value), `${where}: value`);
      break;
    case 'float': case 'double':
      assert.strictEqual(bits(actual, node.type === 'float' ? 4 : 8), node.bits.toLowerCase(), `${where}: bits`);
      break;
    default:
      assert.strictEqual(actual.value, node.value, `${where}: value`);
  }
}

// The vector's tree built with the package's constructors.
function build(node) {
  switch (node.type) {
    case 'command': return quorvel.command(node.runtime, node.commandType, node.payload.map(build));
    case 'string':
      return node.hex !== undefined ? quorvel.stringFromBytes(fromHex(node.hex), node.mode) : quorvel.string(node.value, node.mode);
    case 'int64': return quorvel.int64(BigInt(node.value));
    case 'uint64': return quorvel.uint64(BigInt(node.value));
    case 'float': return quorvel.floatFromBits(parseInt(node.bits, 16));
    case 'double': return quorvel.doubleFromBits(BigInt(`0x${node.bits}`));
    default: return quorvel[node.type](node.value);
  }
}

const isIpv4 = (address) => address.split('.').every((octet) => Number(octet) <= 255);

test('every valid vector decodes to its tree, also from inside a larger buffer', () => {
  for (const vector of vectors.valid) {
    const message = fromHex(vector.hex);
    assertSameNode(decode(message), vector.command, vector.name);
    // Garbage on both sides of the message: nothing outside it may be read.
    const padded = new Uint8Array(message.length + 32).fill(0xAB);
    padded.set(message, 16);
    assertSameNode(decode(padded.subarray(16, 16 + message.length)), vector.command, `${vector.name} (inside a larger buffer)`);
  }
});

test('every valid vector encodes from its tree to the bytes the C++ encoder writes', () => {
  for (const vector of vectors.valid) {
    if (!isIpv4(vector.header.address)) continue; // refused below
    const expected = (vector.encodedHex || vector.hex).replace(/\s+/g, '').toLowerCase();
    assert.strictEqual(toHex(encode(build(vector.command), vector.header)), expected, vector.name);
    // Decoding and encoding again with the message's own header (and the C++ writer mark)
    // gives the same bytes.
    const message = fromHex(vector.hex);
    const header = Object.assign(decodeHeader(message), { writerMark: undefined });
    assert.strictEqual(toHex(encode(decode(message), header)), expected, `${vector.name} (decoded)`);
  }
});

test('with the Go writer mark and UTF-8 strings, encoding gives the Go encoder\'s bytes', () => {
  const toUtf8Mode = (value) => {
    if (value instanceof quorvel.Command) return quorvel.command(value.runtime, value.commandType, value.payload.map(toUtf8Mode));
    if (value.type === 'string') return value.raw ? quorvel.stringFromBytes(value.raw, 1) : quorvel.string(value.value, 1);
    return value;
  };
  for (const vector of vectors.valid.filter((v) => v.goHex)) {
    const header = Object.assign({}, vector.header, { writerMark: quorvel.Runtime.Go });
    assert.strictEqual(toHex(encode(toUtf8Mode(decode(fromHex(vector.hex))), header)),
      vector.goHex.replace(/\s+/g, '').toLowerCase(), vector.name);
  }
});

// Each kind of refusal of the C++ decoder, and what the package's decoder says for it.
const REFUSALS = [
  [/shorter than its 11-byte header/, /the message is shorter than its 11-byte header \(\d+ bytes\)/],
  [/^Error in readObject\. Wrong type number$/, /^the value at byte \d+ has the tag \d+, which is no wire type$/],
  [/^Error in CommandDeserializer::read(\w+)\. Wrong argument size\.$/, /^the \w+ at byte \d+ has the size byte \d+, not [148]$/],
  [/^Wrong encoded_value in TypeDeserializer::DeserializeBool$/, /^the bool at byte \d+ has the value byte \d+, not 0 or 1$/],
  [/^StringEncodingMode::UTF32 not implemented$/, /^the string at byte \d+ has mode 3 \(UTF-32\), which no bridge decodes$/],
  [/^DeserializeString argument out of range$/, /^the string at byte \d+ has mode \d+, which is no string mode$/],
  [/readString\. Negative string length\.$/, /^the string at byte \d+ has a negative length \(-\d+\)$/],
  [/readString\. String length points past the end/, /^the string at byte \d+ has a length of \d+ bytes, past the end of the message$/],
  [/readCommand\. Negative element count\.$/, /^the command at byte \d+ has a negative value count \(-\d+\)$/],
  [/readCommand\. Element count points past the end/, /^the command at byte \d+ announces \d+ values, but the message ends after \d+ of them$/],
  [/Commands are nested more than 1000 levels deep/, /^the command at byte \d+ is nested more than 1000 levels deep$/],
  [/Element is cut short by the end of the message\.$/, /^the \w+ at byte \d+ is cut short by the end of the message$/],
];

function assertRefused(message, expected, where) {
  assert.throws(() => decode(message), (error) => {
    assert.ok(error instanceof QuorvelError, `${where}: ${error}`);
    assert.strictEqual(error.code, 'QUORVEL_DECODE', where);
    assert.strictEqual(error.nativeCode, undefined, where);
    assert.match(error.message, expected, where);
    return true;
  });
}

test('every malformed vector is refused for the reason the C++ decoder gives', () => {
  for (const vector of vectors.malformed) {
    const refusal = REFUSALS.find(([cpp]) => cpp.test(vector.error));
    assert.ok(refusal, `${vector.name}: no refusal kind for "${vector.error}"`);
    let expected = refusal[1];
    const reader = /read(\w+)\. Wrong argument size/.exec(vector.error);
    if (reader) expected = new RegExp(`^the ${reader[1].toLowerCase()} at byte `);
    assertRefused(fromHex(vector.hex), expected, vector.name);
  }
});

function nested(depth) {
  const header = [8, 0, 0, 0, 0, 0, 0, 0, 0, 8, 1];
  const levels = [];
  for (let level = 0; level < depth; level++) levels.push(0, level + 1 < depth ? 1 : 0, 0, 0, 0, 8, 6);
  return Uint8Array.from(header.concat(levels));
}

test('commands nest 1000 levels deep and no deeper, in decoding and in encoding', () => {
  const deepest = decode(nested(1000));
  assert.strictEqual(toHex(encode(deepest)), toHex(nested(1000)));
  assertRefused(nested(1001), /^the command at byte 7011 is nested more than 1000 levels deep$/, '1001 deep');
  const tooDeep = quorvel.command(8, 1, [deepest]);
  assert.throws(() => encode(tooDeep), { code: 'QUORVEL_ENCODE', message: 'commands are nested more than 1000 levels deep' });
  const cycle = quorvel.command(8, 1);
  cycle.payload.push(cycle);
  assert.throws(() => encode(cycle), { code: 'QUORVEL_ENCODE', message: 'commands are nested more than 1000 levels deep' });
});

test('every prefix of every valid vector decodes whole or is refused with QUORVEL_DECODE', () => {
  for (const vector of vectors.valid) {
    const message = fromHex(vector.hex);
    for (let length = 0; length < message.length; length++) {
      try {
        decode(message.slice(0, length));
      } catch (error) {
        assert.strictEqual(error.code, 'QUORVEL_DECODE', `${vector.name} cut to ${length} bytes: ${error.stack}`);
      }
    }
  }
});

test('plain JavaScript values take the documented wire types', () => {
  const { Command } = quorvel;
  const cases = [
    ['ab', '01 01 02 00 00 00 61 62'],
    ['é', '01 01 02 00 00 00 c3 a9'],
    [true, '03 01 01'],
    [5, '02 04 05 00 00 00'],
    [-2147483648, '02 04 00 00 00 80'],
    [2147483648, '08 08 00 00 00 00 00 00 e0 41'],
    [1.5, '08 08 00 00 00 00 00 00 f8 3f'],
    [-0, '08 08 00 00 00 00 00 00 00 80'],
    [-1n, '07 08 ff ff ff ff ff ff ff ff'],
    [2n ** 64n - 1n, '09 08 ff ff ff ff ff ff ff ff'],
    [new Command(1, 2, ['f']), '00 01 00 00 00 01 02 01 01 01 00 00 00 66'],
    [{ runtime: 8, commandType: 6, payload: [] }, '00 00 00 00 00 08 06'],
  ];
  for (const [value, hex] of cases) {
    const message = encode(quorvel.command(8, 1, [value]));
    assert.strictEqual(toHex(message.subarray(11)), hex.replace(/ /g, ''), `${typeof value} ${String(value)}`);
  }
});

test('typed values write their own wire types', () => {
  const cases = [
    [quorvel.int32(-1), '02 04 ff ff ff ff'],
    [quorvel.uint32(4294967295), '0a 04 ff ff ff ff'],
    [quorvel.int64(5), '07 08 05 00 00 00 00 00 00 00'],
    [quorvel.uint64(5n), '09 08 05 00 00 00 00 00 00 00'],
    [quorvel.float(1.5), '04 04 00 00 c0 3f'],
    [quorvel.double(1), '08 08 00 00 00 00 00 00 f0 3f'],
    [quorvel.byte(255), '05 01 ff'],
    [quorvel.char(-1), '06 01 ff'],
    [quorvel.bool(false), '03 01 00'],
    [quorvel.string('ab', 'ascii'), '01 00 02 00 00 00 61 62'],
    [quorvel.string('ab', quorvel.StringMode.UTF16), '01 02 04 00 00 00 61 00 62 00'],
    [quorvel.string(''), '01 01 00 00 00 00'],
  ];
  for (const [value, hex] of cases) {
    assert.strictEqual(toHex(encode(quorvel.command(8, 1, [value])).subarray(11)), hex.replace(/ /g, ''), `${value.type} ${value.value}`);
  }
});

test('values without a wire form are refused with QUORVEL_ENCODE', () => {
  const refused = [
    [() => quorvel.int32(2 ** 31), /^int32 takes an integer from -2147483648 to 2147483647, not number 2147483648$/],
    [() => quorvel.int32(1.5), /^int32 takes an integer/],
    [() => quorvel.uint32(-1), /^uint32 takes an integer from 0 to 4294967295/],
    [() => quorvel.int64(2n ** 63n), /^int64 takes a BigInt/],
    [() => quorvel.int64(2 ** 60), /^int64 takes a BigInt/],
    [() => quorvel.uint64(-1n), /^uint64 takes a BigInt/],
    [() => quorvel.byte(256), /^byte takes an integer from 0 to 255/],
    [() => quorvel.char(128), /^char takes an integer from -128 to 127/],
    [() => quorvel.float('1'), /^float takes a number, not the string "1"$/],
    [() => quorvel.bool(1), /^bool takes true or false, not number 1$/],
    [() => quorvel.string(5), /^string takes a string/],
    [() => quorvel.string('a', 3), /^a string's mode is 0 \(ASCII\), 1 \(UTF-8\) or 2 \(UTF-16\), not number 3$/],
    [() => quorvel.command(256, 1), /^runtime takes an integer from 0 to 255/],
    [() => quorvel.command(8, 1, 'x'), /^a command's payload is an array/],
    [() => encode(quorvel.command(8, 1, [null])), /^null has no wire form/],
    [() => encode(quorvel.command(8, 1, [undefined])), /^undefined undefined has no wire form/],
    [() => encode(quorvel.command(8, 1, [new Uint8Array(2)])), /^a value of type object has no wire form/],
    [() => encode(quorvel.command(8, 1, [2n ** 64n])), /fits neither int64 nor uint64$/],
    [() => encode(quorvel.command(8, 1, [{ type: 'int32', value: 1 }])), /has no wire form/],
    [() => encode(quorvel.command(8, 1), { address: '256.1.2.3' }), /^the header's address is an IPv4 address in dotted decimal text/],
    [() => encode(quorvel.command(8, 1), { address: 'localhost' }), /^the header's address/],
    [() => encode(quorvel.command(8, 1), { port: 65536 }), /^port takes an integer from 0 to 65535/],
    [() => encode('message'), /^encode takes a Command/],
  ];
  for (const [make, message] of refused) {
    assert.throws(make, (error) => error instanceof QuorvelError && error.code === 'QUORVEL_ENCODE' && message.test(error.message),
      message.source);
  }
});

test('a failed encode leaves the next one whole', () => {
  assert.throws(() => encode(quorvel.command(8, 1, ['x'.repeat(10000), Symbol('no wire form')])), { code: 'QUORVEL_ENCODE' });
  assert.strictEqual(toHex(encode(quorvel.command(8, 1, [quorvel.byte(255)]))), '0800000000000000000801' + '0501ff');
});

test('long, non-ASCII and invalid UTF-8 strings come back as they went', () => {
  const texts = ['a'.repeat(100000), 'Grüße, 世界 😀', 'x'.repeat(40) + 'ü'];
  for (const text of texts) {
    for (const mode of [0, 1, 2]) {
      const [value] = decode(encode(quorvel.command(8, 1, [quorvel.string(text, mode)]))).payload;
      assert.deepStrictEqual([value.value, value.mode, value.raw], [text, mode, undefined]);
    }
  }
  const invalid = Uint8Array.of(0x61, 0xff, 0xfe);
  const [value] = decode(encode(quorvel.command(8, 1, [quorvel.stringFromBytes(invalid, 0)]))).payload;
  assert.strictEqual(value.value, 'a\ufffd\ufffd');
  assert.deepStrictEqual(Array.from(value.raw), Array.from(invalid));
});

test('decode refuses what is no message', () => {
  assert.throws(() => decode([8, 0, 0, 0, 0, 0, 0, 0, 0, 8, 1]), { code: 'QUORVEL_DECODE', message: 'decode takes a Uint8Array, not a value of type object' });
  const header = decodeHeader(fromHex('08 05 01 0a 01 02 03 90 1f 08 01'));
  assert.deepStrictEqual(header, { runtime: 8, runtimeVersion: 5, connectionType: 1, address: '10.1.2.3', port: 8080, writerMark: 8, commandType: 1 });
});
