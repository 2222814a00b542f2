'use strict';
// QuorvelNodejsRuntimeAddon driven in the real node against fixture native libraries. The
// addon's state is process-wide: every test that needs a bound native core binds a fresh one
// first, so that no test depends on what another left behind.
const assert = require('assert');
const path = require('path');
const { test } = require('./harness');
const { addon, addonPath, makeBaseDirectory, assertLoadedFrom, NATIVE_TAIL, LIBNODE_TAIL } = require('./helpers');

// LoadLibraryA takes paths shorter than MAX_PATH (260 characters) only.
const LONGEST_LOADABLE_PATH = process.platform === 'win32' ? 259 : 4095;

const WRONG_ARGUMENTS = { name: 'TypeError', message: 'Wrong number of arguments or wrong argument types.' };
const NOT_A_TYPED_ARRAY = { name: 'TypeError', message: 'sendCommand expects a typed array holding the message bytes.' };

// Requests the fixture native core understands (see fixtures/FixtureNativeCore.c).
function int32Bytes(value) {
  const bytes = Buffer.alloc(4);
  bytes.writeInt32LE(value);
  return [...bytes];
}
const answerWithResult = (result) => Uint8Array.of(0xF0, ...int32Bytes(result));
const answerWithBytes = (count) => Uint8Array.of(0xF2, ...int32Bytes(count));
const announceButDeliver = (announced, delivered) => Uint8Array.of(0xF3, ...int32Bytes(announced), ...int32Bytes(delivered));
// Binds a fresh copy of the echoing fixture core.
function bindEchoCore() {
  assert.strictEqual(addon.initializeTransmitter(makeBaseDirectory()), false);
}
function nativeStatistics() {
  const bytes = Buffer.from(addon.sendCommand(Uint8Array.of(0xF1)));
  return { sendCalls: bytes.readUInt32LE(0), lastReadLength: bytes.readInt32LE(4), lastReadBufferWasNull: bytes.readUInt32LE(8) === 1 };
}

test('initializeTransmitter without exactly one primitive string throws the TypeError and loads nothing', () => {
  const base = makeBaseDirectory();
  for (const args of [[], [base, base], [42], [new String(base)], [undefined], [null]]) {
    assert.throws(() => addon.initializeTransmitter(...args), WRONG_ARGUMENTS, `arguments ${args.length}: ${typeof args[0]}`);
  }
  assertLoadedFrom(base, false);
});

test('a missing libnode.dll fails with its path, before the native core is tried', () => {
  const base = makeBaseDirectory({ libnode: false, core: 'coreWithoutReadResponse' });
  assert.throws(() => addon.initializeTransmitter(base),
    { name: 'Error', message: `libnode.dll library not found in:  ${base}${LIBNODE_TAIL}` });
  assertLoadedFrom(base, false);
});

test('a missing native core fails with its path', () => {
  const base = makeBaseDirectory({ core: null });
  assert.throws(() => addon.initializeTransmitter(base),
    { name: 'Error', message: `Native library not found in:  ${base}${NATIVE_TAIL}` });
});

test('a native core without SendCommand or ReadResponse is refused', () => {
  for (const core of ['coreWithoutReadResponse', 'coreWithoutSendCommand']) {
    assert.throws(() => addon.initializeTransmitter(makeBaseDirectory({ core })),
      { name: 'Error', message: 'Proper functions not found in native library' }, core);
  }
});

test('error messages carry base directories of any length in full', () => {
  const missingBase = path.join(path.resolve('/nonexistent'), 'd'.repeat(400));
  assert.throws(() => addon.initializeTransmitter(missingBase),
    { message: `libnode.dll library not found in:  ${missingBase}${LIBNODE_TAIL}` });
  // libnode.dll loads, the native core is missing, and the message is longer than 300 bytes.
  const longBase = makeBaseDirectory({ core: null, minLength: Math.min(400, LONGEST_LOADABLE_PATH - LIBNODE_TAIL.length) });
  assert.throws(() => addon.initializeTransmitter(longBase),
    { message: `Native library not found in:  ${longBase}${NATIVE_TAIL}` });
});

