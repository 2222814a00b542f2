'use strict';
// run-tests.js, the runner for Node.js without `node --test`: what it counts and how it exits.
const assert = require('assert');
const childProcess = require('child_process');
const path = require('path');
const { test } = require('./harness');

function runFiles(...names) {
  const files = names.map((name) => path.join(__dirname, 'runner-fixtures', name));
  const run = childProcess.spawnSync(process.execPath, [path.join(__dirname, 'run-tests.js'), ...files], { encoding: 'utf8' });
  const lines = run.stdout.trim().split('\n');
  return { status: run.status, lines, closingLine: lines[lines.length - 1] };
}

test('the runner counts passed and failed tests, sync and async, and exits 1 on any failure', () => {
  const cases = [
    [['all-pass.js'], '2 passed, 0 failed', 0],
    [['mixed-results.js'], '2 passed, 2 failed', 1],
    [['exits-early.js'], '0 passed, 1 failed', 1],
    [['mixed-results.js', 'exits-early.js'], '2 passed, 3 failed', 1],
  ];
  for (const [files, closingLine, status] of cases) {
    const run = runFiles(...files);
    assert.strictEqual(run.closingLine, closingLine, files.join(' '));
    assert.strictEqual(run.status, status, files.join(' '));
  }
});

test('the runner reports each test by name, with the failure beneath it', () => {
  const { lines } = runFiles('mixed-results.js');
  assert.deepStrictEqual(lines.filter((line) => /^(not )?ok /.test(line)),
    ['ok 1 - passes', 'not ok 2 - fails', 'ok 3 - passes later', 'not ok 4 - fails later']);
  assert.ok(lines.some((line) => line.includes('Error: failed later')), lines.join('\n'));
});
