// A Node.js client: binds the addon to the native core below a base directory and sends
// each request. Prints one line per request: "ok <response hex>" or "error <message>".
// Usage: node node-client.js <addon> <base directory> <request hex>...
'use strict';

const [addonPath, baseDirectory, ...requests] = process.argv.slice(2);
const quorvel = require(addonPath);
quorvel.initializeTransmitter(baseDirectory);
for (const hex of requests) {
  try {
    const response = quorvel.sendCommand(Uint8Array.from(Buffer.from(hex, 'hex')));
    console.log(`ok ${Buffer.from(response).toString('hex')}`);
  } catch (error) {
    console.log(`error ${error.message}`);
  }
}
