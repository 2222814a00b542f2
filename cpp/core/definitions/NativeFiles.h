#pragma once

// The file names of the bridges, the native core and its remote transport, and the core's
// folder below an installation's base directory, per platform. The bridge's transmitter, the
// native core and the tools that open either take them from here.

#if defined(__APPLE__)
#define QUORVEL_NATIVE_SYSTEM_FOLDER "MacOs"
#define QUORVEL_LIBRARY_SUFFIX ".dylib"
#else
#define QUORVEL_NATIVE_SYSTEM_FOLDER "Linux"
#define QUORVEL_LIBRARY_SUFFIX ".so"
#endif

// The core's folder names the processor it was built for. An arm64 Mac cannot load an x86_64
// core into an arm64 process (nor the other way round), and one installation may carry both,
// so its core lies in a folder of its own, Arm64: the name .NET and Windows give that
// processor beside X64. Every other build (Linux, the Intel Mac) keeps X64.
#if defined(__APPLE__) && defined(__aarch64__)
#define QUORVEL_NATIVE_ARCHITECTURE_FOLDER "Arm64"
#else
#define QUORVEL_NATIVE_ARCHITECTURE_FOLDER "X64"
#endif

namespace QuorvelNS::Cpp::Core::Definitions::NativeFiles {

inline constexpr const char* systemFolder = QUORVEL_NATIVE_SYSTEM_FOLDER;
inline constexpr const char* architectureFolder = QUORVEL_NATIVE_ARCHITECTURE_FOLDER;
// Below the base directory.
inline constexpr const char* coreFolder =
    "Binaries/Native/" QUORVEL_NATIVE_SYSTEM_FOLDER "/" QUORVEL_NATIVE_ARCHITECTURE_FOLDER;

inline constexpr const char* cppBridge = "libQuorvelCppRuntime" QUORVEL_LIBRARY_SUFFIX;
inline constexpr const char* goBridge = "libQuorvelGoRuntime" QUORVEL_LIBRARY_SUFFIX;
// In the core's folder.
inline constexpr const char* cppCore = "libQuorvelCppRuntimeNative" QUORVEL_LIBRARY_SUFFIX;
inline constexpr const char* transport = "libQuorvelNativeTransport" QUORVEL_LIBRARY_SUFFIX;

}  // namespace QuorvelNS::Cpp::Core::Definitions::NativeFiles
