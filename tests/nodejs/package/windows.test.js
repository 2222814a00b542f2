'use strict';
// The npm package's win32-x64 prebuild, loaded through the package in Windows Node.js
// (scripts/windows-wine.sh). QUORVEL_NODEJS_ADDON names that prebuild, QUORVEL_NPM_PACKAGE the
// package folder. There is no Windows native core: the fixture core stands in for it.
const assert = require('assert');
const path = require('path');
const { test } = require('../harness');
const { addon, makeBaseDirectory } = require('../helpers');

const packageDir = process.env.QUORVEL_NPM_PACKAGE;
const quorvel = require(packageDir);

test('the package loads its win32-x64 prebuild and binds a core through it', () => {
  assert.strictEqual(require(path.join(packageDir, 'lib', 'loader.js')).loadAddon(), addon);
  // The fixture core predates QuorvelNativeCall: openTransport binds it, then says so.
  assert.throws(() => quorvel.openTransport({ baseDirectory: makeBaseDirectory() }), /lacks QuorvelNativeCall/);
  assert.deepStrictEqual(addon.sendCommand(Uint8Array.of(0, 1, 127, 128, 255)), [0, 1, 127, 128, 255]);
});

test('sendAsync carries calls out on the addon\'s threads and gives each caller its own answer', async () => {
  const transport = quorvel.openTransport({ baseDirectory: makeBaseDirectory({ core: 'callCore' }) });
  // More calls at once than the addon has threads (16): the rest wait for one.
  const messages = Array.from({ length: 40 }, (_, i) => Uint8Array.from({ length: 11 + i }, (_, j) => (i + j) & 0xff));
  const answers = await Promise.all(messages.map((message) => transport.sendAsync(message)));
  answers.forEach((answer, i) => assert.deepStrictEqual(Array.from(answer), Array.from(messages[i])));
  assert.deepStrictEqual(Array.from(transport.send(messages[0])), Array.from(messages[0]));
});
