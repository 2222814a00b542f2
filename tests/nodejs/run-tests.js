'use strict';
// Runs test files for a Node.js without `node --test` (12, 16): each file in a node process of
// its own (the same node as this one), with the test function of harness.js. Prints each
// file's TAP lines and closes with "N passed, N failed"; exits 1 when anything failed.
// Usage: node run-tests.js FILE...
const childProcess = require('child_process');

const files = process.argv.slice(2);
if (files.length === 0) {
  console.error('usage: node run-tests.js FILE...');
  process.exit(2);
}

let passed = 0;
let failed = 0;
for (const file of files) {
  console.log(`# ${file}`);
  const run = childProcess.spawnSync(process.execPath, [file], {
    env: Object.assign({}, process.env, { QUORVEL_OWN_TEST_RUNNER: '1' }),
    encoding: 'utf8',
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  process.stdout.write(run.stdout || '');
  const lines = (run.stdout || '').split('\n');
  const filePassed = lines.filter((line) => line.startsWith('ok ')).length;
  const fileFailed = lines.filter((line) => line.startsWith('not ok ')).length;
  passed += filePassed;
  failed += fileFailed;
  // A file that ends badly outside its tests (a crash, an error while loading) fails too.
  if (run.status !== 0 && fileFailed === 0) {
    failed++;
    console.log(`not ok - ${file} exited with ${run.status === null ? `signal ${run.signal}` : `code ${run.status}`}`);
  }
}
console.log(`${passed} passed, ${failed} failed`);
process.exitCode = failed > 0 ? 1 : 0;
