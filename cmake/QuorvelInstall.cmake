# quorvel_strip_installed(<path below the prefix> <component>): strips a file installed by
# install(FILES|PROGRAMS|CODE) when the installation is asked to strip (the packages are);
# CMake strips only what install(TARGETS) installs.
function(quorvel_strip_installed path component)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${path}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()" COMPONENT ${component})
endfunction()
