// Types of the quorvel package.

/** The wire types of values; `command` is a nested command. */
export type WireType =
  | 'string' | 'int32' | 'uint32' | 'int64' | 'uint64'
  | 'float' | 'double' | 'byte' | 'char' | 'bool';

/** String modes: 0 ASCII (the C++ bridge's std::string), 1 UTF-8, 2 UTF-16. */
export type StringModeCode = 0 | 1 | 2;
export type StringModeName = 'ascii' | 'utf8' | 'utf-8' | 'utf16' | 'utf-16';

interface TypedValueOf<T extends WireType, V extends string | number | bigint | boolean> extends TypedValue {
  readonly type: T;
  readonly value: V;
}

/** A value with its wire type. Treat it as immutable. */
export class TypedValue {
  private constructor();
  readonly type: WireType;
  readonly value: string | number | bigint | boolean;
  /** The string mode of a string; undefined for other types. */
  readonly mode: StringModeCode | undefined;
  /** The bytes a decoded value had when `value` cannot give them back exactly. */
  readonly raw: Uint8Array | undefined;
}

export type StringValue = TypedValueOf<'string', string> & { readonly mode: StringModeCode };
export type Int32Value = TypedValueOf<'int32', number>;
export type UInt32Value = TypedValueOf<'uint32', number>;
export type Int64Value = TypedValueOf<'int64', bigint>;
export type UInt64Value = TypedValueOf<'uint64', bigint>;
export type FloatValue = TypedValueOf<'float', number>;
export type DoubleValue = TypedValueOf<'double', number>;
export type ByteValue = TypedValueOf<'byte', number>;
export type CharValue = TypedValueOf<'char', number>;
export type BoolValue = TypedValueOf<'bool', boolean>;

/** What `decode` puts into a payload. */
export type DecodedValue = TypedValue | Command;

/**
 * What `encode` takes as a payload value: a typed value, a command, or a plain value (a
 * string is a UTF-8-mode string, a boolean a bool, an integer from -2^31 to 2^31-1 an int32,
 * any other number a double, a BigInt an int64, or a uint64 above the int64 range).
 */
export type PayloadValue = TypedValue | CommandLike | string | boolean | number | bigint;

export interface CommandLike {
  runtime: number;
  commandType: number;
  payload: PayloadValue[];
}

/** A command: the runtime that is to carry it out (or answers), what it asks for, its values. */
export class Command implements CommandLike {
  constructor(runtime: number, commandType: number, payload?: PayloadValue[]);
  runtime: number;
  commandType: number;
  payload: PayloadValue[];
}

/** Header fields of a message; every one is optional for `encode`. */
export interface MessageHeader {
  /** Byte 1 (default 0). */
  runtimeVersion?: number;
  /** Byte 2: 0 in memory (the default), 1 TCP to the host at address and port. */
  connectionType?: number;
  /** Bytes 3-6: an IPv4 address in dotted decimal text (default '0.0.0.0'). */
  address?: string;
  /** Bytes 7-8 (default 0). */
  port?: number;
  /** Byte 9 (default 8, the mark the C++ encoder writes). */
  writerMark?: number;
}

export interface DecodedHeader extends Required<MessageHeader> {
  runtime: number;
  commandType: number;
}

/** The message for a command tree; throws a QuorvelError with code QUORVEL_ENCODE. */
export function encode(command: CommandLike, header?: MessageHeader): Uint8Array;
/** The command tree of a message; throws a QuorvelError with code QUORVEL_DECODE. */
export function decode(message: Uint8Array): Command;
/** The header fields of a message. */
export function decodeHeader(message: Uint8Array): DecodedHeader;
/** The JavaScript value of a decoded value: a typed value's value, a Command as it is. */
export function plainValue(value: DecodedValue): string | number | bigint | boolean | Command;

export function command(runtime: number, commandType: number, payload?: PayloadValue[]): Command;
export function int32(value: number): Int32Value;
export function uint32(value: number): UInt32Value;
/** A BigInt, or a number that is a safe integer. */
export function int64(value: bigint | number): Int64Value;
export function uint64(value: bigint | number): UInt64Value;
export function float(value: number): FloatValue;
export function double(value: number): DoubleValue;
export function byte(value: number): ByteValue;
export function char(value: number): CharValue;
export function bool(value: boolean): BoolValue;
/** A string in mode 0 (ASCII), 1 (UTF-8, the default) or 2 (UTF-16). */
export function string(text: string, mode?: StringModeCode | StringModeName): StringValue;
/** A string of exactly these bytes (mode 2: little-endian UTF-16 code units). */
export function stringFromBytes(bytes: Uint8Array, mode?: StringModeCode | StringModeName): StringValue;
/** A float of this IEEE 754 bit pattern, NaN payloads included. */
export function floatFromBits(bits: number): FloatValue;
/** A double of this IEEE 754 bit pattern, NaN payloads included. */
export function doubleFromBits(bits: bigint | number): DoubleValue;

