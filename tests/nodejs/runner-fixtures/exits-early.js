'use strict';
// For runner.test.js: a file that dies before its tests have run.
const { test } = require('../harness');

test('never reported', () => {});
process.exit(3);
