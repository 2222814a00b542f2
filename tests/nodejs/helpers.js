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

const addonPath = requiredEnvironment('QUORVEL_NODEJS_ADDON');
const addon = require(addonPath);
const fixtureDir = requiredEnvironment('QUORVEL_NODEJS_FIXTURES');

const NATIVE_TAIL = '\\Binaries\\Native\\Windows\\X64\\QuorvelNodejsRuntimeNative.dll';
const LIBNODE_TAIL = '\\Binaries\\Native\\Windows\\X64\\libnode.dll';

const FIXTURE_FILES = {
  echoCore: 'fixture-native-core.dll',
  coreWithoutReadResponse: 'fixture-core-without-read-response.dll',
  coreWithoutSendCommand: 'fixture-core-without-send-command.dll',
  perThreadCore: 'fixture-per-thread-core.dll',
  callCore: 'fixture-call-core.dll',
};

const tempRoot = fs.mkdtempSync(path.join(process.env.QUORVEL_NODEJS_TEMP || os.tmpdir(), 'quorvel-node-addon-'));
// fs.rmSync arrived in Node.js 14. Windows keeps the libraries this process loaded locked until
// it ends, and Node.js 12 retries removing such a file forever: there the folder stays behind
// for the caller to remove (scripts/windows-wine.sh gives QUORVEL_NODEJS_TEMP and clears it).
if (process.platform !== 'win32') {
  process.on('exit', () => (fs.rmSync ? fs.rmSync(tempRoot, { recursive: true, force: true })
    : fs.rmdirSync(tempRoot, { recursive: true })));
}

let nextBaseNumber = 0;

// A fresh base directory. `core` names a FIXTURE_FILES entry (or null for none); `libnode`
// says whether libnode.dll is there. Folders are nested until the path has `minLength`
// characters (one more at most), so that a test can stay just below a system's path limit.
function makeBaseDirectory({ core = 'echoCore', libnode = true, minLength = 0 } = {}) {
  let base = path.join(tempRoot, `base${nextBaseNumber++}`);
  while (base.length < minLength) {
    base = path.join(base, 'x'.repeat(Math.max(1, Math.min(100, minLength - base.length - 1))));
  }
  const nativeDir = path.join(base, 'Binaries', 'Native', 'Windows', 'X64');
  fs.mkdirSync(nativeDir, { recursive: true });
  if (libnode) fs.copyFileSync(path.join(fixtureDir, 'libnode.dll'), path.join(nativeDir, 'libnode.dll'));
  if (core) {
    fs.copyFileSync(path.join(fixtureDir, FIXTURE_FILES[core]), path.join(nativeDir, 'QuorvelNodejsRuntimeNative.dll'));
  }
  return base;
}

// The files below `directory`, in all its subfolders.
function filesBelow(directory) {
  return fs.readdirSync(directory, { withFileTypes: true }).flatMap((entry) => {
    const entryPath = path.join(directory, entry.name);
    return entry.isDirectory() ? filesBelow(entryPath) : [entryPath];
  });
}

// Windows refuses to open a loaded library for writing (EBUSY).
function isLoadedWindowsLibrary(file) {
  try {
    fs.closeSync(fs.openSync(file, 'r+'));
    return false;
  } catch (error) {
    if (error.code === 'EBUSY') return true;
    throw error;
  }
}

// Whether any file below `directory` is loaded into this process, where the system tells
// (Linux: /proc/self/maps; Windows: the lock on loaded libraries); null elsewhere.
function isLoadedFrom(directory) {
  if (process.platform === 'win32') return filesBelow(directory).some(isLoadedWindowsLibrary);
  if (!fs.existsSync('/proc/self/maps')) return null;
  return fs.readFileSync('/proc/self/maps', 'utf8').includes(directory + path.sep);
}

// Checks whether any file below `directory` was loaded, where the system tells; elsewhere it
// checks nothing.
function assertLoadedFrom(directory, expected) {
  const loaded = isLoadedFrom(directory);
  if (loaded === null) return;
  assert.strictEqual(loaded, expected, `${expected ? 'nothing' : 'a library'} loaded from ${directory}`);
}

module.exports = { addon, addonPath, makeBaseDirectory, assertLoadedFrom, NATIVE_TAIL, LIBNODE_TAIL };