test('a base directory with a NUL inside loads nothing', () => {
  const base = makeBaseDirectory();
  assert.throws(() => addon.initializeTransmitter(`${base}\0`),
    { message: `libnode.dll library not found in:  ${base}\0${LIBNODE_TAIL}` });
  assertLoadedFrom(base, false);
});

test('initializeTransmitter returns false once bound, and again on every repeat', () => {
  const base = makeBaseDirectory({ minLength: Math.min(400, LONGEST_LOADABLE_PATH - NATIVE_TAIL.length) });
  assert.strictEqual(addon.initializeTransmitter(base), false);
  assert.strictEqual(addon.initializeTransmitter(base), false);
  assertLoadedFrom(base, true);
});

test('sendCommand returns the response bytes as an array of numbers', () => {
  bindEchoCore();
  const response = addon.sendCommand(Uint8Array.of(0, 1, 127, 128, 255));
  assert.ok(Array.isArray(response));
  assert.deepStrictEqual(response, [0, 1, 127, 128, 255]);
});

test('a view into a larger buffer sends only its own bytes', () => {
  bindEchoCore();
  const buffer = Uint8Array.of(1, 2, 3, 4, 5, 6, 7, 8).buffer;
  const cases = [
    [new Uint8Array(buffer, 3, 4), [4, 5, 6, 7]],
    [new Int8Array(buffer, 7), [8]],
    [new Uint16Array(buffer, 2, 2), [3, 5]],
    [Buffer.from(buffer, 1, 2), [2, 3]],
  ];
  for (const [message, expected] of cases) {
    assert.deepStrictEqual(addon.sendCommand(message), expected, `${message.constructor.name} at ${message.byteOffset}`);
  }
});

test('every element is converted with ToUint32 and keeps its low 8 bits', () => {
  bindEchoCore();
  const cases = [
    [Int8Array.of(-1, -128, 127), [255, 128, 127]],
    [Uint16Array.of(258, 65535, 256), [2, 255, 0]],
    [Int32Array.of(-2, 0x12345678), [254, 0x78]],
    [Float64Array.of(1.9, -1, 263, NaN, Infinity, -0.5), [1, 255, 7, 0, 0, 0]],
    [Uint8ClampedArray.of(300, -5), [255, 0]],
  ];
  for (const [message, expected] of cases) {
    assert.deepStrictEqual(addon.sendCommand(message), expected, message.constructor.name);
  }
});

test('an empty message returns -1 without calling the native core', () => {
  bindEchoCore();
  const before = nativeStatistics();
  assert.strictEqual(addon.sendCommand(new Uint8Array(0)), -1);
  assert.strictEqual(addon.sendCommand(new Float32Array(0)), -1);
  assert.strictEqual(nativeStatistics().sendCalls, before.sendCalls + 1);
});

test('sendCommand without a typed array throws a TypeError', () => {
  bindEchoCore();
  for (const args of [[], [[1, 2]], ['ab'], [42], [null], [new DataView(new ArrayBuffer(2))], [new ArrayBuffer(2)]]) {
    assert.throws(() => addon.sendCommand(...args), NOT_A_TYPED_ARRAY, String(args[0]));
  }
});

test('BigInt elements throw their conversion error and the native core is not called', () => {
  bindEchoCore();
  const before = nativeStatistics();
  assert.throws(() => addon.sendCommand(BigInt64Array.of(1n)), TypeError);
  assert.strictEqual(nativeStatistics().sendCalls, before.sendCalls + 1);
});

test('a native result of 0 reads a response of length 0 into a real buffer and returns an empty array', () => {
  bindEchoCore();
  addon.sendCommand(Uint8Array.of(9, 9, 9));
  assert.deepStrictEqual(addon.sendCommand(answerWithResult(0)), []);
  const { lastReadLength, lastReadBufferWasNull } = nativeStatistics();
  assert.strictEqual(lastReadLength, 0);
  assert.strictEqual(lastReadBufferWasNull, false);
});

