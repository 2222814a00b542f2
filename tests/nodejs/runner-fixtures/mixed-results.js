'use strict';
// For runner.test.js: two passing tests and two failing ones, sync and async.
const assert = require('assert');
const { test } = require('../harness');

test('passes', () => {});
test('fails', () => assert.strictEqual(1, 2));
test('passes later', () => new Promise((resolve) => setTimeout(resolve, 1)));
test('fails later', async () => {
  await new Promise((resolve) => setTimeout(resolve, 1));
  throw new Error('failed later');
});
