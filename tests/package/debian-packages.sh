#!/usr/bin/env bash
# Builds the Debian packages of a build folder, installs them on this machine, starts the
# installed host as its systemd unit would, sends calls through the installed native core and
# Go bridge, stops the host with SIGTERM, purges the packages and checks that nothing is left.
# The packages are purged whatever happens. Exit code 77: skipped (not root, no dpkg, or the
# packages, their user or their folder already on this machine).
# Usage: debian-packages.sh <build dir> <source dir> <package prefix> <quorvel-installed-core-client> <cpack>
set -euo pipefail
build=$1 source=$2 prefix=$3 client=$4 cpack=$5
packages=(quorvel-runtime quorvel-dev quorvel-host)
unit=/lib/systemd/system/quorvel-host.service
config=/etc/default/quorvel-host
enabled=/etc/systemd/system/multi-user.target.wants/quorvel-host.service
core=$prefix/Binaries/Native/Linux/X64/libQuorvelCppRuntimeNative.so

skip() {
    echo "skipped: $*"
    exit 77
}
[ "$(id -u)" -eq 0 ] || skip "installing packages needs root"
command -v dpkg >/dev/null || skip "no dpkg on this machine"
for package in "${packages[@]}"; do
    ! dpkg-query -W "$package" >/dev/null 2>&1 || skip "$package is known to dpkg on this machine already"
done
! getent passwd quorvel >/dev/null || skip "a user quorvel exists on this machine already"
[ ! -e "$prefix" ] || skip "$prefix exists on this machine already"

