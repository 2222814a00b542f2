# The macOS build: the C++ bridge (libQuorvelCppRuntime.dylib), the native core with its
# in-memory route, quorvel-wire and the C++ codec and bridge tests. Made on Linux with zig
# (scripts/macos-cross.sh, cmake/toolchains/zig-macos.cmake); its test programs are built and
# linked there but not run.
message(STATUS "macOS: the Node.js addon is left out: it is built for Linux and Windows only")
message(STATUS "macOS: the Go bridge is left out: its c-shared build and its core folder are made for Linux only")

# The core's folder names the processor (cpp/core/definitions/NativeFiles.h says why).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(arm64|aarch64)$")
  set(QUORVEL_NATIVE_FOLDER Binaries/Native/MacOs/Arm64)
else()
  set(QUORVEL_NATIVE_FOLDER Binaries/Native/MacOs/X64)
endif()
set(QUORVEL_NATIVE_DIR ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/${QUORVEL_NATIVE_FOLDER})

# CMake asks the running macOS (sw_vers) whether it knows rpaths; a cross build has none to ask,
# and every macOS the files are made for does: libraries are named @rpath/<file>, and programs
# carry the rpaths that find them.
if(NOT CMAKE_SHARED_LIBRARY_RUNTIME_C_FLAG)
  foreach(language C CXX)
    set(CMAKE_SHARED_LIBRARY_RUNTIME_${language}_FLAG "-Wl,-rpath,")
    set(CMAKE_EXECUTABLE_RUNTIME_${language}_FLAG "-Wl,-rpath,")
  endforeach()
endif()

# GoogleTest from its sources when given a folder (the cross build takes Debian's
# /usr/src/googletest), otherwise the installed package.
set(QUORVEL_GTEST_SOURCE_DIR "" CACHE PATH "GoogleTest sources to build the tests with, instead of an installed GoogleTest")
if(QUORVEL_GTEST_SOURCE_DIR)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${QUORVEL_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # GoogleTest 1.12 uses FLT_MAX without <cfloat>, which newer libc++ headers no longer bring.
  target_compile_options(gtest PUBLIC -include cfloat)
  # Its own warnings are not ours to keep clean.
  target_compile_options(gtest PRIVATE -w)
else()
  find_package(GTest REQUIRED)
endif()
# Tests are listed when ctest runs, not after the build: the build machine cannot run them.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)

# A cross build must not search the build machine's /usr/include (its C library's headers would
# come along): the header-only packages are taken from a folder that holds them alone.
# quorvel_header_only_package(<target> <folder below /usr/include>)
function(quorvel_header_only_package target folder)
  find_path(package_include ${folder} PATHS /usr/include NO_DEFAULT_PATH NO_CACHE REQUIRED)
  set(only ${CMAKE_BINARY_DIR}/header-only/${folder})
  file(MAKE_DIRECTORY ${only})
  file(CREATE_LINK ${package_include}/${folder} ${only}/${folder} SYMBOLIC)
  add_library(${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${target} SYSTEM INTERFACE ${only})
endfunction()
if(CMAKE_CROSSCOMPILING)
  quorvel_header_only_package(nlohmann_json::nlohmann_json nlohmann)
  quorvel_header_only_package(CLI11::CLI11 CLI)
endif()

add_subdirectory(cpp)
add_subdirectory(native)
add_subdirectory(devtools/wire-builder)
add_subdirectory(devtools/wire-tool)
add_subdirectory(tests/cpp/support)
add_subdirectory(tests/cpp/codec)
add_subdirectory(tests/cpp/bridge)
