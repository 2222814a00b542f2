# The native core of the macOS build, libQuorvelCppRuntimeNative.dylib, with its in-memory
# route. The remote transport and quorvel-host need gRPC, which this build leaves out: the core
# still looks for the transport under its macOS name on a remote request, and without it
# answers such requests with CoreMisconfigured.
message(STATUS "macOS: the remote transport (libQuorvelNativeTransport) and quorvel-host are left out: they need gRPC, which the macOS build does not have")

include(Common.cmake)

add_library(QuorvelNativeRoute STATIC core/InMemoryRoute.cpp)
target_include_directories(QuorvelNativeRoute PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/core)
target_link_libraries(QuorvelNativeRoute PUBLIC QuorvelNativeCommon)

add_library(QuorvelNativeCore SHARED core/NativeCore.cpp core/RemoteRoute.cpp)
target_include_directories(QuorvelNativeCore PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/transport)
target_link_libraries(QuorvelNativeCore PRIVATE QuorvelNativeRoute)
# macOS has no RTLD_DEEPBIND; its two-level namespace already binds the transport's references
# to the libraries it was linked against. Nor does Apple's linker know -Bsymbolic or
# --exclude-libs: the route is compiled hidden instead, so that the core exports its C
# functions only, and its own calls bind locally there anyway.
target_compile_definitions(QuorvelNativeCore PRIVATE QUORVEL_TRANSPORT_DEEPBIND=0)
set_target_properties(QuorvelNativeCommon QuorvelNativeRoute QuorvelNativeCore PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
set_target_properties(QuorvelNativeCore PROPERTIES
  OUTPUT_NAME QuorvelCppRuntimeNative
  LIBRARY_OUTPUT_DIRECTORY ${QUORVEL_NATIVE_DIR})
add_dependencies(QuorvelNativeCore QuorvelCppRuntime)

install(TARGETS QuorvelNativeCore LIBRARY DESTINATION ${QUORVEL_NATIVE_FOLDER} COMPONENT runtime)
