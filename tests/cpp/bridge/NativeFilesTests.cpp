// Where each build's transmitter and native core look for each other, below the base directory.
// Every platform's row is written down; each build checks its own, at compile time as well, so
// that the macOS cross-builds check theirs without running.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/definitions/NativeFiles.h"

namespace {

namespace NativeFiles = QuorvelNS::Cpp::Core::Definitions::NativeFiles;

struct Layout {
    std::string_view platform;
    std::string_view coreFolder;
    std::string_view cppCore;
    std::string_view cppBridge;
    std::string_view goBridge;
    std::string_view transport;
};

constexpr Layout layouts[] = {
    {"Linux x86-64", "Binaries/Native/Linux/X64", "libQuorvelCppRuntimeNative.so", "libQuorvelCppRuntime.so",
     "libQuorvelGoRuntime.so", "libQuorvelNativeTransport.so"},
    {"macOS x86-64", "Binaries/Native/MacOs/X64", "libQuorvelCppRuntimeNative.dylib", "libQuorvelCppRuntime.dylib",
     "libQuorvelGoRuntime.dylib", "libQuorvelNativeTransport.dylib"},
    // An arm64 process cannot load an x86-64 core: its core has a folder of its own.
    {"macOS arm64", "Binaries/Native/MacOs/Arm64", "libQuorvelCppRuntimeNative.dylib", "libQuorvelCppRuntime.dylib",
     "libQuorvelGoRuntime.dylib", "libQuorvelNativeTransport.dylib"},
};

#if defined(__APPLE__) && defined(__aarch64__)
constexpr Layout thisBuild = layouts[2];
#elif defined(__APPLE__)
constexpr Layout thisBuild = layouts[1];
#else
constexpr Layout thisBuild = layouts[0];
#endif

static_assert(NativeFiles::coreFolder == thisBuild.coreFolder);
static_assert(NativeFiles::cppCore == thisBuild.cppCore);
static_assert(NativeFiles::cppBridge == thisBuild.cppBridge);
static_assert(NativeFiles::goBridge == thisBuild.goBridge);
static_assert(NativeFiles::transport == thisBuild.transport);

TEST(NativeFiles, TheBuildPutsTheCoreWhereTheTransmitterLooks) {
    const std::string expected = std::string(thisBuild.coreFolder) + "/" + std::string(thisBuild.cppCore);
    const std::string built = QUORVEL_NATIVE_CORE_PATH;
    ASSERT_GE(built.size(), expected.size());
    EXPECT_EQ(built.substr(built.size() - expected.size()), expected) << thisBuild.platform;
    EXPECT_EQ(std::string(NativeFiles::coreFolder),
              std::string("Binaries/Native/") + NativeFiles::systemFolder + "/" + NativeFiles::architectureFolder);
}

}  // namespace
