'use strict';
// sendCommand while no native core is bound. Runs in a process of its own: the addon's state
// is process-wide and must start empty here.
const assert = require('assert');
const { test } = require('./harness');
const { addon, makeBaseDirectory } = require('./helpers');

const NOT_INITIALIZED = { name: 'Error', message: 'Native library not initialized: call initializeTransmitter first.' };

test('the module exports the two named functions', () => {
  assert.deepStrictEqual(Object.keys(addon), ['initializeTransmitter', 'sendCommand']);
  assert.strictEqual(addon.initializeTransmitter.name, 'initializeTransmitter');
  assert.strictEqual(addon.sendCommand.name, 'sendCommand');
});

test('sendCommand before any initializeTransmitter throws instead of calling the native core', () => {
  assert.throws(() => addon.sendCommand(Uint8Array.of(1, 2, 3)), NOT_INITIALIZED);
  assert.strictEqual(addon.sendCommand(new Uint8Array(0)), -1);
});

test('a failed load binds nothing', () => {
  assert.throws(() => addon.initializeTransmitter(makeBaseDirectory({ libnode: false })), /libnode\.dll library not found/);
  assert.throws(() => addon.initializeTransmitter(makeBaseDirectory({ core: null })), /Native library not found/);
  assert.throws(() => addon.sendCommand(Uint8Array.of(1)), NOT_INITIALIZED);
});

test('a native core lacking ReadResponse leaves sendCommand refusing, not calling a null function', () => {
  assert.throws(() => addon.initializeTransmitter(makeBaseDirectory({ core: 'coreWithoutReadResponse' })),
    { name: 'Error', message: 'Proper functions not found in native library' });
  assert.throws(() => addon.sendCommand(Uint8Array.of(1)), NOT_INITIALIZED);
});
