'use strict';
// The package the tests run against: QUORVEL_PACKAGE_DIR (an installed copy), else the
// source folder nodejs/package.
const path = require('path');

const packageDir = process.env.QUORVEL_PACKAGE_DIR || path.join(__dirname, '../../../nodejs/package');
module.exports = { packageDir, quorvel: require(packageDir) };
