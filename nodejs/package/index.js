'use strict';
// The quorvel package: the wire codec, a client for the bridges, and the native transport.
const codec = require('./lib/codec');
const { QuorvelError } = require('./lib/errors');
const { createClient } = require('./lib/client');

// The native parts load on the first call, so that the codec works without them.
function openTransport(options) {
  return require('./lib/transport').openTransport(options);
}

module.exports = Object.assign({}, codec, { QuorvelError, openTransport, createClient });
