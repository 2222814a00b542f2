'use strict';
// Placeholder entry point (the client's own replaces it): the transport and the error type.
const { openTransport } = require('./lib/transport');
const { QuorvelError } = require('./lib/errors');

module.exports = { openTransport, QuorvelError };
