# Mirrors the Go module into a copy: cmake -DSOURCE=<go/> -DCOPY=<copy> -P CopySources.cmake
# Files gone from the source go from the copy; Binaries/ in the copy belongs to the build.
file(GLOB_RECURSE copied RELATIVE ${COPY} ${COPY}/*)
foreach(file IN LISTS copied)
  if(NOT file MATCHES "^Binaries/" AND NOT EXISTS ${SOURCE}/${file})
    file(REMOVE ${COPY}/${file})
  endif()
endforeach()
file(COPY ${SOURCE}/ DESTINATION ${COPY}
  FILES_MATCHING PATTERN "*.go" PATTERN "*.c" PATTERN "*.h" PATTERN "go.mod" PATTERN "go.sum"
  PATTERN Binaries EXCLUDE)
