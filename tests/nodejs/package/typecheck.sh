#!/usr/bin/env bash
# nodejs.package.types: `tsc --noEmit --strict` on the typed example against index.d.ts of the
# source folder, or of the copy QUORVEL_PACKAGE_DIR names (an installed package).
# Usage: typecheck.sh NODE
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
node=${1:?usage: $0 NODE}
tools=$("$here/../../../scripts/fetch-npm-tools.sh")
config=$here/types/tsconfig.json
if [ -n "${QUORVEL_PACKAGE_DIR:-}" ]; then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  config=$work/tsconfig.json
  printf '{"extends": "%s", "compilerOptions": {"paths": {"quorvel": ["%s/index.d.ts"]}}, "files": ["%s"]}\n' \
    "$here/types/tsconfig.json" "$QUORVEL_PACKAGE_DIR" "$here/types/example.ts" > "$config"
fi
"$node" "$tools/node_modules/typescript/bin/tsc" -p "$config"
echo "tsc --noEmit --strict: the typed example passes"