test('a response shorter than announced is an error naming both counts, not bytes made up', () => {
  bindEchoCore();
  for (const [announced, delivered] of [[8, 3], [1, 0], [70000, 69999]]) {
    assert.throws(() => addon.sendCommand(announceButDeliver(announced, delivered)), {
      name: 'Error',
      message: `Short response from native library: SendCommand announced ${announced} bytes, ReadResponse delivered ${delivered}.`,
    });
  }
  assert.deepStrictEqual(addon.sendCommand(announceButDeliver(3, 3)), [0, 1, 2]);
});

test('a response longer than an array can hold is a RangeError, before it is read', () => {
  bindEchoCore();
  const limit = 134217724;
  addon.sendCommand(Uint8Array.of(9, 9, 9));
  for (const announced of [limit + 1, 2147483647]) {
    assert.throws(() => addon.sendCommand(announceButDeliver(announced, 0)), {
      name: 'RangeError',
      message: `Response of ${announced} bytes is too long for a JavaScript array (at most ${limit}).`,
    });
  }
  assert.strictEqual(nativeStatistics().lastReadLength, 3);
});

test('a negative native result throws the native error code and reads no response', () => {
  bindEchoCore();
  addon.sendCommand(Uint8Array.of(9, 9, 9));
  for (const code of [-1, -5, -2147483648]) {
    assert.throws(() => addon.sendCommand(answerWithResult(code)),
      { name: 'Error', message: `Quorvel native error code: ${code}` });
  }
  assert.strictEqual(nativeStatistics().lastReadLength, 3);
});

test('long messages and responses pass whole', () => {
  bindEchoCore();
  // Up to 256 bytes travel in stack buffers, longer ones in kept heap buffers.
  for (const length of [256, 257, 70000]) {
    const message = Uint8Array.from({ length }, (_, i) => (i * 7) % 256);
    assert.deepStrictEqual(addon.sendCommand(message), [...message], `${length} bytes`);
  }
  const response = addon.sendCommand(answerWithBytes(100000));
  assert.strictEqual(response.length, 100000);
  assert.deepStrictEqual(response.slice(250, 260), [250, 251, 252, 253, 254, 255, 0, 1, 2, 3]);
});

test('a failed later initializeTransmitter keeps the functions it did not reach', () => {
  bindEchoCore();
  assert.throws(() => addon.initializeTransmitter(makeBaseDirectory({ core: null })), /Native library not found/);
  assert.deepStrictEqual(addon.sendCommand(Uint8Array.of(4, 5)), [4, 5]);
});

test('a later native core lacking a function unbinds sendCommand until the next success', () => {
  bindEchoCore();
  assert.throws(() => addon.initializeTransmitter(makeBaseDirectory({ core: 'coreWithoutReadResponse' })),
    /Proper functions not found/);
  assert.throws(() => addon.sendCommand(Uint8Array.of(1)),
    { name: 'Error', message: 'Native library not initialized: call initializeTransmitter first.' });
  assert.strictEqual(addon.initializeTransmitter(makeBaseDirectory()), false);
  assert.deepStrictEqual(addon.sendCommand(Uint8Array.of(6)), [6]);
});

// The V8 build is not context-aware and loads once per process; the Node-API build keeps its
// per-environment data apart and works in worker threads too.
if (addonPath.endsWith('.napi.node')) {
  test('the Node-API build answers in a worker thread as in the main thread', async () => {
    const { Worker } = require('worker_threads');
    const source = `
      const { parentPort, workerData } = require('worker_threads');
      const worker = require(workerData.addonPath);
      const short = worker.sendCommand(Uint8Array.of(7, 8));
      const long = worker.sendCommand(Uint8Array.from({ length: 5000 }, (_, i) => i % 256));
      parentPort.postMessage({ short, longLength: long.length, longTail: long.slice(-2) });`;
    const answer = await new Promise((resolve, reject) => {
      const worker = new Worker(source, { eval: true, workerData: { addonPath } });
      worker.once('message', resolve);
      worker.once('error', reject);
    });
    assert.deepStrictEqual(answer, { short: [7, 8], longLength: 5000, longTail: [(4998 % 256), (4999 % 256)] });
    assert.deepStrictEqual(addon.sendCommand(Uint8Array.of(9)), [9]);
  });
}
