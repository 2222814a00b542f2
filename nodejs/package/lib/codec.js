'use strict';
// The wire format in JavaScript: `encode` turns a command tree into a message, `decode` a
// message into a command tree. Values whose wire type JavaScript cannot tell (is 5 an int32,
// a uint32 or a byte?) are given as typed values (`int32(5)`); plain JavaScript values get
// the types listed at `encodePlainValue`. Decoding gives typed values, so a decoded tree
// encodes back to the same bytes.
const { QuorvelError, PACKAGE_CODES } = require('./errors');

const HEADER_LENGTH = 11;
const OFFSET_RUNTIME = 0;
const OFFSET_RUNTIME_VERSION = 1;
const OFFSET_CONNECTION_TYPE = 2;
const OFFSET_ADDRESS = 3;
const OFFSET_PORT = 7;
const OFFSET_WRITER_MARK = 9;
const OFFSET_COMMAND_TYPE = 10;
const COMMAND_HEADER_LENGTH = 7;
const STRING_HEADER_LENGTH = 6;
const FIXED_HEADER_LENGTH = 2;
// Deepest level of a nested command (the root command is level 0), as in every other codec.
const MAX_NESTING_DEPTH = 1000;
const INT32_MAX = 0x7fffffff;

const Runtime = Object.freeze({ Go: 1, Cpp: 8 });
const CommandType = Object.freeze({ Value: 0, LoadLibrary: 1, InvokeStaticMethod: 2, GetType: 6, Exception: 10 });
const ConnectionType = Object.freeze({ InMemory: 0, Tcp: 1 });
const StringMode = Object.freeze({ ASCII: 0, UTF8: 1, UTF16: 2 });

const TAG = {
  command: 0, string: 1, int32: 2, bool: 3, float: 4, byte: 5,
  char: 6, int64: 7, double: 8, uint64: 9, uint32: 10,
};
const TYPE_OF_TAG = ['command', 'string', 'int32', 'bool', 'float', 'byte', 'char', 'int64', 'double', 'uint64', 'uint32'];
const LAST_TAG = 10;
// Value bytes of each fixed-size tag (0: not fixed-size).
const VALUE_SIZE = [0, 0, 4, 1, 4, 1, 1, 8, 8, 8, 4];

const INT64_MIN = -(2n ** 63n);
const INT64_MAX = 2n ** 63n - 1n;
const UINT64_MAX = 2n ** 64n - 1n;

function encodeError(message) {
  return new QuorvelError(PACKAGE_CODES.encode, message);
}

function decodeError(message) {
  return new QuorvelError(PACKAGE_CODES.decode, message);
}

// A value with its wire type. `mode` is the string mode of strings; `raw` holds the bytes a
// decoded value had when `value` cannot give them back exactly (a string that is no valid
// UTF-8, the payload bits of a NaN). Treat typed values as immutable.
class TypedValue {
  constructor(type, value, mode, raw) {
    this.type = type;
    this.value = value;
    this.mode = mode;
    this.raw = raw;
  }
}

// A command: the runtime that is to carry it out (or answers), what it asks for, and its
// values; a value may itself be a Command.
class Command {
  constructor(runtime, commandType, payload) {
    this.runtime = runtime;
    this.commandType = commandType;
    this.payload = payload === undefined ? [] : payload;
  }
}

function describe(value) {
  if (value === null) return 'null';
  if (typeof value === 'string') return `the string ${JSON.stringify(value.length > 40 ? `${value.slice(0, 40)}...` : value)}`;
  if (typeof value === 'object' || typeof value === 'function') return `a value of type ${typeof value}`;
  return `${typeof value} ${String(value)}${typeof value === 'bigint' ? 'n' : ''}`;
}

function checkInteger(type, value, low, high) {
  if (typeof value !== 'number' || !Number.isInteger(value) || value < low || value > high) {
    throw encodeError(`${type} takes an integer from ${low} to ${high}, not ${describe(value)}`);
  }
  return value;
}

