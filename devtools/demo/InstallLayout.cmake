# Installs the build into a fresh layout: cmake -DBUILD_DIR=... -DLAYOUT=... [-DREMOVE=<relative path>] -P InstallLayout.cmake
file(REMOVE_RECURSE ${LAYOUT})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${LAYOUT} COMMAND_ERROR_IS_FATAL ANY)
if(REMOVE)
  file(REMOVE ${LAYOUT}/${REMOVE})
endif()
