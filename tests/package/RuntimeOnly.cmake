# The runtime component holds the three bridges (the addon in its two builds) and quorvel-host,
# nothing else:
# cmake -DBUILD_DIR=... -DPREFIX=... -P RuntimeOnly.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} --component runtime
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(GLOB_RECURSE installed LIST_DIRECTORIES true RELATIVE ${PREFIX} ${PREFIX}/*)
list(SORT installed)
set(expected bin bin/quorvel-host libQuorvelCppRuntime.so libQuorvelGoRuntime.so QuorvelNodejsRuntimeAddon.node QuorvelNodejsRuntimeAddon.napi.node)
list(SORT expected)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "the runtime component installed [${installed}], expected [${expected}]")
endif()
