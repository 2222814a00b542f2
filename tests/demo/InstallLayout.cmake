# Installs the runtime, host and demo components of a build into a fresh layout, and the npm
# package into its base directory as an application installs it, for the demo's Node.js client:
# cmake -DBUILD_DIR=... -DLAYOUT=... -DNPM=... -DNPM_TARBALL=... [-DREMOVE=<relative path>] -P InstallLayout.cmake
file(REMOVE_RECURSE ${LAYOUT})
foreach(component runtime host demo)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${LAYOUT} --component ${component}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
execute_process(COMMAND ${NPM} install --prefix ${LAYOUT} --no-save --no-package-lock --no-audit --no-fund
                        --no-update-notifier ${NPM_TARBALL}
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
if(REMOVE)
  file(REMOVE ${LAYOUT}/${REMOVE})
endif()
