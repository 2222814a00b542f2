'use strict';
// The npm package installed from its tarball (QUORVEL_NPM_APP, made by install.sh), in the
// Node.js that runs this file: require and import, in-memory calls to the C++ and Go bridges,
// remote calls to a quorvel-host, the error of every native code, cancellation, the event loop
// while a host hangs, and the C++ bridge's quiet error sink.
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { pathToFileURL } = require('url');
const { test } = require('../harness');
const {
  app, samplePlugin, recordPlugin, requireQuorvel, wire, remote, string, goLoad, goCall, delay, startHost, metric,
  abortController,
} = require('./support');

const quorvel = requireQuorvel();
const transport = quorvel.openTransport();
const bool = (response) => response[response.length - 1];  // a lone bool answer's value byte
const cppLoad = (file, header) =>
  wire({ type: 'command', runtime: 'Cpp', commandType: 'LoadLibrary', payload: [string(file)] }, header);
// A LoadLibrary cut short inside its string: the C++ bridge's decoder raises an exception.
const cppBadLoad = () => cppLoad('/lib/malformed.so').slice(0, -4);
const installedCppBridge = path.join(app(), 'node_modules/quorvel/prebuilds/linux-x64/libQuorvelCppRuntime.so');

test('require and import give the same package', async () => {
  assert.strictEqual(typeof quorvel.openTransport, 'function');
  const imported = await import(pathToFileURL(path.join(app(), 'probe.mjs')).href);
  assert.strictEqual(imported.quorvel.openTransport, quorvel.openTransport);
  assert.strictEqual(typeof imported.quorvel.QuorvelError, 'function');
});

