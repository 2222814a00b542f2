#!/usr/bin/env bash
# Installs the packed npm package into a new folder outside the repository, as an application
# does, and checks what was installed: the expected files only, no path of the build or source
# tree in them, no search path but $ORIGIN; then require and import in the Node.js on PATH.
# Usage: install.sh <tarball> <application folder> <build dir> <source dir>
set -euo pipefail
tarball=$1 app=$2 build=$3 source=$4
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -rf "$app"
mkdir -p "$app"
cd "$app"
echo '{"name": "quorvel-npm-test-app", "version": "1.0.0", "private": true}' > package.json
npm install --no-audit --no-fund --no-update-notifier "$tarball" >/dev/null
package=$app/node_modules/quorvel

# The package's own JavaScript, types and README, and the prebuilds: exactly the runtime
# installation for linux-x64 (no V8 build, no link), and the win32-x64 addon when the build
# packed one.
prebuilds="prebuilds/linux-x64/Binaries/Native/Linux/X64/libQuorvelCppRuntimeNative.so
prebuilds/linux-x64/Binaries/Native/Linux/X64/libQuorvelNativeTransport.so
prebuilds/linux-x64/Binaries/Native/Windows/X64/QuorvelNodejsRuntimeNative.dll
prebuilds/linux-x64/Binaries/Native/Windows/X64/libnode.dll
prebuilds/linux-x64/QuorvelNodejsRuntimeAddon.napi.node
prebuilds/linux-x64/libQuorvelCppRuntime.so
prebuilds/linux-x64/libQuorvelGoRuntime.so"
installed=$(cd "$package" && find . -type f -o -type l | sed 's|^\./||' | sort)
[ "$(grep '^prebuilds/' <<<"$installed" | grep -v '^prebuilds/win32-x64/QuorvelNodejsRuntimeAddon\.napi\.node$')" = \
  "$(sort <<<"$prebuilds")" ] || fail "installed prebuilds differ:
$(diff <(sort <<<"$prebuilds") <(grep '^prebuilds/' <<<"$installed") || true)"
others=$(grep -v '^prebuilds/' <<<"$installed" | grep -v -E '^(index\.(js|mjs|d\.ts)|package\.json|README\.md|lib/[A-Za-z]+\.js)$' || true)
[ -z "$others" ] || fail "files beyond the package's own: $others"
for file in index.js index.mjs index.d.ts package.json lib/transport.js; do
    [ -f "$package/$file" ] || fail "$file is missing"
done

while IFS= read -r file; do
    # Go's record of its build command (lines "build\t...") is the one mention nothing reads back.
    if strings -a "$file" | grep -F -e "$build" -e "$source" | grep -v $'^build\t'; then
        fail "$file names the build or source tree"
    fi
    if readelf -d "$file" 2>/dev/null | grep -E 'R(UN)?PATH' | grep -v '\[\$ORIGIN[^]:]*\]'; then
        fail "$file has a search path other than \$ORIGIN"
    fi
done < <(find "$package" -type f)

cat > probe.mjs <<'EOT'
import * as quorvel from 'quorvel';
export { quorvel };
EOT
node -e "if (typeof require('quorvel').openTransport !== 'function') process.exit(1)" || fail "require('quorvel')"
node --input-type=module -e "import { openTransport } from 'quorvel'; if (typeof openTransport !== 'function') process.exit(1)" ||
    fail "import from 'quorvel'"
echo "installed $(basename "$tarball") into $app"
