# Runs the demo on a layout without the sample plug-in: it has to go on past the failed
# step, report it and exit with 1. cmake -DDEMO=<quorvel-demo> -P ExpectPluginFailure.cmake
execute_process(COMMAND ${DEMO} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}${errors}")
if(NOT result EQUAL 1)
  message(FATAL_ERROR "the demo exited with ${result}, expected 1")
endif()
foreach(line "[FAILED] LoadLibrary of the sample plug-in" "[ok] Go bridge heartbeat is 31 30")
  string(FIND "${output}" "${line}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "the demo did not report: ${line}")
  endif()
endforeach()
