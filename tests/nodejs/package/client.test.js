'use strict';
// The client over a fake transport: the bytes it sends to each bridge on each route, how it
// reads answers, and that the transport's errors and call options pass through unchanged.
const assert = require('assert');
const { test } = require('../harness');
const { quorvel } = require('./package-under-test');
const { fakeTransport } = require('./fake-transport');

const { createClient, QuorvelError, encode, command } = quorvel;
const toHex = (bytes) => Buffer.from(bytes).toString('hex');
const hex = (text) => text.replace(/\s+/g, '');

// Answers every request with a Value command holding `values`.
const valueAnswer = (...values) => () => encode(command(8, quorvel.CommandType.Value, values));

test('each bridge gets the command its handlers take, on each route', async () => {
  const pathHex = Buffer.from('/opt/lib/x.so').toString('hex');
  const cases = [
    ['cpp', 'in-memory', (c) => c.loadLibrary('/opt/lib/x.so'),
      `08 00 00 00000000 0000 08 01  01 00 0d000000 ${pathHex}`],
    ['go', 'in-memory', (c) => c.loadLibrary('/opt/lib/x.so'),
      `01 00 00 00000000 0000 08 01  01 01 0d000000 ${pathHex}`],
    ['go', '127.0.0.1:7001', (c) => c.getType('/opt/lib/x.so'),
      `01 00 01 7f000001 591b 08 06  01 01 0d000000 ${pathHex}`],
    ['cpp', '10.1.2.3:8080', (c) => c.loadLibrary('/opt/lib/x.so'),
      `08 00 01 0a010203 901f 08 01  01 00 0d000000 ${pathHex}`],
    ['go', 'in-memory', (c) => c.invokeStaticMethod('Add', quorvel.int32(1), 'a', quorvel.byte(2)),
      '01 00 00 00000000 0000 08 02  01 01 03000000 416464  02 04 01000000  01 01 01000000 61  05 01 02'],
    ['go', 'in-memory', (c) => c.invokeStaticMethod('Ping'),
      '01 00 00 00000000 0000 08 02  01 01 04000000 50696e67'],
    ['go', 'in-memory', (c) => c.call(quorvel.CommandType.LoadLibrary, [command(1, 6, ['p'])]),
      '01 00 00 00000000 0000 08 01  00 01000000 01 06  01 01 01000000 70'],
  ];
  for (const [runtime, route, act, expected] of cases) {
    const transport = fakeTransport(valueAnswer(true));
    await act(createClient({ runtime, route, transport }));
    assert.strictEqual(transport.sent.length, 1);
    assert.strictEqual(toHex(transport.sent[0].message), hex(expected), `${runtime} ${route}`);
  }
});

test('a Value answer gives its value; an Exception answer rejects with the bridge\'s message', async () => {
  const cases = [
    [valueAnswer('Successfully loaded library'), { value: 'Successfully loaded library' }],
    [valueAnswer(true), { value: true }],
    [valueAnswer(quorvel.int64(-5n)), { value: -5n }],
    [valueAnswer(), { value: undefined }],
    [() => encode(command(1, quorvel.CommandType.Exception, ['error while loading plugin'])),
      { error: { code: 'QUORVEL_EXCEPTION', message: 'error while loading plugin', nativeCode: undefined } }],
    [() => encode(command(1, quorvel.CommandType.Exception, [])),
      { error: { code: 'QUORVEL_EXCEPTION', message: 'the bridge answered with an Exception without a message' } }],
    [() => encode(command(1, quorvel.CommandType.GetType, [])),
      { error: { code: 'QUORVEL_DECODE', message: 'the bridge answered with command type 6, neither a Value nor an Exception' } }],
    [() => Uint8Array.of(1, 0, 0),
      { error: { code: 'QUORVEL_DECODE', message: 'the message is shorter than its 11-byte header (3 bytes)' } }],
  ];
  for (const [answer, expected] of cases) {
    const client = createClient({ runtime: 'go', transport: fakeTransport(answer) });
    if ('value' in expected) {
      assert.strictEqual(await client.loadLibrary('/p.so'), expected.value);
    } else {
      await assert.rejects(client.loadLibrary('/p.so'), (error) => {
        assert.ok(error instanceof QuorvelError);
        for (const [key, value] of Object.entries(expected.error)) assert.strictEqual(error[key], value, key);
        return true;
      });
    }
  }
});

test('the transport\'s errors reach the caller unchanged', async () => {
  const refused = QuorvelError.fromNative(-7, 'host 127.0.0.1:7001 refused the call: UNAUTHENTICATED: no bearer token');
  const aborted = Object.assign(new Error('The operation was aborted'), { name: 'AbortError', code: 'ABORT_ERR' });
  for (const failure of [refused, aborted]) {
    const client = createClient({ runtime: 'go', route: '127.0.0.1:7001', transport: fakeTransport(() => { throw failure; }) });
    await assert.rejects(client.invokeStaticMethod('F'), (error) => error === failure);
  }
});

test('call options: the client\'s timeout, then what with() gives, reach the transport', async () => {
  const transport = fakeTransport(valueAnswer(true));
  const signal = { aborted: false, addEventListener() {}, removeEventListener() {} };
  const client = createClient({ runtime: 'go', transport, timeoutMs: 2000 });
  await client.loadLibrary('/p.so');
  await client.with({ signal }).getType('/p.so');
  await client.with({ timeoutMs: 50 }).with({ signal }).invokeStaticMethod('F');
  assert.deepStrictEqual(transport.sent.map(({ options }) => options),
    [{ timeoutMs: 2000 }, { timeoutMs: 2000, signal }, { timeoutMs: 50, signal }]);
});

test('options that no client can use are refused at once with QUORVEL_BAD_OPTIONS', () => {
  const transport = fakeTransport(valueAnswer(true));
  const refused = [
    [{ runtime: 'java', transport }, /^runtime is 'cpp' or 'go', not "java"$/],
    [{ transport }, /^runtime is 'cpp' or 'go', not undefined$/],
    [{ runtime: 'go', route: 'localhost:7001', transport }, /^route is 'in-memory' or an IPv4 address and port/],
    [{ runtime: 'go', route: '127.0.0.1:70000', transport }, /^route is/],
    [{ runtime: 'go', route: '256.0.0.1:7001', transport }, /^route is/],
    [{ runtime: 'go', route: '127.0.0.1', transport }, /^route is/],
    [{ runtime: 'go', timeoutMs: 0, transport }, /^timeoutMs is a positive number of milliseconds, not 0$/],
    [{ runtime: 'go', timeoutMs: '5', transport }, /^timeoutMs is a positive number/],
  ];
  for (const [options, message] of refused) {
    assert.throws(() => createClient(options), (error) => error instanceof QuorvelError &&
      error.code === 'QUORVEL_BAD_OPTIONS' && message.test(error.message), JSON.stringify(options));
  }
  assert.throws(() => createClient({ runtime: 'go', transport }).with({ timeoutMs: -1 }), { code: 'QUORVEL_BAD_OPTIONS' });
});

test('a path or name that is no text rejects with QUORVEL_ENCODE and sends nothing', async () => {
  const transport = fakeTransport(valueAnswer(true));
  const client = createClient({ runtime: 'cpp', transport });
  for (const call of [() => client.loadLibrary(''), () => client.getType(5), () => client.invokeStaticMethod(undefined)]) {
    await assert.rejects(call(), { code: 'QUORVEL_ENCODE' });
  }
  await assert.rejects(client.invokeStaticMethod('F', Symbol('x')), { code: 'QUORVEL_ENCODE' });
  assert.strictEqual(transport.sent.length, 0);
});
