'use strict';
// The client against the real C++ and Go bridges, in memory, through the build's native core
// (reached by the Node-API addon, addon-transport.js): each bridge takes the strings the
// client writes for it.
// Environment: QUORVEL_TEST_ADDON, QUORVEL_TEST_BASE, QUORVEL_TEST_SAMPLE_PLUGIN, QUORVEL_TEST_LOADABLE.
const assert = require('assert');
const { test } = require('../harness');
const { quorvel } = require('./package-under-test');
const { addonTransport } = require('./addon-transport');

const { createClient, string, int32, CommandType, QuorvelError } = quorvel;
const env = process.env;
const transport = addonTransport(QuorvelError, env.QUORVEL_TEST_ADDON, env.QUORVEL_TEST_BASE);
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

test('the C++ bridge loads a library named in the ASCII mode the client writes', async () => {
  const cpp = createClient({ runtime: 'cpp', transport });
  assert.strictEqual(await cpp.loadLibrary(env.QUORVEL_TEST_LOADABLE), 'Successfully loaded library');
  assert.strictEqual(await cpp.loadLibrary('/no/such/library.so'), 'failed');
  // The same path as a UTF-8-mode string is what the bridge's handler does not take.
  await assert.rejects(cpp.call(CommandType.LoadLibrary, [string(env.QUORVEL_TEST_LOADABLE, 'utf8')]),
    { code: 'QUORVEL_BRIDGE_FAILED', nativeCode: -4 });
});

test('the Go bridge opens the sample plug-in and calls its functions', async () => {
  const go = createClient({ runtime: 'go', transport });
  assert.strictEqual(await go.loadLibrary(env.QUORVEL_TEST_SAMPLE_PLUGIN), true);
  assert.strictEqual(await go.getType(env.QUORVEL_TEST_SAMPLE_PLUGIN), true);
  assert.match(await go.invokeStaticMethod('Ping'), UUID);
  assert.match(await go.invokeStaticMethod('Echo', 'hello', int32(42), true, 1.5, 7n), UUID);
  await assert.rejects(go.invokeStaticMethod('NoSuchFunction'), { code: 'QUORVEL_BRIDGE_FAILED', nativeCode: -4 });
  await assert.rejects(go.loadLibrary('/no/such/plugin.so'), { code: 'QUORVEL_BRIDGE_FAILED', nativeCode: -4 });
});