test('in memory: the C++ bridge and the Go sample plug-in answer', async () => {
  const loaded = transport.send(cppLoad(installedCppBridge));
  assert.ok(loaded instanceof Uint8Array);
  assert.ok(Buffer.from(loaded).includes(Buffer.from('Successfully loaded library')));
  assert.strictEqual(bool(await transport.sendAsync(goLoad(samplePlugin()))), 1);
  // The Go bridge keeps Echo's list and answers with the instance's id.
  const echoed = await transport.sendAsync(goCall('Echo', [string('from node')]));
  assert.match(Buffer.from(echoed).toString('latin1'), /[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
});

test('remote: a quorvel-host carries out send and sendAsync', async () => {
  const host = await startHost(['--allow-load', path.dirname(samplePlugin())]);
  try {
    const message = goLoad(samplePlugin(), remote(host.port));
    assert.strictEqual(bool(transport.send(message)), 1);
    assert.strictEqual(bool(await transport.sendAsync(message, { timeoutMs: 5000 })), 1);
  } finally {
    await host.stop();
  }
});

test('every native error code becomes a QuorvelError with the core text', async () => {
  const tokenFile = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-npm-token-')), 'token');
  fs.writeFileSync(tokenFile, 'a-token-of-the-test\n');
  const refusing = await startHost(['--token-file', tokenFile]);
  const slow = await startHost(['--allow-load', path.dirname(recordPlugin()), '--preload', recordPlugin()]);
  // A folder with the core but no bridges.
  const bare = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-npm-bare-'));
  const coreFolder = 'Binaries/Native/Windows/X64';
  fs.mkdirSync(path.join(bare, coreFolder), { recursive: true });
  for (const file of ['QuorvelNodejsRuntimeNative.dll', 'libnode.dll']) {
    fs.copyFileSync(path.join(app(), 'node_modules/quorvel/prebuilds/linux-x64', coreFolder, file),
      path.join(bare, coreFolder, file));
  }
  const unknownConnection = cppLoad('/x');
  unknownConnection[2] = 7;
  const cases = [
    [-1, Uint8Array.of(1, 2, 3, 4, 5), /11 header bytes/],
    [-2, wire({ type: 'command', runtime: 5, commandType: 'InvokeStaticMethod', payload: [] }), /no bridge for runtime 5/],
    [-3, cppLoad('/x'), /C\+\+ bridge could not be loaded/, bare],
    [-4, goCall('Fail', []), /Go bridge failed/],
    [-5, unknownConnection, /unknown connection type 7/],
    [-6, goLoad('/x', remote(1)), /unreachable/],
    [-7, goLoad('/x', remote(refusing.port)), /UNAUTHENTICATED/],
    [-8, goCall('Record', [string('late'), { type: 'int32', value: 2000 }],
      remote(slow.port)), /DEADLINE_EXCEEDED/, undefined, 300],
    [-9, goLoad('/x', { connectionType: 1, address: '10.0.0.1', port: 7001 }), /plaintext|loopback|TLS/i],
  ];
  try {
    for (const [nativeCode, message, reason, baseDirectory, timeoutMs] of cases) {
      const used = baseDirectory ? quorvel.openTransport({ baseDirectory }) : transport;
      const expectedCode = quorvel.QuorvelError.fromNative(nativeCode, '').code;
      // Only sendAsync takes a deadline of its own.
      const calls = [() => used.sendAsync(message, { timeoutMs })];
      if (!timeoutMs) calls.push(() => used.send(message));
      for (const call of calls) {
        await assert.rejects(async () => call(), (error) => {
          assert.ok(error instanceof quorvel.QuorvelError, `${nativeCode}: ${error}`);
          assert.strictEqual(error.nativeCode, nativeCode);
          assert.strictEqual(error.code, expectedCode);
          assert.match(error.message, reason);
          return true;
        });
      }
      if (baseDirectory) quorvel.openTransport();
    }
    const codes = new Set(cases.map(([nativeCode]) => quorvel.QuorvelError.fromNative(nativeCode, '').code));
    assert.strictEqual(codes.size, cases.length, 'one .code per native code');
    assert.strictEqual(quorvel.QuorvelError.fromNative(-6, '').code, 'QUORVEL_UNREACHABLE');
    assert.strictEqual(quorvel.QuorvelError.fromNative(-7, '').code, 'QUORVEL_REFUSED');
    assert.strictEqual(quorvel.QuorvelError.fromNative(-8, '').code, 'QUORVEL_DEADLINE');
  } finally {
    await Promise.all([refusing.stop(), slow.stop()]);
  }
});

test('abort() rejects a hung call at once and the host counts it as cancelled', async () => {
  const host = await startHost(['--allow-load', path.dirname(recordPlugin()), '--preload', recordPlugin()]);
  const cancelled =
    'quorvel_host_calls_total{runtime="go",command_type="invoke_static_method",outcome="cancelled"}';
  try {
    const controller = abortController();
    const call = transport.sendAsync(
      goCall('Record', [string('hung'), { type: 'int32', value: 1500 }], remote(host.port)),
      { signal: controller.signal });
    await delay(300);
    const aborted = Date.now();
    controller.abort();
    await assert.rejects(call, (error) => error.name === 'AbortError');
    assert.ok(Date.now() - aborted < 50, `rejected after ${Date.now() - aborted} ms`);
    // The host counts the call once its handler returns, after the plug-in's sleep.
    const until = Date.now() + 5000;
    while ((await metric(host.metricsPort, cancelled)) !== 1 && Date.now() < until) await delay(100);
    assert.strictEqual(await metric(host.metricsPort, cancelled), 1, host.log());
    // A signal aborted before the call rejects without sending.
    await assert.rejects(transport.sendAsync(goLoad(samplePlugin()), { signal: controller.signal }),
      (error) => error.name === 'AbortError');
  } finally {
    await host.stop();
  }
});

test('more calls in flight than the package has threads: those beyond wait for one, and all answer', async () => {
  const host = await startHost(['--allow-load', path.dirname(recordPlugin()), '--preload', recordPlugin()]);
  try {
    // Each call holds one of the 16 native threads for 300 ms in the host.
    const calls = Array.from({ length: 24 }, (_, i) => transport.sendAsync(
      goCall('Record', [string(`queued-${i}`), { type: 'int32', value: 300 }], remote(host.port)), { timeoutMs: 10000 }));
    const answers = await Promise.all(calls);
    assert.ok(answers.every((answer) => answer instanceof Uint8Array && answer.length > 11));
    // The threads go back to waiting and take the next calls.
    assert.strictEqual(bool(await transport.sendAsync(goLoad(samplePlugin()))), 1);
  } finally {
    await host.stop();
  }
});

// Ticks of a 1 ms interval during `ms`.
async function ticksDuring(ms) {
  let ticks = 0;
  const interval = setInterval(() => ticks++, 1);
  await delay(ms);
  clearInterval(interval);
  return ticks;
}

test('8 calls to a stopped host leave the event loop and fs free', async () => {
  const host = await startHost(['--allow-load', path.dirname(samplePlugin())]);
  try {
    const message = goLoad(samplePlugin(), remote(host.port));
    await transport.sendAsync(message);  // connected before the host stops
    const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-npm-fs-')), 'small');
    fs.writeFileSync(file, 'small file');
    await fs.promises.readFile(file);  // libuv's pool threads are started
    const idle = await ticksDuring(1000);
    host.child.kill('SIGSTOP');
    // Settled as they end: keepalive may fail them (UNAVAILABLE) while the loop is being timed.
    const calls = Array.from({ length: 8 }, () =>
      transport.sendAsync(message, { timeoutMs: 5000 }).then(() => 'answered', (error) => error.code));
    const busy = await ticksDuring(1000);
    const started = Date.now();
    await fs.promises.readFile(file);
    const readMs = Date.now() - started;
    host.child.kill('SIGCONT');
    const settled = await Promise.all(calls);
    assert.ok(busy >= 0.8 * idle, `${busy} ticks with 8 calls hung, ${idle} idle`);
    assert.ok(readMs < 100, `fs.readFile took ${readMs} ms`);
    assert.strictEqual(settled.length, 8);
  } finally {
    await host.stop();
  }
});

test('a malformed in-process request fails at once and writes no file', async () => {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-npm-cwd-'));
  const previous = process.cwd();
  process.chdir(directory);
  try {
    transport.send(cppLoad(installedCppBridge));  // the bridge is loaded
    const malformed = cppBadLoad();
    // The daily log pauses 500 ms per failure; a loaded machine may delay a single call, so the
    // median of five counts.
    const times = [];
    for (let i = 0; i < 5; i++) {
      const started = process.hrtime.bigint();
      assert.throws(() => transport.send(malformed), (error) => error.nativeCode === -4 && /past the end/.test(error.message));
      times.push(Number(process.hrtime.bigint() - started) / 1e6);
    }
    times.sort((a, b) => a - b);
    assert.ok(times[2] < 5 && times[4] < 250, `took ${times.join(', ')} ms`);
    assert.deepStrictEqual(fs.readdirSync(directory), []);
    // cppErrorLog: true puts the bridge's daily log back.
    assert.throws(() => quorvel.openTransport({ cppErrorLog: true }).send(malformed), /past the end/);
    assert.ok(fs.readdirSync(directory).some((name) => name.startsWith('_QuorvelCppErrorLogger_')));
    quorvel.openTransport();
  } finally {
    process.chdir(previous);
  }
});
