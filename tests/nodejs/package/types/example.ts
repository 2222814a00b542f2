// Uses every export of the package as a TypeScript program would; `tsc --noEmit --strict`
// must accept it (nodejs.package.types). It is type-checked only, never run.
import {
  encode, decode, decodeHeader, plainValue, TypedValue, Command, command,
  int32, uint32, int64, uint64, float, double, byte, char, bool, string,
  stringFromBytes, floatFromBits, doubleFromBits,
  Runtime, CommandType, ConnectionType, StringMode, HEADER_LENGTH, MAX_NESTING_DEPTH,
  QuorvelError, openTransport, createClient,
  type Client, type Transport, type PayloadValue, type DecodedHeader, type AnswerValue, type QuorvelErrorCode,
} from 'quorvel';

async function inMemory(): Promise<void> {
  const go: Client = createClient({ runtime: 'go', baseDirectory: '/opt/quorvel', timeoutMs: 5000 });
  const loaded: AnswerValue = await go.loadLibrary('/opt/quorvel/plugins/sampleplugin.so');
  await go.getType('/opt/quorvel/plugins/sampleplugin.so');
  const controller = new AbortController();
  const reference = await go.with({ signal: controller.signal, timeoutMs: 100 })
    .invokeStaticMethod('Add', int32(1), int64(2n), 'text', true, 1.5, 3n);
  controller.abort();
  const answer: Command = await go.call(CommandType.GetType, [string('/p.so', 'utf8')]);
  const first: AnswerValue = answer.payload.length > 0 ? plainValue(answer.payload[0] as TypedValue) : undefined;
  console.log(loaded, reference, first);
}

async function remote(): Promise<void> {
  const cpp = createClient({ runtime: 'cpp', route: '127.0.0.1:7001', cppErrorLog: false });
  try {
    const text = await cpp.loadLibrary('/opt/quorvel/lib/libexample.so');
    if (typeof text === 'string') console.log(text.toUpperCase());
  } catch (error) {
    if (error instanceof QuorvelError) {
      const code: QuorvelErrorCode = error.code;
      const nativeCode: number | undefined = error.nativeCode;
      console.log(code, nativeCode, error.message);
    } else if (error instanceof Error && error.name === 'AbortError') {
      console.log('cancelled');
    }
  }
}

function codec(): void {
  const values: PayloadValue[] = [
    int32(-1), uint32(1), int64(5), uint64(5n), float(1.5), double(2), byte(255), char(-1),
    bool(true), string('ab', StringMode.ASCII), stringFromBytes(new Uint8Array([0x61]), 0),
    floatFromBits(0x7fc00001), doubleFromBits(0x7ff0000000000001n),
    command(Runtime.Go, CommandType.Value, ['nested']),
    new Command(Runtime.Cpp, CommandType.LoadLibrary, []),
    { runtime: Runtime.Cpp, commandType: CommandType.GetType, payload: [] },
  ];
  const message: Uint8Array = encode(command(Runtime.Cpp, CommandType.LoadLibrary, values),
    { connectionType: ConnectionType.Tcp, address: '127.0.0.1', port: 7001, runtimeVersion: 0, writerMark: Runtime.Cpp });
  const header: DecodedHeader = decodeHeader(message);
  const root: Command = decode(message);
  for (const value of root.payload) {
    if (value instanceof TypedValue && value.type === 'int64') {
      const big = value.value as bigint;
      console.log(big + 1n, value.mode, value.raw);
    }
  }
  const failure = QuorvelError.fromNative(-7, 'host 127.0.0.1:7001 refused the call: UNAUTHENTICATED: no bearer token');
  const own = new QuorvelError('QUORVEL_DECODE', 'bad');
  console.log(header.port, HEADER_LENGTH + MAX_NESTING_DEPTH, failure.code, own.nativeCode);
}

function scripts(): void {
  const transport: Transport = openTransport({ baseDirectory: '/opt/quorvel', cppErrorLog: true });
  const response: Uint8Array = transport.send(encode(command(Runtime.Cpp, CommandType.LoadLibrary, [string('/l.so', 'ascii')])));
  const controller = new AbortController();
  transport.sendAsync(response, { signal: controller.signal, timeoutMs: 10 }).then((bytes: Uint8Array) => decode(bytes));
  transport.sendAsync(response).catch((error: unknown) => console.log(error));
  createClient({ runtime: 'go', transport });
}

void inMemory;
void remote;
void codec;
void scripts;
