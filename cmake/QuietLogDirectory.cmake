# C++ bridge tests run in a folder where the day's error log cannot be opened (a directory
# takes its name, for today and tomorrow), so QuorvelCppException skips its log line and
# its 500 ms pause. Tests of the log itself switch to a writable folder.
set(QUORVEL_QUIET_LOG_DIR ${CMAKE_BINARY_DIR}/quiet-log-cwd)
file(MAKE_DIRECTORY ${QUORVEL_QUIET_LOG_DIR})
add_test(NAME cpp.bridge.quiet-log-dir
  COMMAND sh -c "mkdir -p \"$1/_QuorvelCppErrorLogger_$(date +%F).txt\" \"$1/_QuorvelCppErrorLogger_$(date -d tomorrow +%F).txt\""
          sh ${QUORVEL_QUIET_LOG_DIR})
set_tests_properties(cpp.bridge.quiet-log-dir PROPERTIES FIXTURES_SETUP QuorvelQuietLogDir)

# Runs the given tests in that folder.
function(quorvel_run_in_quiet_log_dir)
  set_tests_properties(${ARGN} PROPERTIES
    WORKING_DIRECTORY ${QUORVEL_QUIET_LOG_DIR}
    FIXTURES_REQUIRED QuorvelQuietLogDir)
endfunction()