export const Runtime: { readonly Go: 1; readonly Cpp: 8 };
export const CommandType: {
  readonly Value: 0; readonly LoadLibrary: 1; readonly InvokeStaticMethod: 2; readonly GetType: 6; readonly Exception: 10;
};
export const ConnectionType: { readonly InMemory: 0; readonly Tcp: 1 };
export const StringMode: { readonly ASCII: 0; readonly UTF8: 1; readonly UTF16: 2 };
export const HEADER_LENGTH: 11;
export const MAX_NESTING_DEPTH: 1000;

/** The stable codes of QuorvelError. */
export type QuorvelErrorCode =
  | 'QUORVEL_BAD_ARGUMENTS' | 'QUORVEL_NO_BRIDGE' | 'QUORVEL_BRIDGE_NOT_LOADABLE' | 'QUORVEL_BRIDGE_FAILED'
  | 'QUORVEL_UNKNOWN_CONNECTION_TYPE' | 'QUORVEL_UNREACHABLE' | 'QUORVEL_REFUSED' | 'QUORVEL_DEADLINE'
  | 'QUORVEL_MISCONFIGURED' | 'QUORVEL_UNKNOWN_NATIVE_ERROR'
  | 'QUORVEL_ENCODE' | 'QUORVEL_DECODE' | 'QUORVEL_EXCEPTION' | 'QUORVEL_BAD_OPTIONS';

/** Every failure of the package. */
export class QuorvelError extends Error {
  constructor(code: QuorvelErrorCode, message: string, nativeCode?: number);
  readonly name: 'QuorvelError';
  readonly code: QuorvelErrorCode;
  /** The native core's result code (-1 to -9), or undefined for the package's own failures. */
  readonly nativeCode: number | undefined;
  /** The error for a native core result, with the core's text for it. */
  static fromNative(nativeCode: number, text?: string): QuorvelError;
}

export interface TransportOptions {
  /** The installation whose native core and bridges are used (default: the package's own). */
  baseDirectory?: string;
  /** true: the C++ bridge loaded in this process writes its daily error log again (default false). */
  cppErrorLog?: boolean;
}

export interface CallOptions {
  /** Cancels the call: the Promise rejects with an AbortError at once. */
  signal?: AbortSignal;
  /** The call's deadline in milliseconds, in place of the configured one. */
  timeoutMs?: number;
}

/** The native core, as the package loads it. */
export interface Transport {
  /** Sends a message and waits for the response, blocking the thread; throws a QuorvelError. */
  send(message: Uint8Array): Uint8Array;
  /** Sends a message on a thread of the package's own; rejects with a QuorvelError or an AbortError. */
  sendAsync(message: Uint8Array, options?: CallOptions): Promise<Uint8Array>;
}

export function openTransport(options?: TransportOptions): Transport;

export interface ClientOptions extends TransportOptions {
  /** 'in-memory' (the default) or the IPv4 address and port of a quorvel-host, '127.0.0.1:7001'. */
  route?: string;
  /** The bridge the client talks to. */
  runtime: 'cpp' | 'go';
  /** The deadline of every call in milliseconds, unless a call says otherwise. */
  timeoutMs?: number;
  /** A transport to use instead of opening one on the first call. */
  transport?: Transport;
}

/** The answer value of a call. */
export type AnswerValue = string | number | bigint | boolean | Command | undefined;

export interface Client {
  /** The same client, its calls made with these options. */
  with(options: CallOptions): Client;
  /** C++ bridge: "Successfully loaded library" or "failed"; Go bridge: true. */
  loadLibrary(path: string): Promise<AnswerValue>;
  /** Go bridge: opens the plug-in at `path` and makes it the current one; true. */
  getType(path: string): Promise<AnswerValue>;
  /** Go bridge: calls an exported function of the current plug-in; the reference text of its result. */
  invokeStaticMethod(name: string, ...args: PayloadValue[]): Promise<AnswerValue>;
  /** Sends a command of any type to the client's bridge; the whole answer command. */
  call(commandType: number, payload?: PayloadValue[]): Promise<Command>;
}

export function createClient(options: ClientOptions): Client;
