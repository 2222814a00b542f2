'use strict';
// A stand-in for the package's native transport (lib/transport.js, openTransport's result):
// it records every message and answers with what `answer(message, options)` returns or
// throws, as the real one answers with the bridge's response or rejects with its error.
function fakeTransport(answer) {
  const sent = [];
  return {
    sent,
    send(message) {
      sent.push({ message, options: undefined });
      return answer(message, undefined);
    },
    async sendAsync(message, options = {}) {
      sent.push({ message, options });
      return answer(message, options);
    },
  };
}

module.exports = { fakeTransport };
