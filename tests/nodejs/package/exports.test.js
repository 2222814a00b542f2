'use strict';
// The package's two entry points give the same exports (index.js for require, index.mjs for
// import), and index.d.ts declares exactly those values.
const assert = require('assert');
const fs = require('fs');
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

test('index.d.ts declares every value export and no other', () => {
  const declarations = fs.readFileSync(path.join(packageDir, 'index.d.ts'), 'utf8');
  const declared = [...declarations.matchAll(/^export (?:declare )?(?:function|const|class) (\w+)/gm)].map((match) => match[1]);
  assert.deepStrictEqual([...new Set(declared)].sort(), Object.keys(quorvel).sort());
});
