// Node.js client of the demo: binds the native core of an installation through the addon,
// sends one request message and prints the answers as "<name> <value>" lines.
// Usage: node quorvel-demo-nodejs.js <addon.node> <base directory> <request as hex>
'use strict';

const [addonPath, baseDirectory, requestHex] = process.argv.slice(2);
if (requestHex === undefined) {
  console.error('usage: quorvel-demo-nodejs.js <addon.node> <base directory> <request as hex>');
  process.exit(2);
}

const quorvel = require(addonPath);
console.log(`initializeTransmitter ${quorvel.initializeTransmitter(baseDirectory)}`);
const response = quorvel.sendCommand(Uint8Array.from(Buffer.from(requestHex.replace(/\s+/g, ''), 'hex')));
console.log(`response ${Buffer.from(response).toString('hex')}`);
