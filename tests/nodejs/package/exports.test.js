'use strict';
// The package's two entry points give the same exports: index.js for require, index.mjs
// for import.
const assert = require('assert');
const path = require('path');
const { pathToFileURL } = require('url');
const { test } = require('../harness');
const { packageDir, quorvel } = require('./package-under-test');

test('import gives every export of require, as the same objects', async () => {
  const esm = await import(pathToFileURL(path.join(packageDir, 'index.mjs')).href);
  const required = Object.keys(quorvel).sort();
  assert.deepStrictEqual(Object.keys(esm).sort(), required);
  for (const name of required) assert.strictEqual(esm[name], quorvel[name], name);
});

test('the codec works without the native parts, which load on the first openTransport', () => {
  const loaded = Object.keys(require.cache).filter((file) => file.endsWith(`${path.sep}transport.js`));
  assert.deepStrictEqual(loaded, []);
  assert.strictEqual(typeof quorvel.openTransport, 'function');
});