function checkBigInt(type, value, low, high) {
  if (typeof value === 'number' && Number.isSafeInteger(value)) value = BigInt(value);
  if (typeof value !== 'bigint' || value < low || value > high) {
    throw encodeError(`${type} takes a BigInt (or a safe integer) from ${low} to ${high}, not ${describe(value)}`);
  }
  return value;
}

function checkNumber(type, value) {
  if (typeof value !== 'number') throw encodeError(`${type} takes a number, not ${describe(value)}`);
  return value;
}

const STRING_MODE_NAMES = { ascii: 0, utf8: 1, 'utf-8': 1, utf16: 2, 'utf-16': 2 };

function checkStringMode(mode) {
  const number = typeof mode === 'string' ? STRING_MODE_NAMES[mode.toLowerCase()] : mode;
  if (number !== 0 && number !== 1 && number !== 2) {
    throw encodeError(`a string's mode is 0 (ASCII), 1 (UTF-8) or 2 (UTF-16), not ${describe(mode)}`);
  }
  return number;
}

function checkCode(what, value) {
  return checkInteger(what, value, 0, 255);
}

// Typed-value constructors.
const int32 = (value) => new TypedValue('int32', checkInteger('int32', value, -0x80000000, INT32_MAX));
const uint32 = (value) => new TypedValue('uint32', checkInteger('uint32', value, 0, 0xffffffff));
const int64 = (value) => new TypedValue('int64', checkBigInt('int64', value, INT64_MIN, INT64_MAX));
const uint64 = (value) => new TypedValue('uint64', checkBigInt('uint64', value, 0n, UINT64_MAX));
const float = (value) => new TypedValue('float', Math.fround(checkNumber('float', value)));
const double = (value) => new TypedValue('double', checkNumber('double', value));
const byte = (value) => new TypedValue('byte', checkInteger('byte', value, 0, 255));
const char = (value) => new TypedValue('char', checkInteger('char', value, -128, 127));
function bool(value) {
  if (typeof value !== 'boolean') throw encodeError(`bool takes true or false, not ${describe(value)}`);
  return new TypedValue('bool', value);
}
// A string in mode 0 (ASCII: the C++ bridge's std::string), 1 (UTF-8, the default) or
// 2 (UTF-16, read by the C++ bridge only). Modes 0 and 1 carry the text's UTF-8 bytes.
function string(text, mode = StringMode.UTF8) {
  if (typeof text !== 'string') throw encodeError(`string takes a string, not ${describe(text)}`);
  return new TypedValue('string', text, checkStringMode(mode));
}
// A string of exactly these bytes (modes 0 and 1: any bytes, valid UTF-8 or not; mode 2:
// little-endian UTF-16 code units, an odd last byte dropped).
function stringFromBytes(bytes, mode = StringMode.UTF8) {
  if (!(bytes instanceof Uint8Array)) throw encodeError(`stringFromBytes takes a Uint8Array, not ${describe(bytes)}`);
  return readString(bytes, 0, bytes.length, checkStringMode(mode));
}
// A float or double of exactly this IEEE 754 bit pattern (NaN payloads included).
function floatFromBits(bits) {
  const raw = new Uint8Array(4);
  const bitsView = new DataView(raw.buffer);
  bitsView.setUint32(0, checkInteger('floatFromBits', bits, 0, 0xffffffff), true);
  const number = bitsView.getFloat32(0, true);
  return new TypedValue('float', number, undefined, number !== number ? raw : undefined);
}
function doubleFromBits(bits) {
  const raw = new Uint8Array(8);
  const bitsView = new DataView(raw.buffer);
  bitsView.setBigUint64(0, checkBigInt('doubleFromBits', bits, 0n, UINT64_MAX), true);
  const number = bitsView.getFloat64(0, true);
  return new TypedValue('double', number, undefined, number !== number ? raw : undefined);
}
function command(runtime, commandType, payload = []) {
  if (!Array.isArray(payload)) throw encodeError(`a command's payload is an array, not ${describe(payload)}`);
  return new Command(checkCode('runtime', runtime), checkCode('commandType', commandType), payload);
}

