'use strict';
// For runner.test.js: only passing tests.
const { test } = require('../harness');

test('passes', () => {});
test('passes too', async () => {});
