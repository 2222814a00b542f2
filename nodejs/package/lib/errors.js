'use strict';
// Placeholder of the package's error type (the client's own version replaces it).
const codes = {
  '-1': 'QUORVEL_BAD_ARGUMENTS',
  '-2': 'QUORVEL_NO_BRIDGE',
  '-3': 'QUORVEL_BRIDGE_NOT_LOADABLE',
  '-4': 'QUORVEL_BRIDGE_FAILED',
  '-5': 'QUORVEL_UNKNOWN_CONNECTION_TYPE',
  '-6': 'QUORVEL_UNREACHABLE',
  '-7': 'QUORVEL_REFUSED',
  '-8': 'QUORVEL_DEADLINE',
  '-9': 'QUORVEL_MISCONFIGURED',
};

class QuorvelError extends Error {
  constructor(message, code, nativeCode) {
    super(message);
    this.name = 'QuorvelError';
    this.code = code;
    this.nativeCode = nativeCode;
  }

  static fromNative(nativeCode, text) {
    return new QuorvelError(text, codes[nativeCode] || 'QUORVEL_NATIVE', nativeCode);
  }
}

module.exports = { QuorvelError };
