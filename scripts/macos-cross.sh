#!/usr/bin/env bash
# Cross-builds the macOS parts for x86_64 and arm64 with zig and checks what was built:
#   scripts/macos-cross.sh [build base]        (default: build-macos)
# Each processor gets a build folder below the base (x86_64, arm64): the C++ bridge, the native
# core with its in-memory route, quorvel-wire and the C++ codec and bridge test programs, which
# are built and linked but not run. zig comes from PyPI (ziglang), installed by pip into a
# virtual environment below the base; ccache sits in front of it when installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
base=$(realpath -m "${1:-$root/build-macos}")
zig_version=0.17.1

"$root/scripts/install-deps.sh"
venv=$base/zig-venv
if [ ! -f "$venv/ziglang-$zig_version" ]; then
  python3 -m venv "$venv"
  "$venv/bin/pip" install --quiet --disable-pip-version-check "ziglang==$zig_version"
  touch "$venv/ziglang-$zig_version"
fi
zig=$(realpath "$("$venv/bin/python" -c 'import os, ziglang; print(os.path.join(os.path.dirname(ziglang.__file__), "zig"))')")

source "$root/scripts/lib/compiler-cache.sh"
# Each clone installs zig anew, so ccache's default check (the compiler's time stamp) would
# miss across clones; the version names the compiler instead.
export CCACHE_COMPILERCHECK="string:ziglang-$zig_version"

failures=0
# check <what> <condition command...>: prints the outcome; a failed check fails the run at its end.
check() {
  local what=$1
  shift
  if "$@" >/dev/null 2>&1; then
    echo "  ok    $what"
  else
    echo "  FAIL  $what"
    failures=$((failures + 1))
  fi
}
has_line() { grep -qxF -- "$1" <<<"$2"; }
has_text() { grep -qF -- "$1" <<<"$2"; }
# Every library the dylib loads (listed with its own name) is libSystem, or libc++ when linked
# dynamically.
only_system_libraries() {
  local own used
  own=$(llvm-objdump --macho --dylib-id "$1" | tail -n 1)
  used=$(llvm-objdump --macho --dylibs-used "$1" | tail -n +2 | awk '{print $1}' | grep -vxF -- "$own")
  [ -n "$used" ] && ! grep -vxE '/usr/lib/libSystem\.B\.dylib|/usr/lib/libc\+\+\.1\.dylib' <<<"$used"
}
no_so_name() { ! strings -a "$1" | grep -qE '\.so($|[^A-Za-z0-9_])'; }

# check_library <file> <Mach-O cpu type> <exported symbols, demangled; one a line> <strings it must hold...>
check_library() {
  local file=$1 cpu=$2 exports=$3 header names text
  shift 3
  echo "$file"
  header=$(llvm-objdump --macho --private-header "$file" | awk '$1 == "MH_MAGIC_64" {print $2, $5}')
  check "Mach-O dylib for $cpu" test "$header" = "$cpu DYLIB"
  check "install name @rpath/$(basename "$file")" \
    test "$(llvm-objdump --macho --dylib-id "$file" | tail -n 1)" = "@rpath/$(basename "$file")"
  check "depends on libSystem (and libc++) only" only_system_libraries "$file"
  names=$(llvm-nm --extern-only --defined-only --demangle --format=just-symbols "$file")
  while IFS= read -r symbol; do
    check "exports $symbol" has_line "$symbol" "$names"
  done <<<"$exports"
  text=$(strings -a -n 3 "$file")
  for name in "$@"; do
    check "holds \"$name\"" has_line "$name" "$text"
  done
  check "names no .so file" no_so_name "$file"
}

# check_program <file> <Mach-O cpu type>
check_program() {
  local header
  header=$(llvm-objdump --macho --private-header "$1" | awk '$1 == "MH_MAGIC_64" {print $2, $5}')
  check "$(basename "$1"): Mach-O program for $2" test "$header" = "$2 EXECUTE"
}

# The receiver's factory and the C++ client API (names as llvm-nm prints them).
bridge_exports='_CreateCppReceiver
_cppLibInstance
_SendCommand_Fn
_ReadResponse_Fn
QuorvelNS::Cpp::Common::Transmitter::Initialize()
QuorvelNS::Cpp::Common::Transmitter::SendCommand(unsigned char*, int)
QuorvelNS::Cpp::Core::Interpreter::Interpreter::Execute(std::__1::shared_ptr<QuorvelNS::Cpp::Core::Command::Command>, QuorvelNS::Cpp::Core::Definitions::ConnectionType, ConnectionData, unsigned char)
QuorvelNS::Cpp::Core::Command::Command::Command(QuorvelNS::Cpp::Core::Definitions::Runtime const&, QuorvelNS::Cpp::Core::Definitions::CommandType const&, std::__1::deque<std::__1::any, std::__1::allocator<std::__1::any> >)
QuorvelCppException::QuorvelCppException(std::__1::basic_string<char, std::__1::char_traits<char>, std::__1::allocator<char> > const&)'
core_exports='_SendCommand
_ReadResponse
_QuorvelNativeLastError'

for arch in x86_64 arm64; do
  case $arch in
    x86_64) cpu=X86_64 folder=X64 ;;
    arm64) cpu=ARM64 folder=Arm64 ;;
  esac
  build=$base/$arch
  echo "=== macOS $arch: $build"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${launchers[@]}" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/zig-macos.cmake" -DQUORVEL_ZIG="$zig" \
    -DQUORVEL_MACOS_ARCH=$arch -DQUORVEL_GTEST_SOURCE_DIR=/usr/src/googletest >/dev/null
  cmake --build "$build"

  core_folder=Binaries/Native/MacOs/$folder
  check_library "$build/lib/libQuorvelCppRuntime.dylib" $cpu "$bridge_exports" \
    libQuorvelCppRuntimeNative.dylib MacOs $folder
  check_library "$build/lib/$core_folder/libQuorvelCppRuntimeNative.dylib" $cpu "$core_exports" \
    libQuorvelCppRuntime.dylib libQuorvelGoRuntime.dylib $core_folder libQuorvelNativeTransport.dylib
  for program in quorvel-wire quorvel-codec-tests QuorvelBridgeTests QuorvelTransmitterTests; do
    check_program "$build/bin/$program" $cpu
  done
done
if [ "$failures" -gt 0 ]; then
  echo "macOS checks: $failures failed" >&2
  exit 1
fi
echo "macOS checks: all passed (the test programs are built, not run)"