// ---- Encoding ----

// Grows by doubling; one writer is reused while no encode is running, so that encoding
// allocates only the message it returns.
class Writer {
  constructor(size) {
    this.use(new Uint8Array(size));
    this.position = 0;
  }

  // `bytes` for single bytes and the result, `view` for numbers, `buffer` for text.
  use(bytes) {
    this.bytes = bytes;
    this.view = new DataView(bytes.buffer);
    this.buffer = Buffer.from(bytes.buffer);
  }

  reserve(count) {
    const needed = this.position + count;
    if (needed > this.bytes.length) {
      let size = this.bytes.length * 2;
      while (size < needed) size *= 2;
      const grown = new Uint8Array(size);
      grown.set(this.bytes.subarray(0, this.position));
      this.use(grown);
    }
  }
}

let sharedWriter = new Writer(4096);

function encodeHeaderByte(what, value, fallback) {
  return value === undefined ? fallback : checkCode(what, value);
}

function parseAddress(address) {
  const match = typeof address === 'string' && /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(address);
  const octets = match ? match.slice(1).map(Number) : [];
  if (!match || octets.some((octet) => octet > 255)) {
    throw encodeError(`the header's address is an IPv4 address in dotted decimal text, not ${describe(address)}`);
  }
  return octets;
}

function writeHeader(writer, root, header) {
  const buffer = writer.bytes;
  buffer[OFFSET_RUNTIME] = checkCode('runtime', root.runtime);
  buffer[OFFSET_RUNTIME_VERSION] = encodeHeaderByte('runtimeVersion', header.runtimeVersion, 0);
  buffer[OFFSET_CONNECTION_TYPE] = encodeHeaderByte('connectionType', header.connectionType, ConnectionType.InMemory);
  const octets = header.address === undefined ? [0, 0, 0, 0] : parseAddress(header.address);
  for (let i = 0; i < 4; i++) buffer[OFFSET_ADDRESS + i] = octets[i];
  writer.view.setUint16(OFFSET_PORT, header.port === undefined ? 0 : checkInteger('port', header.port, 0, 65535), true);
  buffer[OFFSET_WRITER_MARK] = encodeHeaderByte('writerMark', header.writerMark, Runtime.Cpp);
  buffer[OFFSET_COMMAND_TYPE] = checkCode('commandType', root.commandType);
  writer.position = HEADER_LENGTH;
}

function isCommand(value) {
  return value instanceof Command ||
    (value !== null && typeof value === 'object' && Array.isArray(value.payload) && value.type === undefined);
}

function writeFixed(writer, tag, size) {
  writer.reserve(FIXED_HEADER_LENGTH + size);
  const bytes = writer.bytes;
  bytes[writer.position] = tag;
  bytes[writer.position + 1] = size;
  writer.position += FIXED_HEADER_LENGTH;
  return bytes;
}

function writeString(writer, text, mode, raw) {
  if (raw === undefined && typeof text !== 'string') {
    throw encodeError(`a string value holds a string, not ${describe(text)}`);
  }
  const maxBytes = raw !== undefined ? raw.length : text.length * (mode === StringMode.UTF16 ? 2 : 3);
  writer.reserve(STRING_HEADER_LENGTH + maxBytes);
  const start = writer.position;
  const bytesAt = start + STRING_HEADER_LENGTH;
  let length;
  if (raw !== undefined) {
    writer.bytes.set(raw, bytesAt);
    length = raw.length;
  } else if (mode === StringMode.UTF16) {
    length = writer.buffer.write(text, bytesAt, 'utf16le');
  } else {
    length = writeShortAscii(writer.bytes, text, bytesAt);
    if (length < 0) length = writer.buffer.write(text, bytesAt, 'utf8');
  }
  if (length > INT32_MAX) throw encodeError(`a string of ${length} bytes is longer than a message can hold`);
  writer.bytes[start] = TAG.string;
  writer.bytes[start + 1] = mode;
  writer.view.setInt32(start + 2, length, true);
  writer.position = bytesAt + length;
}

