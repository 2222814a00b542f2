#!/usr/bin/env bash
# Installs the npm packages that the Node.js package's tests and benchmarks use (never the
# package itself) into a cache outside the source tree, once per version, and prints the
# folder whose node_modules holds them.
# Usage: scripts/fetch-npm-tools.sh   (cache: $QUORVEL_NPM_TOOLS_CACHE, default
#        ${XDG_CACHE_HOME:-$HOME/.cache}/quorvel/npm-tools)
set -euo pipefail
tools=(typescript@5.9.3 @msgpack/msgpack@3.1.3)
cache=${QUORVEL_NPM_TOOLS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvel/npm-tools}
dir=$cache/$(printf '%s\n' "${tools[@]}" | sha256sum | cut -c1-16)
if [ ! -f "$dir/.complete" ]; then
  mkdir -p "$cache"
  work=$(mktemp -d "$cache/.fetch.XXXXXX")
  trap 'rm -rf "$work"' EXIT
  (cd "$work" && echo '{"private": true}' > package.json &&
    npm install --silent --no-audit --no-fund --no-package-lock "${tools[@]}" >/dev/null)
  touch "$work/.complete"
  rm -rf "$dir"
  # Renamed into place last, so that an interrupted fetch leaves no half folder behind.
  mv "$work" "$dir"
  trap - EXIT
fi
echo "$dir"
