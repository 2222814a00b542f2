# Installs the runtime, host and demo components of a build into a fresh layout:
# cmake -DBUILD_DIR=... -DLAYOUT=... [-DREMOVE=<relative path>] -P InstallLayout.cmake
file(REMOVE_RECURSE ${LAYOUT})
foreach(component runtime host demo)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${LAYOUT} --component ${component}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
if(REMOVE)
  file(REMOVE ${LAYOUT}/${REMOVE})
endif()
