'use strict';
// Shared by the addon tests: loads the addon under test and lays out base directories whose
// Binaries/Native/Windows/X64 folder holds fixture libraries under the Windows file names.
// Everything comes from the environment, so that any build runs them on any system:
//   QUORVEL_NODEJS_ADDON     the addon file under test (either build)
//   QUORVEL_NODEJS_FIXTURES  the folder of the fixture libraries
//   QUORVEL_NODEJS_TEMP      where base directories are made (default: the system's temp folder)
// Plain module names (no "node:"): Node.js 12 runs these files too.
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');

function requiredEnvironment(name) {
  const value = process.env[name];
  assert.ok(value, `${name} is not set; run these tests through ctest`);
  return value;
}

const addon = require(requiredEnvironment('QUORVEL_NODEJS_ADDON'));
const fixtureDir = requiredEnvironment('QUORVEL_NODEJS_FIXTURES');

const NATIVE_TAIL = '\\Binaries\\Native\\Windows\\X64\\QuorvelNodejsRuntimeNative.dll';
const LIBNODE_TAIL = '\\Binaries\\Native\\Windows\\X64\\libnode.dll';

const FIXTURE_FILES = {
  echoCore: 'fixture-native-core.dll',
  coreWithoutReadResponse: 'fixture-core-without-read-response.dll',
  coreWithoutSendCommand: 'fixture-core-without-send-command.dll',
};

const tempRoot = fs.mkdtempSync(path.join(process.env.QUORVEL_NODEJS_TEMP || os.tmpdir(), 'quorvel-node-addon-'));
// fs.rmSync arrived in Node.js 14.
process.on('exit', () => (fs.rmSync ? fs.rmSync(tempRoot, { recursive: true, force: true })
  : fs.rmdirSync(tempRoot, { recursive: true })));

let nextBaseNumber = 0;

// A fresh base directory. `core` names a FIXTURE_FILES entry (or null for none); `libnode`
// says whether libnode.dll is there. Folders are nested until the path has `minLength` characters.
function makeBaseDirectory({ core = 'echoCore', libnode = true, minLength = 0 } = {}) {
  let base = path.join(tempRoot, `base${nextBaseNumber++}`);
  while (base.length < minLength) base = path.join(base, 'x'.repeat(100));
  const nativeDir = path.join(base, 'Binaries', 'Native', 'Windows', 'X64');
  fs.mkdirSync(nativeDir, { recursive: true });
  if (libnode) fs.copyFileSync(path.join(fixtureDir, 'libnode.dll'), path.join(nativeDir, 'libnode.dll'));
  if (core) {
    fs.copyFileSync(path.join(fixtureDir, FIXTURE_FILES[core]), path.join(nativeDir, 'QuorvelNodejsRuntimeNative.dll'));
  }
  return base;
}

// Checks whether any file below `directory` is mapped into this process, i.e. was loaded,
// where the system tells (Linux: /proc/self/maps); elsewhere it checks nothing.
function assertLoadedFrom(directory, expected) {
  if (!fs.existsSync('/proc/self/maps')) return;
  const loaded = fs.readFileSync('/proc/self/maps', 'utf8').includes(directory + path.sep);
  assert.strictEqual(loaded, expected, `${expected ? 'nothing' : 'a library'} loaded from ${directory}`);
}

module.exports = { addon, makeBaseDirectory, assertLoadedFrom, NATIVE_TAIL, LIBNODE_TAIL };
