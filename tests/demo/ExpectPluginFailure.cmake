# Runs the demo on a layout without the sample plug-in: it has to go on past the failed
# step, report it and exit with 1. cmake -DDEMO=<quorvel-demo> -P ExpectPluginFailure.cmake
execute_process(COMMAND ${DEMO} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}${errors}")
if(NOT result EQUAL 1)
  message(FATAL_ERROR "the demo exited with ${result}, expected 1")
endif()
# The host refuses the missing plug-in and still stops cleanly.
foreach(line "[FAILED] LoadLibrary of the sample plug-in: "
             "[FAILED] LoadLibrary of the sample plug-in, through quorvel-host: Quorvel native error code: -7"
             "[ok] quorvel-host stopped on SIGTERM with exit code 0" "[ok] Go bridge heartbeat is 31 30")
  string(FIND "${output}" "${line}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the demo did not report: ${line}")
  endif()
endforeach()
