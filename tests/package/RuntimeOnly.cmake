# The runtime component holds the three bridges (the addon in its two builds), the native core
# under every file name the transmitters look for, with its transport; nothing else:
# cmake -DBUILD_DIR=... -DPREFIX=... -P RuntimeOnly.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --component runtime
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT installed)
set(expected libQuorvelCppRuntime.so libQuorvelGoRuntime.so QuorvelNodejsRuntimeAddon.node QuorvelNodejsRuntimeAddon.napi.node
  Binaries/Native/Linux/X64/libQuorvelCppRuntimeNative.so Binaries/Native/Linux/X64/libQuorvelGoRuntimeNative.so
  Binaries/Native/Linux/X64/libQuorvelNativeTransport.so
  Binaries/Native/Windows/X64/QuorvelNodejsRuntimeNative.dll Binaries/Native/Windows/X64/libnode.dll)
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "the runtime component installed [${installed}], expected [${expected}]")
endif()
if(NOT IS_SYMLINK ${PREFIX}/Binaries/Native/Linux/X64/libQuorvelGoRuntimeNative.so)
  message(FATAL_ERROR "libQuorvelGoRuntimeNative.so is not a link to the C++ core's file")
endif()
