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
