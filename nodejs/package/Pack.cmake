# Stages the npm package in STAGE_DIR and packs it into TARBALL (see CMakeLists.txt).
file(REMOVE_RECURSE ${STAGE_DIR})
file(MAKE_DIRECTORY ${STAGE_DIR}/lib)
file(GLOB top_files ${SOURCE_DIR}/*.js ${SOURCE_DIR}/*.mjs ${SOURCE_DIR}/*.ts ${SOURCE_DIR}/*.json ${SOURCE_DIR}/*.md)
file(GLOB lib_files ${SOURCE_DIR}/lib/*.js)
file(COPY ${top_files} DESTINATION ${STAGE_DIR})
file(COPY ${lib_files} DESTINATION ${STAGE_DIR}/lib)

# The runtime component as an installation below the platform folder, stripped: no debug
# information naming the build tree.
set(linux ${STAGE_DIR}/prebuilds/linux-x64)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${linux} --component runtime --strip
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
# Node.js 12 takes the Node-API build too. npm packs no symbolic links, and the addon loads
# the core under its Windows file name.
file(REMOVE ${linux}/QuorvelNodejsRuntimeAddon.node ${linux}/Binaries/Native/Linux/X64/libQuorvelGoRuntimeNative.so)
# The Go bridge that records the Debian packages' prefix rather than the build tree.
file(COPY_FILE ${GO_RUNTIME} ${linux}/libQuorvelGoRuntime.so)
execute_process(COMMAND ${STRIP} ${linux}/libQuorvelGoRuntime.so COMMAND_ERROR_IS_FATAL ANY)

if(WIN32_ADDON)
  file(COPY ${WIN32_ADDON} DESTINATION ${STAGE_DIR}/prebuilds/win32-x64)
endif()

get_filename_component(destination ${TARBALL} DIRECTORY)
execute_process(COMMAND ${NPM} pack ${STAGE_DIR} --quiet
  WORKING_DIRECTORY ${destination} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
