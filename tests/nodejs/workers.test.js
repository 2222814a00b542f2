'use strict';
// The Node-API build in worker threads: the native core binding is process-wide, so workers
// that bind one core and send through it at the same time as others bind another must never
// get a call that mixes the two. Each worker binds one of two copies of a core that answers
// every request on the thread that sent it, then sends; a mixed call would find nothing
// waiting in the second copy and throw a short response.
const assert = require('assert');
const { Worker, isMainThread, parentPort, workerData } = require('worker_threads');

const WORKERS = 4;
const MAX_ROUNDS = 50000;
const SENDS_PER_ROUND = 4;
const MAX_MILLISECONDS = 3000;

if (!isMainThread) {
  const { addonPath, bases, index, deadline } = workerData;
  const addon = require(addonPath);
  const message = Uint8Array.of(index, 1, 2, 3, 4, 5, 6, 7);
  const expected = [...message];
  let rounds = 0;
  let failure = null;
  for (; rounds < MAX_ROUNDS && failure === null && Date.now() < deadline; rounds++) {
    try {
      assert.strictEqual(addon.initializeTransmitter(bases[(index + rounds) % bases.length]), false);
      for (let send = 0; send < SENDS_PER_ROUND; send++) {
        assert.deepStrictEqual(addon.sendCommand(message), expected);
      }
    } catch (error) {
      failure = `round ${rounds}: ${error.message}`;
    }
  }
  parentPort.postMessage({ rounds, failure });
} else {
  const { test } = require('./harness');
  const { addonPath, makeBaseDirectory } = require('./helpers');

  function runWorker(options) {
    return new Promise((resolve, reject) => {
      const worker = new Worker(__filename, { workerData: options });
      let report = null;
      worker.on('message', (message) => { report = message; });
      worker.on('error', reject);
      worker.on('exit', (code) => (report !== null && code === 0 ? resolve(report)
        : reject(new Error(`worker ${options.index} ended with code ${code} and no report`))));
    });
  }

  test('workers binding and sending at once never mix two bindings', async () => {
    const bases = [makeBaseDirectory({ core: 'perThreadCore' }), makeBaseDirectory({ core: 'perThreadCore' })];
    const deadline = Date.now() + MAX_MILLISECONDS;
    const indices = Array.from({ length: WORKERS }, (_, index) => index);
    const reports = await Promise.all(indices.map((index) => runWorker({ addonPath, bases, index, deadline })));
    for (const [index, { rounds, failure }] of reports.entries()) {
      assert.strictEqual(failure, null, `worker ${index} after ${rounds} rounds: ${failure}`);
      assert.ok(rounds > 0, `worker ${index} ran no round`);
    }
  });
}