// Short ASCII text, the common case, is copied by hand: cheaper than a call into the
// runtime's UTF-8 encoder. -1 when the text is long or not ASCII.
function writeShortAscii(bytes, text, at) {
  const length = text.length;
  if (length > 64) return -1;
  for (let i = 0; i < length; i++) {
    const unit = text.charCodeAt(i);
    if (unit >= 0x80) return -1;
    bytes[at + i] = unit;
  }
  return length;
}

// Typed values were checked when they were made; the cheap checks here catch one changed
// since, and leave the message to the slow checker.
function writeTyped(writer, value) {
  const v = value.value;
  switch (value.type) {
    case 'string': {
      const mode = value.mode;
      writeString(writer, v, mode === 0 || mode === 1 || mode === 2 ? mode : checkStringMode(mode), value.raw);
      return;
    }
    case 'int32':
      writeFixed(writer, TAG.int32, 4);
      writer.view.setInt32(writer.position, (v | 0) === v ? v : checkInteger('int32', v, -0x80000000, INT32_MAX), true);
      writer.position += 4;
      return;
    case 'uint32':
      writeFixed(writer, TAG.uint32, 4);
      writer.view.setUint32(writer.position, (v >>> 0) === v ? v : checkInteger('uint32', v, 0, 0xffffffff), true);
      writer.position += 4;
      return;
    case 'int64':
      writeFixed(writer, TAG.int64, 8);
      writer.view.setBigInt64(writer.position, checkBigInt('int64', v, INT64_MIN, INT64_MAX), true);
      writer.position += 8;
      return;
    case 'uint64':
      writeFixed(writer, TAG.uint64, 8);
      writer.view.setBigUint64(writer.position, checkBigInt('uint64', v, 0n, UINT64_MAX), true);
      writer.position += 8;
      return;
    case 'float':
      writeFixed(writer, TAG.float, 4);
      if (typeof v !== 'number') checkNumber('float', v);
      if (v !== v && value.raw !== undefined) writer.bytes.set(value.raw, writer.position);
      else writer.view.setFloat32(writer.position, v, true);
      writer.position += 4;
      return;
    case 'double':
      writeFixed(writer, TAG.double, 8);
      if (typeof v !== 'number') checkNumber('double', v);
      if (v !== v && value.raw !== undefined) writer.bytes.set(value.raw, writer.position);
      else writer.view.setFloat64(writer.position, v, true);
      writer.position += 8;
      return;
    case 'bool':
      if (v !== true && v !== false) bool(v);
      writeFixed(writer, TAG.bool, 1)[writer.position++] = v ? 1 : 0;
      return;
    case 'byte':
      writeFixed(writer, TAG.byte, 1)[writer.position++] = (v & 0xff) === v ? v : checkInteger('byte', v, 0, 255);
      return;
    case 'char':
      writeFixed(writer, TAG.char, 1)[writer.position++] = ((v << 24) >> 24) === v ? v : checkInteger('char', v, -128, 127);
      return;
    default:
      throw encodeError(`no wire type is called ${describe(value.type)}`);
  }
}

