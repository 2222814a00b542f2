'use strict';
// `test` for the addon's test files: node:test, or the small test function below when the
// files run under run-tests.js (Node.js 12 and 16, which have no `node --test`). Only what the
// tests use: test(name, fn), run in order of registration, fn sync or returning a promise.
if (!process.env.QUORVEL_OWN_TEST_RUNNER) {
  module.exports = { test: require('node:test') };
} else {
  const tests = [];

  const indent = (text) => String(text).split('\n').map((line) => `  ${line}`).join('\n');

  async function runAll() {
    let failed = 0;
    for (const [index, { name, fn }] of tests.entries()) {
      try {
        await fn();
        console.log(`ok ${index + 1} - ${name}`);
      } catch (error) {
        failed++;
        console.log(`not ok ${index + 1} - ${name}\n${indent(error && error.stack ? error.stack : error)}`);
      }
    }
    console.log(`1..${tests.length}`);
    if (failed > 0) process.exitCode = 1;
  }

  module.exports = {
    test(name, fn) {
      if (tests.length === 0) setImmediate(runAll);
      tests.push({ name, fn });
    },
  };
}
