'use strict';
// What the package tests share: the installed package, wire messages made by quorvel-wire,
// and quorvel-host processes on loopback with their metrics.
const { execFileSync, spawn } = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { createRequire } = require('module');

const env = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set`);
  return value;
};

const app = () => env('QUORVEL_NPM_APP');
const samplePlugin = () => env('QUORVEL_SAMPLE_PLUGIN');
const recordPlugin = () => env('QUORVEL_RECORD_PLUGIN');

// The package as the application that installed it requires it.
function requireQuorvel() {
  return createRequire(path.join(app(), 'index.js'))('quorvel');
}

// A message from quorvel-wire's JSON form (header fields other than those given are 0).
function wire(command, header = {}) {
  const hex = execFileSync(env('QUORVEL_WIRE_TOOL'), ['encode'], {
    input: JSON.stringify({ header: { connectionType: 'InMemory', ...header }, command }),
  });
  return Uint8Array.from(Buffer.from(hex.toString().replace(/\s+/g, ''), 'hex'));
}

const remote = (port) => ({ connectionType: 1, address: '127.0.0.1', port });
const string = (value) => ({ type: 'string', mode: 0, value });
const goLoad = (plugin, header) =>
  wire({ type: 'command', runtime: 'Go', commandType: 'LoadLibrary', payload: [string(plugin)] }, header);
const goCall = (name, args, header) =>
  wire({ type: 'command', runtime: 'Go', commandType: 'InvokeStaticMethod', payload: [string(name), ...args] }, header);

const delay = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A quorvel-host on a free loopback port with its metrics page; resolves once it listens.
function startHost(extraArguments = []) {
  const directory = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-npm-host-'));
  const child = spawn(env('QUORVEL_HOST'),
    ['--listen', '127.0.0.1:0', '--metrics-listen', '127.0.0.1:0', ...extraArguments],
    { cwd: directory, stdio: ['ignore', 'pipe', 'pipe'] });
  let log = '';
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`quorvel-host did not start:\n${log}`)), 10000);
    const read = (chunk) => {
      log += chunk;
      const port = /listening on 127\.0\.0\.1:(\d+)/.exec(log);
      const metrics = /serving metrics on http:\/\/127\.0\.0\.1:(\d+)/.exec(log);
      if (port && metrics) {
        clearTimeout(timer);
        resolve({
          port: Number(port[1]),
          metricsPort: Number(metrics[1]),
          child,
          log: () => log,
          stop() {
            child.kill('SIGCONT');
            child.kill('SIGKILL');
            return new Promise((done) => (child.exitCode !== null ? done() : child.once('exit', done)));
          },
        });
      }
    };
    child.stdout.on('data', read);
    child.stderr.on('data', read);
    child.once('exit', (code) => reject(new Error(`quorvel-host exited with ${code}:\n${log}`)));
  });
}

function scrape(port) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: '/metrics' }, (response) => {
      let text = '';
      response.on('data', (chunk) => (text += chunk));
      response.on('end', () => resolve(text));
    }).on('error', reject);
  });
}

// The value of one sample line of the metrics page, 0 when absent.
async function metric(port, sample) {
  const line = (await scrape(port)).split('\n').find((text) => text.startsWith(`${sample} `));
  return line ? Number(line.slice(sample.length + 1)) : 0;
}

// An AbortController, or for Node.js 12 and 14 (which have none) the part of one the package uses.
function abortController() {
  if (typeof AbortController === 'function') return new AbortController();
  const listeners = new Set();
  const signal = {
    aborted: false,
    addEventListener: (type, listener) => listeners.add(listener),
    removeEventListener: (type, listener) => listeners.delete(listener),
  };
  return {
    signal,
    abort() {
      signal.aborted = true;
      for (const listener of [...listeners]) listener();
    },
  };
}

module.exports = {
  app, samplePlugin, recordPlugin, requireQuorvel, wire, remote, string, goLoad, goCall, delay, startHost, metric,
  abortController,
};
