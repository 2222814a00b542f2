# native/common: one place for each fact the core, the transport and quorvel-host share.
add_library(QuorvelNativeCommon STATIC
  common/FileText.cpp common/InstallLayout.cpp common/LoadLibraryMessage.cpp common/Loopback.cpp common/TokenFile.cpp)
target_include_directories(QuorvelNativeCommon PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/common ${PROJECT_SOURCE_DIR}/cpp)
target_link_libraries(QuorvelNativeCommon PUBLIC QuorvelWireReader)
