'use strict';
// The package's way into the native core: synchronous send, and sendAsync on the addon's own
// threads with a per-call deadline and cancellation.
const { loadAddon, prebuildDirectory } = require('./loader');
const { QuorvelError } = require('./errors');

function abortError() {
  const message = 'The operation was aborted';
  if (typeof DOMException === 'function') return new DOMException(message, 'AbortError');
  const error = new Error(message);
  error.name = 'AbortError';
  error.code = 'ABORT_ERR';
  return error;
}

// The addon's failures carry the core's code as .nativeCode; argument errors pass unchanged.
function errorOf(error) {
  return typeof error.nativeCode === 'number' ? QuorvelError.fromNative(error.nativeCode, error.message) : error;
}

function openTransport(options = {}) {
  const addon = loadAddon();
  addon.initializeTransmitter(options.baseDirectory || prebuildDirectory);
  // The in-process C++ bridge otherwise pauses 500 ms and writes a log file on each failure.
  // A base directory without the C++ bridge has nothing to quiet.
  addon.setCppErrorLog(Boolean(options.cppErrorLog));

  // Short answers come back as a length, their bytes in the addon's response view.
  const responseView = addon.responseView;
  function send(message) {
    let answer;
    try {
      answer = addon.send(message, 0);
    } catch (error) {
      throw errorOf(error);
    }
    return typeof answer === 'number' ? responseView.slice(0, answer) : answer;
  }

  function sendAsync(message, { signal, timeoutMs = 0 } = {}) {
    return new Promise((resolve, reject) => {
      if (signal && signal.aborted) {
        reject(abortError());
        return;
      }
      let settled = false;
      let handle;
      const onAbort = () => {
        if (settled) return;
        settled = true;
        addon.cancelAsync(handle);
        reject(abortError());
      };
      handle = addon.sendAsync(message, timeoutMs, (error, bytes) => {
        if (signal) signal.removeEventListener('abort', onAbort);
        if (settled) return;
        settled = true;
        if (error) reject(errorOf(error));
        else resolve(bytes);
      });
      if (signal) signal.addEventListener('abort', onAbort, { once: true });
    });
  }

  return { send, sendAsync };
}

module.exports = { openTransport };
