'use strict';
// A client of one bridge (C++ or Go) on one route (in memory, or a quorvel-host at
// host:port): it builds the commands each bridge's handlers take, sends them without
// blocking the event loop and gives back the decoded answers.
const codec = require('./codec');
const { QuorvelError, PACKAGE_CODES } = require('./errors');

const { CommandType, ConnectionType, Runtime, StringMode } = codec;

// The string mode of the paths and names each bridge reads: the C++ bridge's LoadLibrary
// takes its path only as an ASCII-mode string (std::string); a UTF-8-mode one fails there
// with std::bad_any_cast. The Go bridge reads both modes, and writes UTF-8 itself.
const RUNTIMES = {
  cpp: { code: Runtime.Cpp, textMode: StringMode.ASCII },
  go: { code: Runtime.Go, textMode: StringMode.UTF8 },
};

function badOptions(message) {
  return new QuorvelError(PACKAGE_CODES.badOptions, message);
}

function parseRoute(route) {
  if (route === 'in-memory') return { connectionType: ConnectionType.InMemory };
  const match = typeof route === 'string' && /^(\d{1,3}(?:\.\d{1,3}){3}):(\d{1,5})$/.exec(route);
  const port = match ? Number(match[2]) : -1;
  if (!match || match[1].split('.').some((octet) => Number(octet) > 255) || port > 65535) {
    throw badOptions(`route is 'in-memory' or an IPv4 address and port such as '127.0.0.1:7001', not ${JSON.stringify(route)}`);
  }
  return { connectionType: ConnectionType.Tcp, address: match[1], port };
}

function checkTimeout(timeoutMs) {
  if (timeoutMs !== undefined && !(typeof timeoutMs === 'number' && timeoutMs > 0 && Number.isFinite(timeoutMs))) {
    throw badOptions(`timeoutMs is a positive number of milliseconds, not ${String(timeoutMs)}`);
  }
}

// The answer of a bridge: the response command of a Value answer; an Exception answer is
// the bridge's failure, with its message.
function answerOf(responseBytes) {
  const response = codec.decode(responseBytes);
  if (response.commandType === CommandType.Exception) {
    const first = response.payload.length > 0 ? codec.plainValue(response.payload[0]) : undefined;
    const message = typeof first === 'string' && first !== '' ? first : 'the bridge answered with an Exception without a message';
    throw new QuorvelError(PACKAGE_CODES.exception, message);
  }
  if (response.commandType !== CommandType.Value) {
    throw new QuorvelError(PACKAGE_CODES.decode,
      `the bridge answered with command type ${response.commandType}, neither a Value nor an Exception`);
  }
  return response;
}

class Client {
  constructor(target, transportSource, callOptions) {
    this._target = target;
    this._transportSource = transportSource;
    this._callOptions = callOptions;
  }

  // The same client, its calls made with these options: { signal, timeoutMs }.
  with(callOptions) {
    const options = Object.assign({}, this._callOptions, callOptions);
    checkTimeout(options.timeoutMs);
    return new Client(this._target, this._transportSource, options);
  }

  // Loads a library (C++ bridge: the answer text "Successfully loaded library", or "failed"
  // when the library cannot be loaded) or a Go plug-in (Go bridge: true).
  async loadLibrary(path) {
    return this._callForValue(CommandType.LoadLibrary, [this._text('path', path)]);
  }

  // Go bridge: opens the plug-in at `path` and makes it the current one; true.
  async getType(path) {
    return this._callForValue(CommandType.GetType, [this._text('path', path)]);
  }

  // Go bridge: calls the exported function `name` of the current plug-in with `args`;
  // the answer is the text of the reference under which the bridge keeps the result.
  async invokeStaticMethod(name, ...args) {
    return this._callForValue(CommandType.InvokeStaticMethod, [this._text('name', name)].concat(args));
  }

  // Sends a command of any type to the client's bridge; the whole answer command.
  async call(commandType, payload = []) {
    const request = codec.command(this._target.runtime, commandType, payload);
    const transport = this._transportSource();
    const response = await transport.sendAsync(codec.encode(request, this._target.header), this._callOptions);
    return answerOf(response);
  }

  async _callForValue(commandType, payload) {
    const answer = await this.call(commandType, payload);
    return answer.payload.length > 0 ? codec.plainValue(answer.payload[0]) : undefined;
  }

  _text(what, text) {
    if (typeof text !== 'string' || text === '') {
      throw new QuorvelError(PACKAGE_CODES.encode, `${what} is a non-empty string, not ${JSON.stringify(text)}`);
    }
    return codec.string(text, this._target.textMode);
  }
}

// options: { route: 'in-memory' | 'a.b.c.d:port', runtime: 'cpp' | 'go', timeoutMs?,
// transport? (an open transport to share), and the transport's own options (baseDirectory,
// cppErrorLog) for the one the client opens on its first call }.
function createClient(options = {}) {
  const runtime = RUNTIMES[options.runtime];
  if (!runtime) throw badOptions(`runtime is 'cpp' or 'go', not ${JSON.stringify(options.runtime)}`);
  const route = parseRoute(options.route === undefined ? 'in-memory' : options.route);
  checkTimeout(options.timeoutMs);
  let transport = options.transport;
  const transportSource = () => {
    if (!transport) {
      const transportOptions = {};
      if (options.baseDirectory !== undefined) transportOptions.baseDirectory = options.baseDirectory;
      if (options.cppErrorLog !== undefined) transportOptions.cppErrorLog = options.cppErrorLog;
      transport = require('./transport').openTransport(transportOptions);
    }
    return transport;
  };
  const target = { runtime: runtime.code, textMode: runtime.textMode, header: route };
  return new Client(target, transportSource, options.timeoutMs === undefined ? {} : { timeoutMs: options.timeoutMs });
}

module.exports = { createClient, Client };
