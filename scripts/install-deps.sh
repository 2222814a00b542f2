#!/usr/bin/env bash
# Installs the Debian packages the build and tests need; does nothing when all are present.
set -euo pipefail
packages=(cmake ninja-build g++ pkg-config clang-format-14 libgtest-dev libgmock-dev nlohmann-json3-dev libcli11-dev libbenchmark-dev libmsgpack-cxx-dev libgrpc++-dev libprotobuf-dev protobuf-compiler protobuf-compiler-grpc openssl g++-mingw-w64-x86-64-win32 clang-14 libclang-rt-14-dev wine wine64 ccache)
# The macOS cross-builds (scripts/macos-cross.sh): a virtual environment for zig from PyPI,
# GoogleTest's sources, llvm-ar for their archives, and llvm-objdump, llvm-nm and strings to
# check what they made.
packages+=(python3-venv googletest llvm binutils)
# The Debian packages (packaging/, test package.debian): dpkg-shlibdeps, the file type check
# CPack runs before it, systemd-analyze for the unit, and adduser for the host's user.
packages+=(dpkg-dev file systemd adduser)
# The host's load rows (bench/native/ghz-sweep.sh) build their request with xxd and read ghz's
# report with jq.
packages+=(jq xxd)
# install_missing [apt-get options] -- packages...: installs those not installed yet.
install_missing() {
  local options=() missing=() p
  while [ "$1" != "--" ]; do options+=("$1"); shift; done
  shift
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  local sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${options[@]}" "${missing[@]}"
}
install_missing -- "${packages[@]}"
# quorvel-host's metrics page (cpp-httplib) and its tests (promtool and a Prometheus server of
# their own). Without recommends: prometheus would bring the node exporter, a service of its own.
install_missing --no-install-recommends -- libcpp-httplib-dev prometheus
# npm fetches the Node.js versions the addon is built for (scripts/fetch-node.sh).
for tool in go node npm; do
  command -v "$tool" >/dev/null || { echo "error: '$tool' is not on PATH" >&2; exit 1; }
done
