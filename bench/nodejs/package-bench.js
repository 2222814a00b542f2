'use strict';
// Benchmarks of the npm package (the staged build/nodejs-package/quorvel), each next to its
// floor in the same process:
// - nodejs.package.send.29B: transport.send through a native core that echoes (EchoCallCore.c)
//   against the addon's raw sendCommand of the same bytes through the same core (process CPU
//   time, median of alternated batches);
// - nodejs.package.sendAsync.handoff.4-in-flight: sendAsync with 4 calls in flight through the
//   core that echoes, against send of the same bytes through it: what the hand-off to the
//   addon's threads and back to the JavaScript thread costs (wall time per call, median of
//   alternated batches);
// - nodejs.package.sendAsync.4-in-flight: sendAsync with 4 calls in flight to a quorvel-host on
//   loopback against the synchronous send of the same LoadLibrary, one after another (wall
//   time per call, median of alternated batches).
// Usage: node package-bench.js key=value... (keys: package, echoCore, libnode, host, plugin)
const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const options = Object.fromEntries(process.argv.slice(2).map((argument) => argument.split(/=(.*)/s, 2)));
for (const key of ['package', 'echoCore', 'libnode', 'host', 'plugin', 'wire']) {
  if (!options[key]) throw new Error(`missing ${key}=<path>`);
}
const quorvel = require(options.package);
const addon = require(path.join(options.package, 'prebuilds', 'linux-x64', 'QuorvelNodejsRuntimeAddon.napi.node'));

const ROUNDS = 15;
const SHORT_MESSAGE = Uint8Array.from(Buffer.from('08000000000000000008010001000000080601000200000061620501ff', 'hex'));

const cpuNanoseconds = () => {
  const { user, system } = process.cpuUsage();
  return (user + system) * 1000;
};
const wallNanoseconds = () => Number(process.hrtime.bigint());
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const row = (name, ns, floorName, floorNs) =>
  console.log([name, ns.toFixed(1), floorName, floorNs.toFixed(1), '-'].join('\t'));

let sink = 0;
function cpuBatch(operation, iterations) {
  const start = cpuNanoseconds();
  for (let i = 0; i < iterations; i++) sink += operation().length | 0;
  return (cpuNanoseconds() - start) / iterations;
}

function echoBase() {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-package-bench-'));
  process.on('exit', () => fs.rmSync(base, { recursive: true, force: true }));
  const nativeDir = path.join(base, 'Binaries', 'Native', 'Windows', 'X64');
  fs.mkdirSync(nativeDir, { recursive: true });
  fs.copyFileSync(options.libnode, path.join(nativeDir, 'libnode.dll'));
  fs.copyFileSync(options.echoCore, path.join(nativeDir, 'QuorvelNodejsRuntimeNative.dll'));
  return base;
}

function benchmarkSend() {
  const transport = quorvel.openTransport({ baseDirectory: echoBase() });
  const send = () => transport.send(SHORT_MESSAGE);
  const raw = () => addon.sendCommand(SHORT_MESSAGE);
  if (send().length !== 29 || raw().length !== 29) throw new Error('the core did not echo');
  const iterations = 200000;
  cpuBatch(send, iterations);
  cpuBatch(raw, iterations);
  const sends = [];
  const raws = [];
  for (let round = 0; round < ROUNDS; round++) {
    sends.push(cpuBatch(send, iterations));
    raws.push(cpuBatch(raw, iterations));
  }
  row('nodejs.package.send.29B', median(sends), 'addon-sendCommand', median(raws));
  return transport;
}

// Wall nanoseconds per call of `calls` calls made by `inFlight` loops that each await the last.
async function inFlightBatch(call, calls, inFlight) {
  const start = wallNanoseconds();
  let next = 0;
  const loop = async () => {
    while (next++ < calls) sink += (await call()).length;
  };
  await Promise.all(Array.from({ length: inFlight }, loop));
  return (wallNanoseconds() - start) / calls;
}

function syncBatch(call, calls) {
  const start = wallNanoseconds();
  for (let i = 0; i < calls; i++) sink += call().length;
  return (wallNanoseconds() - start) / calls;
}

// sendAsync of `message` with 4 calls in flight as `name`, against send of it one call after
// another as `floorName`, in alternated batches of `calls` calls.
async function inFlightAgainstSync(transport, message, calls, name, floorName) {
  const asyncCall = () => transport.sendAsync(message);
  const syncCall = () => transport.send(message);
  syncBatch(syncCall, calls);
  await inFlightBatch(asyncCall, calls, 4);
  const asyncs = [];
  const syncs = [];
  for (let round = 0; round < ROUNDS; round++) {
    asyncs.push(await inFlightBatch(asyncCall, calls, 4));
    syncs.push(syncBatch(syncCall, calls));
  }
  row(name, median(asyncs), floorName, median(syncs));
}

function benchmarkHandoff(transport) {
  return inFlightAgainstSync(transport, SHORT_MESSAGE, 20000, 'nodejs.package.sendAsync.handoff.4-in-flight',
    'package-send-echo');
}

function startHost() {
  const host = spawn(options.host, ['--listen', '127.0.0.1:0', '--allow-load', path.dirname(options.plugin)],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  process.on('exit', () => host.kill('SIGKILL'));
  let log = '';
  return new Promise((resolve, reject) => {
    const read = (chunk) => {
      log += chunk;
      const found = /listening on 127\.0\.0\.1:(\d+)/.exec(log);
      if (found) resolve(Number(found[1]));
    };
    host.stdout.on('data', read);
    host.stderr.on('data', read);
    host.once('exit', (code) => reject(new Error(`quorvel-host exited with ${code}: ${log}`)));
  });
}

async function benchmarkSendAsync() {
  const port = await startHost();
  const transport = quorvel.openTransport();
  const json = JSON.stringify({
    header: { connectionType: 1, address: '127.0.0.1', port },
    command: { type: 'command', runtime: 'Go', commandType: 'LoadLibrary',
      payload: [{ type: 'string', mode: 0, value: options.plugin }] },
  });
  const hex = execFileSync(options.wire, ['encode'], { input: json }).toString().replace(/\s+/g, '');
  const message = Uint8Array.from(Buffer.from(hex, 'hex'));
  await inFlightAgainstSync(transport, message, 400, 'nodejs.package.sendAsync.4-in-flight', 'package-send-sync');
}

benchmarkHandoff(benchmarkSend()).then(benchmarkSendAsync).then(() => {
  if (sink === 0.5) console.log(sink);
  process.exit(0);
});
