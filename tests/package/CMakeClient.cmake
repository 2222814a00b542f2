# Configures, builds and runs the client against an installed prefix only:
# cmake -DPREFIX=... -DSOURCE=... -DBINARY=... -DGENERATOR=... -DCXX=... [-DFLAGS=...] -P CMakeClient.cmake
file(REMOVE_RECURSE ${BINARY})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_CXX_FLAGS=${FLAGS}
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${BINARY}/quorvel-package-client WORKING_DIRECTORY ${BINARY} COMMAND_ERROR_IS_FATAL ANY)
