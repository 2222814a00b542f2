// Node.js client of the demo, written as an application of the npm package: `quorvel` is
// installed into the base directory (npm install --prefix <base> quorvel-<version>.tgz), so
// require finds it from bin/. It asks the C++ bridge, in this process, to load one library
// and prints "<name> <value>" lines: the bytes it sent and got (the client's transport is
// wrapped to show them) and the answer.
// Usage: node quorvel-demo-nodejs.js <library>
'use strict';

const library = process.argv[2];
if (library === undefined) {
  console.error('usage: quorvel-demo-nodejs.js <library>');
  process.exit(2);
}

const hex = (bytes) => Buffer.from(bytes).toString('hex');

// The package's own transport (its prebuilt native core and bridges), tapped.
function tappedTransport(quorvel) {
  const transport = quorvel.openTransport();
  return {
    send: transport.send,
    async sendAsync(message, options) {
      console.log(`request ${hex(message)}`);
      const response = await transport.sendAsync(message, options);
      console.log(`response ${hex(response)}`);
      return response;
    },
  };
}

async function main() {
  // Inside main, so that a missing package is reported like any other failure.
  const quorvel = require('quorvel');
  const cpp = quorvel.createClient({ runtime: 'cpp', transport: tappedTransport(quorvel), timeoutMs: 10000 });
  console.log(`answer ${JSON.stringify(await cpp.loadLibrary(library))}`);
}

main().catch((error) => {
  console.log(`error ${error.code} ${error.message}`);
  process.exitCode = 1;
});