// Plain JavaScript values: a string is a UTF-8-mode string, a boolean a bool, an integer
// from -2^31 to 2^31-1 an int32, any other number a double, a BigInt an int64 (a uint64
// above the int64 range), a Command (or an object with runtime, commandType and payload)
// a nested command.
function encodePlainValue(writer, value, depth) {
  switch (typeof value) {
    case 'string':
      writeString(writer, value, StringMode.UTF8, undefined);
      return;
    case 'boolean':
      writeFixed(writer, TAG.bool, 1)[writer.position++] = value ? 1 : 0;
      return;
    case 'number':
      if ((value | 0) === value && !Object.is(value, -0)) {
        writeFixed(writer, TAG.int32, 4);
      writer.view.setInt32(writer.position, value, true);
        writer.position += 4;
      } else {
        writeFixed(writer, TAG.double, 8);
      writer.view.setFloat64(writer.position, value, true);
        writer.position += 8;
      }
      return;
    case 'bigint':
      if (value >= INT64_MIN && value <= INT64_MAX) {
        writeFixed(writer, TAG.int64, 8);
      writer.view.setBigInt64(writer.position, value, true);
      } else if (value >= 0n && value <= UINT64_MAX) {
        writeFixed(writer, TAG.uint64, 8);
      writer.view.setBigUint64(writer.position, value, true);
      } else {
        throw encodeError(`${describe(value)} fits neither int64 nor uint64`);
      }
      writer.position += 8;
      return;
    default:
      if (isCommand(value)) {
        writeCommand(writer, value, depth + 1);
        return;
      }
      throw encodeError(`${describe(value)} has no wire form: use a typed value such as int32(...) or a Command`);
  }
}

function writeValues(writer, payload, depth) {
  for (let i = 0; i < payload.length; i++) {
    const value = payload[i];
    if (value instanceof TypedValue) writeTyped(writer, value);
    else encodePlainValue(writer, value, depth);
  }
}

function writeCommand(writer, nested, depth) {
  if (depth > MAX_NESTING_DEPTH) {
    throw encodeError(`commands are nested more than ${MAX_NESTING_DEPTH} levels deep`);
  }
  const payload = nested.payload;
  if (!Array.isArray(payload)) throw encodeError(`a command's payload is an array, not ${describe(payload)}`);
  writer.reserve(COMMAND_HEADER_LENGTH);
  const bytes = writer.bytes;
  const at = writer.position;
  bytes[at] = TAG.command;
  writer.view.setInt32(at + 1, payload.length, true);
  bytes[at + 5] = checkCode('runtime', nested.runtime);
  bytes[at + 6] = checkCode('commandType', nested.commandType);
  writer.position = at + COMMAND_HEADER_LENGTH;
  writeValues(writer, payload, depth);
}

// The message for `root`. header: { runtimeVersion = 0, connectionType = 0 (in memory),
// address = '0.0.0.0', port = 0, writerMark = 8 (the C++ encoder's mark) }.
function encode(root, header = {}) {
  if (!isCommand(root)) throw encodeError(`encode takes a Command, not ${describe(root)}`);
  // A value whose getter encodes again would find the shared writer busy.
  const writer = sharedWriter || new Writer(256);
  sharedWriter = null;
  try {
    writer.reserve(HEADER_LENGTH);
    writeHeader(writer, root, header === null ? {} : header);
    writeValues(writer, root.payload, 0);
    return writer.bytes.slice(0, writer.position);
  } finally {
    writer.position = 0;
    sharedWriter = writer;
  }
}

// ---- Decoding ----

const strictUtf8 = new TextDecoder('utf-8', { fatal: true });

// Short ASCII strings are the common case; building them by hand is cheaper than a decoder.
// undefined for a long or non-ASCII one.
function shortAsciiText(bytes, start, end) {
  if (end - start > 32) return undefined;
  let text = '';
  for (let i = start; i < end; i++) {
    const unit = bytes[i];
    if (unit >= 0x80) return undefined;
    text += String.fromCharCode(unit);
  }
  return text;
}

