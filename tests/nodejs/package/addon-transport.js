'use strict';
// A transport for the client's tests against the real bridges, made of the Node-API addon's two
// functions (initializeTransmitter, sendCommand): synchronous underneath, and the addon tells
// only the native code, so errors carry no core text. The package's own transport
// (lib/transport.js) replaces it in the package's install tests.
function addonTransport(QuorvelError, addonPath, baseDirectory) {
  const addon = require(addonPath);
  if (addon.initializeTransmitter(baseDirectory) !== false) {
    throw new Error(`the addon ${addonPath} could not bind the native core below ${baseDirectory}`);
  }
  function send(message) {
    try {
      return Uint8Array.from(addon.sendCommand(message));
    } catch (error) {
      const failure = /native error code: (-?\d+)/.exec(error.message);
      throw failure ? QuorvelError.fromNative(Number(failure[1]), '') : error;
    }
  }
  return { send, sendAsync: async (message) => send(message) };
}

module.exports = { addonTransport };
