'use strict';
// Benchmarks of sendCommand through the fixture native core that echoes every message, each
// next to a floor measured in the same process: an empty addon function for a short message,
// a plain JavaScript loop building an array of the same length for a long one. Batches of the
// row and its floor alternate; each figure is the median of the batches' process CPU time.
// Usage: node addon-bench.js key=value...  (keys: fixtures, addon, empty, napi, emptyNapi;
// napi and emptyNapi are optional). Prints one tab-separated line per row:
//   row  ns_per_op  floor_name  floor_ns_per_op  allocs_per_op
const fs = require('fs');
const os = require('os');
const path = require('path');

const options = Object.fromEntries(process.argv.slice(2).map((argument) => argument.split(/=(.*)/s, 2)));
for (const key of ['fixtures', 'addon', 'empty']) {
  if (!options[key]) throw new Error(`missing ${key}=<path>`);
}

const { measure } = require('./measure');

// The 29-byte LoadLibrary request with a nested GetType command.
const SHORT_MESSAGE = Uint8Array.from(Buffer.from('08000000000000000008010001000000080601000200000061620501ff', 'hex'));
const LONG_MESSAGE = Uint8Array.from({ length: 64 * 1024 }, (_, i) => (i * 7) & 255);

function makeBaseDirectory() {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-node-bench-'));
  process.on('exit', () => fs.rmSync(base, { recursive: true, force: true }));
  const nativeDir = path.join(base, 'Binaries', 'Native', 'Windows', 'X64');
  fs.mkdirSync(nativeDir, { recursive: true });
  fs.copyFileSync(path.join(options.fixtures, 'libnode.dll'), path.join(nativeDir, 'libnode.dll'));
  fs.copyFileSync(path.join(options.fixtures, 'fixture-native-core.dll'),
    path.join(nativeDir, 'QuorvelNodejsRuntimeNative.dll'));
  return base;
}

// A plain loop building an array of the long message's length, as a JavaScript caller would.
function plainArrayLoop() {
  const array = new Array(LONG_MESSAGE.length);
  for (let i = 0; i < LONG_MESSAGE.length; i++) array[i] = LONG_MESSAGE[i];
  return array;
}

function benchmarkAddon(prefix, addonPath, emptyAddonPath, emptyName) {
  const addon = require(addonPath);
  const { empty } = require(emptyAddonPath);
  addon.initializeTransmitter(baseDirectory);
  if (addon.sendCommand(SHORT_MESSAGE).length !== SHORT_MESSAGE.length) throw new Error('the core did not echo');
  measure(`${prefix}.sendCommand.29B`, () => addon.sendCommand(SHORT_MESSAGE), emptyName, () => empty(SHORT_MESSAGE) || SHORT_MESSAGE);
  measure(`${prefix}.sendCommand.64KiB`, () => addon.sendCommand(LONG_MESSAGE), 'js-array-loop', plainArrayLoop);
}

const baseDirectory = makeBaseDirectory();
benchmarkAddon('nodejs', options.addon, options.empty, 'empty-addon-function');
if (options.napi) benchmarkAddon('nodejs.napi', options.napi, options.emptyNapi, 'empty-napi-function');
