'use strict';
// Finds the prebuilt addon of this platform. A few lines of our own rather than node-gyp-build:
// every Node.js version takes the one Node-API build, so there is nothing to choose but the
// platform folder, and the folder is also the native core's base directory.
const path = require('path');

const platform = `${process.platform}-${process.arch}`;
const prebuildDirectory = path.join(__dirname, '..', 'prebuilds', platform);

function loadAddon() {
  const file = path.join(prebuildDirectory, 'QuorvelNodejsRuntimeAddon.napi.node');
  try {
    return require(file);
  } catch (error) {
    if (error.code !== 'MODULE_NOT_FOUND') throw error;
    throw new Error(`quorvel has no prebuilt addon for ${platform} (looked for ${file})`);
  }
}

module.exports = { loadAddon, prebuildDirectory };
