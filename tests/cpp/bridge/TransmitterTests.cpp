// Runs against a copy of the bridge in a folder without a native core, so that the
// transmitter's states can be walked one by one.
#include <dlfcn.h>
#include <unistd.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "QuorvelCppException.h"
#include "common/Transmitter.h"
#include "common/TransmitterWrapper.h"
#include "pch.h"

using QuorvelNS::Cpp::Common::Transmitter;

namespace {

std::string thrownMessage(const std::function<void()>& action) {
    try {
        action();
    } catch (const QuorvelCppException& error) {
        return error.what();
    }
    return "(nothing thrown)";
}

// A scripted native core: SendCommand answers `nativeResult`, ReadResponse notes what the
// buffer held when it was called and fills it with 0xEE.
int nativeResult = 0;
int readResponseCalls = 0;
std::vector<unsigned char> bufferSeenByReadResponse;

int scriptedSendCommand(unsigned char*, int) {
    return nativeResult;
}

int scriptedReadResponse(unsigned char* buffer, int length) {
    ++readResponseCalls;
    bufferSeenByReadResponse.assign(buffer, buffer + length);
    std::fill(buffer, buffer + length, 0xEE);
    return length;
}

class TransmitterState : public ::testing::Test {
protected:
    // Back to "not loaded"; loaded libraries stay loaded, as in any process.
    void SetUp() override {
        cppLibInstance = nullptr;
        SendCommand_Fn = nullptr;
        ReadResponse_Fn = nullptr;
        readResponseCalls = 0;
        bufferSeenByReadResponse.clear();
    }

    std::string send() {
        unsigned char message[11] = {8};
        return thrownMessage([&] { Transmitter::SendCommand(message, sizeof message); });
    }
};

}  // namespace

TEST(LibraryLocation, ThisLibraryPathIsTheBridgesFolder) {
    const std::string expected = QUORVEL_ISOLATED_BRIDGE_DIR "/";
    EXPECT_EQ(getThisLibraryPath(), expected);

    const auto start = std::filesystem::current_path();
    std::filesystem::current_path("/");
    EXPECT_EQ(getThisLibraryPath(), expected);
    EXPECT_EQ(getCurrentWorkingDirectory(), "/");
    std::filesystem::current_path(start);
    EXPECT_EQ(getCurrentWorkingDirectory(), start.string());
    EXPECT_NE(getCurrentWorkingDirectory().back(), '/');
}

TEST_F(TransmitterState, MissingNativeLibraryIsReportedAndTriedAgain) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(thrownMessage([] { Transmitter::Initialize(); }),
                  "Error while loading QuorvelCppRuntimeNative library");
        EXPECT_EQ(cppLibInstance, nullptr);
    }
}

TEST_F(TransmitterState, SendingBeforeInitializeIsRefused) {
    EXPECT_EQ(send(), "Error in TransmitterWrapper::SendCommand. Transmitter not initialized.");
}

TEST_F(TransmitterState, LibraryWithoutReadResponseKeepsWhatWasFound) {
    cppLibInstance = dlopen(QUORVEL_FIXTURE_NATIVE_WITHOUT_READ_RESPONSE, RTLD_LAZY);
    ASSERT_NE(cppLibInstance, nullptr) << dlerror();
    void* library = cppLibInstance;

    EXPECT_EQ(thrownMessage([] { Transmitter::Initialize(); }), "Error while loading functions");
    EXPECT_EQ(cppLibInstance, library);
    EXPECT_EQ(reinterpret_cast<void*>(SendCommand_Fn), dlsym(library, "SendCommand"));
    EXPECT_EQ(ReadResponse_Fn, nullptr);
    EXPECT_EQ(send(), "Error in TransmitterWrapper::SendCommand. Transmitter not initialized.");

    // Only the missing lookup is repeated: once it can succeed, Initialize completes.
    ReadResponse_Fn = scriptedReadResponse;
    EXPECT_EQ(Transmitter::Initialize(), 0);
}

TEST_F(TransmitterState, InitializeSkipsWhatIsDone) {
    int notALibrary = 0;
    cppLibInstance = &notALibrary;  // dlsym on it would crash: nothing may be looked up
    SendCommand_Fn = scriptedSendCommand;
    ReadResponse_Fn = scriptedReadResponse;
    EXPECT_EQ(Transmitter::Initialize(), 0);
    EXPECT_EQ(cppLibInstance, &notALibrary);
    EXPECT_EQ(SendCommand_Fn, scriptedSendCommand);
    EXPECT_EQ(ReadResponse_Fn, scriptedReadResponse);
}

TEST_F(TransmitterState, NonPositiveNativeResultsAreErrorCodes) {
    SendCommand_Fn = scriptedSendCommand;
    ReadResponse_Fn = scriptedReadResponse;
    const struct {
        int code;
        const char* message;
    } cases[] = {{0, "Quorvel native error code: 0"},
                 {-3, "Quorvel native error code: -3"},
                 {-2147483647 - 1, "Quorvel native error code: -2147483648"}};
    for (const auto& [code, message] : cases) {
        nativeResult = code;
        EXPECT_EQ(send(), message);
    }
    EXPECT_EQ(readResponseCalls, 0);
}

TEST_F(TransmitterState, PositiveNativeResultIsTheResponseLength) {
    SendCommand_Fn = scriptedSendCommand;
    ReadResponse_Fn = scriptedReadResponse;
    nativeResult = 5;
    unsigned char message[11] = {8};
    const auto response = Transmitter::SendCommand(message, sizeof message);
    EXPECT_EQ(response, std::vector<unsigned char>(5, 0xEE));
    EXPECT_EQ(bufferSeenByReadResponse, std::vector<unsigned char>(5, 0));
    EXPECT_EQ(readResponseCalls, 1);
}
