# Cross build for macOS (x86_64 or arm64) with zig, which brings libc++ and the headers and
# stubs of the macOS C library, so that no Apple SDK is needed:
#   cmake -S . -B build-macos-x86_64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/zig-macos.cmake \
#     -DQUORVEL_ZIG=<zig executable> -DQUORVEL_MACOS_ARCH=x86_64   (or arm64)
# scripts/macos-cross.sh installs zig and builds both. Archives are made by Debian's llvm-ar.
set(CMAKE_SYSTEM_NAME Darwin)
set(QUORVEL_MACOS_ARCH x86_64 CACHE STRING "Processor of the macOS build: x86_64 or arm64")
set(CMAKE_SYSTEM_PROCESSOR ${QUORVEL_MACOS_ARCH})
# The oldest macOS the files are made for: the first one that runs on arm64 as well.
set(QUORVEL_MACOS_MINIMUM 11.0)
if(QUORVEL_MACOS_ARCH STREQUAL "arm64")
  set(quorvel_zig_target aarch64-macos.${QUORVEL_MACOS_MINIMUM})
elseif(QUORVEL_MACOS_ARCH STREQUAL "x86_64")
  set(quorvel_zig_target x86_64-macos.${QUORVEL_MACOS_MINIMUM})
else()
  message(FATAL_ERROR "QUORVEL_MACOS_ARCH is x86_64 or arm64, not '${QUORVEL_MACOS_ARCH}'")
endif()
if(NOT QUORVEL_ZIG)
  message(FATAL_ERROR "QUORVEL_ZIG names the zig executable (scripts/macos-cross.sh installs one)")
endif()
# try_compile projects read this file again: they need both settings too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORVEL_ZIG QUORVEL_MACOS_ARCH)

# A compiler given as a list: the executable, then the arguments it always needs.
set(CMAKE_C_COMPILER ${QUORVEL_ZIG} cc -target ${quorvel_zig_target})
set(CMAKE_CXX_COMPILER ${QUORVEL_ZIG} c++ -target ${quorvel_zig_target})
find_program(CMAKE_AR NAMES llvm-ar llvm-ar-14 REQUIRED)
find_program(CMAKE_RANLIB NAMES llvm-ranlib llvm-ranlib-14 REQUIRED)
# zig picks the architecture and the system's files itself; no Xcode to ask.
set(CMAKE_OSX_ARCHITECTURES "" CACHE STRING "" FORCE)
set(CMAKE_OSX_SYSROOT "" CACHE PATH "" FORCE)
set(CMAKE_OSX_DEPLOYMENT_TARGET "" CACHE STRING "" FORCE)
