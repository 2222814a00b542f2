'use strict';
// Shared by the addon tests: loads the addon under test and lays out base directories whose
// Binaries/Native/Windows/X64 folder holds fixture libraries under the Windows file names.
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');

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

const tempRoot = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-node-addon-'));
process.on('exit', () => fs.rmSync(tempRoot, { recursive: true, force: true }));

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

// Whether any file below `directory` is mapped into this process, i.e. was loaded.
function isLoadedFrom(directory) {
  return fs.readFileSync('/proc/self/maps', 'utf8').includes(directory + path.sep);
}

module.exports = { addon, makeBaseDirectory, isLoadedFrom, NATIVE_TAIL, LIBNODE_TAIL };