function readString(bytes, start, length, mode) {
  const end = start + length;
  if (mode === StringMode.UTF16) {
    let text = '';
    for (let i = start; i + 1 < end; i += 2) text += String.fromCharCode(bytes[i] | (bytes[i + 1] << 8));
    return new TypedValue('string', text, mode, undefined);
  }
  let text = shortAsciiText(bytes, start, end);
  if (text !== undefined) return new TypedValue('string', text, mode, undefined);
  const view = bytes.subarray(start, end);
  try {
    text = strictUtf8.decode(view);
  } catch (notUtf8) {
    // Bytes that are no UTF-8 are kept as they were, beside a readable form of them.
    return new TypedValue('string', new TextDecoder('utf-8').decode(view), mode, Uint8Array.from(view));
  }
  return new TypedValue('string', text, mode, undefined);
}

function fixedValue(tag, bytes, at) {
  switch (tag) {
    case TAG.int32: return new TypedValue('int32', (bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24)), undefined, undefined);
    case TAG.uint32: return new TypedValue('uint32', (bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24)) >>> 0, undefined, undefined);
    case TAG.bool: return new TypedValue('bool', bytes[at] === 1, undefined, undefined);
    case TAG.byte: return new TypedValue('byte', bytes[at], undefined, undefined);
    case TAG.char: return new TypedValue('char', (bytes[at] << 24) >> 24, undefined, undefined);
    case TAG.int64: return new TypedValue('int64', dataView(bytes).getBigInt64(at, true), undefined, undefined);
    case TAG.uint64: return new TypedValue('uint64', dataView(bytes).getBigUint64(at, true), undefined, undefined);
    case TAG.float: {
      const number = dataView(bytes).getFloat32(at, true);
      return new TypedValue('float', number, undefined, number !== number ? bytes.slice(at, at + 4) : undefined);
    }
    default: { // TAG.double
      const number = dataView(bytes).getFloat64(at, true);
      return new TypedValue('double', number, undefined, number !== number ? bytes.slice(at, at + 8) : undefined);
    }
  }
}

// One DataView per message, made when the first value needs it.
let viewedBytes = null;
let view = null;
function dataView(bytes) {
  if (viewedBytes !== bytes) {
    view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    viewedBytes = bytes;
  }
  return view;
}

function int32At(bytes, at) {
  return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (bytes[at + 3] << 24);
}

// The header fields of a message, as `encode` takes them.
function decodeHeader(bytes) {
  checkMessage(bytes);
  return {
    runtime: bytes[OFFSET_RUNTIME],
    runtimeVersion: bytes[OFFSET_RUNTIME_VERSION],
    connectionType: bytes[OFFSET_CONNECTION_TYPE],
    address: `${bytes[3]}.${bytes[4]}.${bytes[5]}.${bytes[6]}`,
    port: bytes[OFFSET_PORT] | (bytes[OFFSET_PORT + 1] << 8),
    writerMark: bytes[OFFSET_WRITER_MARK],
    commandType: bytes[OFFSET_COMMAND_TYPE],
  };
}

function checkMessage(bytes) {
  if (!(bytes instanceof Uint8Array)) throw decodeError(`decode takes a Uint8Array, not ${describe(bytes)}`);
  if (bytes.length < HEADER_LENGTH) {
    throw decodeError(`the message is shorter than its ${HEADER_LENGTH}-byte header (${bytes.length} bytes)`);
  }
}