work=$(mktemp -d)
host_pid=""
cleanup() {
    if [ -n "$host_pid" ]; then
        kill -KILL "$host_pid" 2>/dev/null || true
    fi
    dpkg --purge "${packages[@]}" >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
step() { echo "== $*"; }
fail() {
    echo "FAILED: $*" >&2
    exit 1
}

step "cpack"
"$cpack" --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || {
    cat "$work/cpack.log"
    fail "cpack"
}
debs=()
for package in "${packages[@]}"; do
    debs+=("$(ls "$work/${package}"_*.deb)")
done

step "dependencies"
depends() { dpkg-deb -f "$1" Depends; }
depends "${debs[0]}" | grep -q 'libgrpc++' || fail "quorvel-runtime does not depend on libgrpc++: $(depends "${debs[0]}")"
depends "${debs[1]}" | grep -q 'quorvel-runtime (= ' || fail "quorvel-dev does not depend on quorvel-runtime"
depends "${debs[2]}" | grep -q 'quorvel-runtime (= ' || fail "quorvel-host does not depend on quorvel-runtime"
for deb in "${debs[@]}"; do
    echo "$(dpkg-deb -f "$deb" Package): $(depends "$deb")"
done

step "dpkg -i"
dpkg -i "${debs[@]}" >"$work/dpkg.log" 2>&1 || {
    cat "$work/dpkg.log"
    fail "dpkg -i"
}

step "installed files"
for file in "$core" "$prefix/libQuorvelGoRuntime.so" "$prefix/bin/quorvel-host" "$prefix/include/QuorvelCppRuntime" \
    "$prefix/lib/pkgconfig/QuorvelCppRuntime.pc" "$unit" "$config"; do
    [ -e "$file" ] || fail "$file is not installed"
done
grep -q '^QUORVEL_HOST_OPTIONS="--listen 127\.0\.0\.1:[0-9]*"$' "$config" ||
    fail "the default configuration does not listen on loopback only: $(grep QUORVEL_HOST_OPTIONS "$config")"
getent passwd quorvel | grep -q ':/usr/sbin/nologin$' || fail "no system user quorvel: $(getent passwd quorvel)"
# Nothing may lead back to this build: no RPATH but $ORIGIN, no path of the build or source tree.
# The Go bridge's record of its build command (lines "build<TAB>-flag=...") names them, which
# nothing reads back.
while read -r file; do
    if readelf -d "$file" 2>/dev/null | grep -E 'R(UN)?PATH' | grep -v '\[\$ORIGIN[^]:]*\]'; then
        fail "$file has a search path outside the installation"
    fi
    if strings -a "$file" | grep -F -e "$build" -e "$source" | grep -v $'^build\t'; then
        fail "$file names the build or source tree"
    fi
done < <(find "$prefix" "$unit" "$config" -type f)

step "systemd-analyze verify"
if command -v systemd-analyze >/dev/null; then
    # It warns of unknown keys and still exits 0: any word from it is a failure.
    verified=$(systemd-analyze verify "$unit" 2>&1) || fail "systemd-analyze verify: $verified"
    [ -z "$verified" ] || fail "systemd-analyze verify: $verified"
else
    echo "no systemd-analyze on this machine"
fi

step "systemctl enable"
# Works without a running systemd: it only links the unit. Removing the package unlinks it.
if command -v systemctl >/dev/null; then
    systemctl enable --quiet quorvel-host.service
    [ -L "$enabled" ] || fail "systemctl enable made no link $enabled"
else
    echo "no systemctl on this machine"
fi

step "the host as the unit starts it"
# An administrator's change: any free port, and the installation's own folder may be loaded.
sed -i 's|^QUORVEL_HOST_OPTIONS=.*|QUORVEL_HOST_OPTIONS="--listen 127.0.0.1:0 --allow-load '"$prefix"' --grace-seconds 2"|' \
    "$config"
unit_value() { sed -n "s/^$1=//p" "$unit"; }
(
    set -a
    # shellcheck disable=SC1090
    . "$(unit_value EnvironmentFile)"
    set +a
    # The unit's User, Group, NoNewPrivileges and empty capability sets; $QUORVEL_HOST_OPTIONS
    # splits into words as systemd splits it.
    eval "exec setpriv --reuid=$(unit_value User) --regid=$(unit_value Group) --init-groups --no-new-privs \
        --bounding-set=-all --inh-caps=-all -- $(unit_value ExecStart)"
) >"$work/host.log" 2>&1 &
host_pid=$!
port=""
for _ in $(seq 100); do
    port=$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/host.log")
    [ -n "$port" ] && break
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.2
done
[ -n "$port" ] || fail "the host did not start: $(cat "$work/host.log")"
cat "$work/host.log"
[ "$(ps -o user= -p "$host_pid")" = quorvel ] || fail "the host does not run as quorvel"

step "calls through the installed native core and Go bridge"
loadable=$prefix/libQuorvelCppRuntime.so
refused=/usr/lib/x86_64-linux-gnu/libm.so.6
for library in "$core" "$prefix/libQuorvelGoRuntime.so"; do
    answers=$(timeout 60 "$client" "$library" "$port" "$loadable" "$refused") || fail "the client of $library failed"
    echo "$library:"
    echo "$answers"
    [ "$(sed -n 1p <<<"$answers")" = "core $core" ] || fail "$library did not send through $core"
    sed -n 2p <<<"$answers" | grep -q '^ok ' || fail "LoadLibrary of $loadable failed"
    sed -n 3p <<<"$answers" | grep -q '^error -7 .*PERMISSION_DENIED' || fail "LoadLibrary of $refused was not refused"
done

step "SIGTERM"
kill -TERM "$host_pid"
status=0
wait "$host_pid" || status=$?
host_pid=""
tail -n 2 "$work/host.log"
[ "$status" -eq 0 ] || fail "the host exited with $status"

step "dpkg --purge"
dpkg --purge "${packages[@]}" >"$work/dpkg.log" 2>&1 || {
    cat "$work/dpkg.log"
    fail "dpkg --purge"
}
for package in "${packages[@]}"; do
    ! dpkg-query -W "$package" >/dev/null 2>&1 || fail "$package is still known to dpkg"
done
for left in "$prefix" "$unit" "$config" "$enabled"; do
    [ ! -e "$left" ] && [ ! -L "$left" ] || fail "$left is left after the purge"
done
! getent passwd quorvel >/dev/null || fail "the user quorvel is left after the purge"
! getent group quorvel >/dev/null || fail "the group quorvel is left after the purge"
echo "packages built, installed, used and purged"
