# Installs components of a build into a fresh prefix:
# cmake -DBUILD_DIR=... -DLAYOUT=... -DCOMPONENTS=a,b -P Install.cmake
string(REPLACE "," ";" COMPONENTS "${COMPONENTS}")
file(REMOVE_RECURSE ${LAYOUT})
foreach(component IN LISTS COMPONENTS)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${LAYOUT} --component ${component}
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