// The command tree of a message. Every read is checked against the end of the message; a
// message that is not valid gives a QuorvelError with code QUORVEL_DECODE naming the byte
// where it went wrong, never part of a tree.
function decode(bytes) {
  checkMessage(bytes);
  const root = new Command(bytes[OFFSET_RUNTIME], bytes[OFFSET_COMMAND_TYPE], []);
  const end = bytes.length;
  // The nested commands still being filled, with the number of values each still awaits.
  const open = [];
  const left = [];
  let holder = root;
  let position = HEADER_LENGTH;
  try {
    for (;;) {
      while (open.length > 0 && left[left.length - 1] === 0) {
        open.pop();
        left.pop();
        holder = open.length > 0 ? open[open.length - 1].command : root;
      }
      if (position === end) {
        if (open.length === 0) return root;
        const unfinished = open[open.length - 1];
        throw decodeError(`the command at byte ${unfinished.offset} announces ${unfinished.count} values, ` +
          `but the message ends after ${unfinished.count - left[left.length - 1]} of them`);
      }
      const tag = bytes[position];
      if (open.length > 0) left[left.length - 1]--;
      const remaining = end - position;
      if (tag === TAG.command) {
        if (open.length + 1 > MAX_NESTING_DEPTH) {
          throw decodeError(`the command at byte ${position} is nested more than ${MAX_NESTING_DEPTH} levels deep`);
        }
        if (remaining < COMMAND_HEADER_LENGTH) throw cutShort('command', position);
        const count = int32At(bytes, position + 1);
        if (count < 0) throw decodeError(`the command at byte ${position} has a negative value count (${count})`);
        const nested = new Command(bytes[position + 5], bytes[position + 6], []);
        holder.payload.push(nested);
        open.push({ command: nested, offset: position, count });
        left.push(count);
        holder = nested;
        position += COMMAND_HEADER_LENGTH;
      } else if (tag === TAG.string) {
        if (remaining < STRING_HEADER_LENGTH) throw cutShort('string', position);
        const length = int32At(bytes, position + 2);
        if (length < 0) throw decodeError(`the string at byte ${position} has a negative length (${length})`);
        if (length > remaining - STRING_HEADER_LENGTH) {
          throw decodeError(`the string at byte ${position} has a length of ${length} bytes, past the end of the message`);
        }
        const mode = bytes[position + 1];
        if (mode > StringMode.UTF16) {
          throw decodeError(mode === 3
            ? `the string at byte ${position} has mode 3 (UTF-32), which no bridge decodes`
            : `the string at byte ${position} has mode ${mode}, which is no string mode`);
        }
        holder.payload.push(readString(bytes, position + STRING_HEADER_LENGTH, length, mode));
        position += STRING_HEADER_LENGTH + length;
      } else if (tag <= LAST_TAG) {
        const size = VALUE_SIZE[tag];
        if (remaining < FIXED_HEADER_LENGTH) throw cutShort(TYPE_OF_TAG[tag], position);
        if (bytes[position + 1] !== size) {
          throw decodeError(`the ${TYPE_OF_TAG[tag]} at byte ${position} has the size byte ${bytes[position + 1]}, not ${size}`);
        }
        if (remaining < FIXED_HEADER_LENGTH + size) throw cutShort(TYPE_OF_TAG[tag], position);
        if (tag === TAG.bool && bytes[position + 2] > 1) {
          throw decodeError(`the bool at byte ${position} has the value byte ${bytes[position + 2]}, not 0 or 1`);
        }
        holder.payload.push(fixedValue(tag, bytes, position + FIXED_HEADER_LENGTH));
        position += FIXED_HEADER_LENGTH + size;
      } else {
        throw decodeError(`the value at byte ${position} has the tag ${tag}, which is no wire type`);
      }
    }
  } finally {
    viewedBytes = null;
    view = null;
  }
}

function cutShort(type, position) {
  return decodeError(`the ${type} at byte ${position} is cut short by the end of the message`);
}

// The JavaScript value of a decoded value: the value of a typed value, a Command as it is.
function plainValue(value) {
  return value instanceof TypedValue ? value.value : value;
}

module.exports = {
  encode, decode, decodeHeader, plainValue,
  TypedValue, Command, command,
  int32, uint32, int64, uint64, float, double, byte, char, bool, string,
  stringFromBytes, floatFromBits, doubleFromBits,
  Runtime, CommandType, ConnectionType, StringMode,
  HEADER_LENGTH, MAX_NESTING_DEPTH,
};
