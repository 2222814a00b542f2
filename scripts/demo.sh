#!/usr/bin/env bash
# Builds everything, installs the installation layout into ./dist (or $1), installs the npm
# package there for the demo's Node.js client, and runs the end-to-end demo from it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
layout=${1:-$root/dist}
"$root/scripts/build.sh" "$root/build"
rm -rf "$layout"
cmake --install "$root/build" --prefix "$layout" >/dev/null
tarball=$(ls "$root"/build/quorvel-*.tgz)
npm install --prefix "$layout" --no-save --no-package-lock --no-audit --no-fund --no-update-notifier "$tarball" >/dev/null
echo "Installed the layout and the npm package $(basename "$tarball") into $layout"
"$layout/bin/quorvel-demo"
