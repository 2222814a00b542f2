# Cross build for Windows x64 with Debian's MinGW-w64 (win32 thread model):
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64-x86_64.cmake ...
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(quorvel_mingw_prefix x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${quorvel_mingw_prefix}-gcc)
set(CMAKE_CXX_COMPILER ${quorvel_mingw_prefix}-g++)
set(CMAKE_RC_COMPILER ${quorvel_mingw_prefix}-windres)
set(CMAKE_DLLTOOL ${quorvel_mingw_prefix}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${quorvel_mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
