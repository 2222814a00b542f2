// The package for `import`: the same module as `require('quorvel')`, with named exports.
import quorvel from './index.js';

export const {
  encode, decode, decodeHeader, plainValue,
  TypedValue, Command, command,
  int32, uint32, int64, uint64, float, double, byte, char, bool, string,
  stringFromBytes, floatFromBits, doubleFromBits,
  Runtime, CommandType, ConnectionType, StringMode,
  HEADER_LENGTH, MAX_NESTING_DEPTH,
  QuorvelError, openTransport, createClient,
} = quorvel;
