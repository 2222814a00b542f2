'use strict';
// The one error type of the package. `.code` is stable and meant for programs; `.message`
// says what happened, in the native core's or the bridge's own words where there are some.

// The native core's result codes (native/REFERENCE.md, "Error codes").
const NATIVE_CODES = {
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

// Codes of the package's own failures.
const PACKAGE_CODES = {
  encode: 'QUORVEL_ENCODE', // a command that has no wire form
  decode: 'QUORVEL_DECODE', // bytes that are no valid message, or an answer of an unexpected kind
  exception: 'QUORVEL_EXCEPTION', // the bridge answered with an Exception command
  badOptions: 'QUORVEL_BAD_OPTIONS', // createClient or a call was given options it cannot use
  unknownNative: 'QUORVEL_UNKNOWN_NATIVE_ERROR', // a native code outside the table above
};

class QuorvelError extends Error {
  constructor(code, message, nativeCode) {
    super(message);
    this.code = code;
    this.nativeCode = nativeCode;
  }

  // The error for a native core result of 0 or less, with the core's text for it.
  static fromNative(nativeCode, text) {
    const code = NATIVE_CODES[String(nativeCode)] || PACKAGE_CODES.unknownNative;
    const message = text ? String(text) : `the native core failed with code ${nativeCode}`;
    return new QuorvelError(code, message, nativeCode);
  }
}

Object.defineProperty(QuorvelError.prototype, 'name', { value: 'QuorvelError', writable: true, configurable: true });

module.exports = { QuorvelError, NATIVE_CODES, PACKAGE_CODES };
