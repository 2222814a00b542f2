# Sourced by the build scripts: `launchers` holds the CMake options that put ccache in front of
# the compilers when it is installed; CCACHE_BASEDIR lets clones in other folders share it.
launchers=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
  launchers=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
