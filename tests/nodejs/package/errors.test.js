'use strict';
// QuorvelError: a stable code for every native code, the core's text as the message.
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { test } = require('../harness');
const { quorvel: { QuorvelError } } = require('./package-under-test');

const CODES = [
  [-1, 'QUORVEL_BAD_ARGUMENTS', 'a message needs at least the 11 header bytes'],
  [-2, 'QUORVEL_NO_BRIDGE', 'no bridge for runtime 42'],
  [-3, 'QUORVEL_BRIDGE_NOT_LOADABLE', 'the Go bridge could not be loaded from /opt/quorvel'],
  [-4, 'QUORVEL_BRIDGE_FAILED', 'the Go bridge failed the request'],
  [-5, 'QUORVEL_UNKNOWN_CONNECTION_TYPE', 'unknown connection type 7'],
  [-6, 'QUORVEL_UNREACHABLE', 'host 127.0.0.1:7001 is unreachable: UNAVAILABLE: failed to connect'],
  [-7, 'QUORVEL_REFUSED', 'host 127.0.0.1:7001 refused the call: UNAUTHENTICATED: no bearer token'],
  [-8, 'QUORVEL_DEADLINE', 'host 127.0.0.1:7001 did not answer in time: DEADLINE_EXCEEDED'],
  [-9, 'QUORVEL_MISCONFIGURED', 'the remote transport could not be loaded'],
];

test('fromNative gives each native code its stable code, the number and the core\'s text', () => {
  for (const [nativeCode, code, text] of CODES) {
    const error = QuorvelError.fromNative(nativeCode, text);
    assert.ok(error instanceof QuorvelError && error instanceof Error);
    assert.deepStrictEqual([error.name, error.code, error.nativeCode, error.message], ['QuorvelError', code, nativeCode, text]);
    assert.match(String(error), new RegExp(`^QuorvelError: ${text.slice(0, 10)}`));
  }
});

test('every code of the native core\'s error table has a name', () => {
  const readme = fs.readFileSync(path.join(__dirname, '../../../native/REFERENCE.md'), 'utf8');
  const table = readme.split('## Error codes')[1].split('\n## ')[0];
  const documented = [...table.matchAll(/^\| (-\d+) \|/gm)].map((match) => Number(match[1]));
  assert.deepStrictEqual(documented, CODES.map(([nativeCode]) => nativeCode));
});

test('a code outside the table and a missing text still make a useful error', () => {
  const unknown = QuorvelError.fromNative(-42, '');
  assert.deepStrictEqual([unknown.code, unknown.nativeCode, unknown.message],
    ['QUORVEL_UNKNOWN_NATIVE_ERROR', -42, 'the native core failed with code -42']);
  const withoutText = QuorvelError.fromNative(-6);
  assert.deepStrictEqual([withoutText.code, withoutText.message], ['QUORVEL_UNREACHABLE', 'the native core failed with code -6']);
});
