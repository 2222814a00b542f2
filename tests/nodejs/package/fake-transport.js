'use strict';
// A stand-in for the package's native transport (lib/transport.js, openTransport's result) as
// the client uses it: sendAsync records every message and answers with what
// `answer(message, options)` returns or throws, as the real one resolves with the bridge's
// response or rejects with its error.
function fakeTransport(answer) {
  const sent = [];
  return {
    sent,
    async sendAsync(message, options = {}) {
      sent.push({ message, options });
      return answer(message, options);
    },
  };
}

module.exports = { fakeTransport };
