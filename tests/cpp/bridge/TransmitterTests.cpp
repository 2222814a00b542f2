// Runs against a copy of the bridge in a folder without a native core, so that the
// transmitter's states can be walked one by one.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "QuorvelCppException.h"
#include "TestSupport.h"
#include "common/Transmitter.h"
#include "common/TransmitterWrapper.h"
#include "core/definitions/WireFormat.h"
#include "pch.h"

using QuorvelNS::Cpp::Common::Transmitter;
using QuorvelTest::ErrorOf;

namespace {

// The scripted native core fixture, bound the way Initialize binds a native core.
struct ScriptedNative {
    // Has to stay the first member: members are initialised in declaration order, and each dlsym
    // below needs this handle. Nothing here closes it, so a later test in the same process gets
    // the same handle.
    void* library = dlopen(QUORVEL_FIXTURE_SCRIPTED_NATIVE, RTLD_LAZY);
    void (*scriptResult)(int) = reinterpret_cast<void (*)(int)>(dlsym(library, "ScriptResult"));
    void (*scriptDelivered)(int) = reinterpret_cast<void (*)(int)>(dlsym(library, "ScriptDelivered"));
    int (*readCalls)() = reinterpret_cast<int (*)()>(dlsym(library, "ReadCalls"));
    const unsigned char* (*seenBuffer)(int*) = reinterpret_cast<const unsigned char* (*)(int*)>(dlsym(library,
                                                                                                      "SeenBuffer"));

    // Returns a copy of the bytes the fixture reports for its last ReadResponse call, so that a
    // test can check how the transmitter prepared its buffer.
    std::vector<unsigned char> bufferSeenByReadResponse() const {
        int length = 0;
        const unsigned char* bytes = seenBuffer(&length);
        return {bytes, bytes + length};
    }
};

// Serves only as a recognisable non-null address for both function pointers; the test that uses it
// never sends.
int fakeNativeFunction(unsigned char*, int) {
    return 0;
}

class TransmitterState : public ::testing::Test {
protected:
    // Back to "not loaded"; loaded libraries stay loaded, as in any process.
    void SetUp() override {
        // These three globals are the transmitter's whole state as seen here. Initialize skips the
        // step for each one that is already set, so a value left by an earlier test would hide a
        // lookup.
        cppLibInstance = nullptr;
        SendCommand_Fn = nullptr;
        ReadResponse_Fn = nullptr;
    }

    // Binds the scripted native core through Initialize.
    void bindScriptedNative() {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_NE(native.library, nullptr) << dlerror();
        // With the handle already set, Initialize skips its search for the library, which would
        // fail in this folder, and goes straight to the function lookups.
        cppLibInstance = native.library;
        ASSERT_EQ(Transmitter::Initialize(), 0);
        ASSERT_EQ(reinterpret_cast<void*>(ReadResponse_Fn), dlsym(native.library, "ReadResponse"));
    }

    ScriptedNative native;

    // Sends a bare header, with the runtime byte set and the rest zero, and returns the error
    // text, or "<no exception>" when the send succeeds.
    std::string send() {
        unsigned char message[QUORVEL_WIRE_HEADER_LENGTH] = {QUORVEL_WIRE_RUNTIME_CPP};
        return ErrorOf([&] { Transmitter::SendCommand(message, sizeof message); });
    }
};

}  // namespace

TEST(LibraryLocation, ThisLibraryPathIsTheBridgesFolder) {
    const std::string expected = QUORVEL_ISOLATED_BRIDGE_DIR "/";
    EXPECT_EQ(getThisLibraryPath(), expected);

    const auto start = std::filesystem::current_path();
    // Moving to another folder separates the two functions: the library path must stay the same
    // while the working directory follows the move.
    std::filesystem::current_path("/");
    EXPECT_EQ(getThisLibraryPath(), expected);
    EXPECT_EQ(getCurrentWorkingDirectory(), "/");
    // The working directory belongs to the whole process, so it is put back before the remaining
    // checks.
    std::filesystem::current_path(start);
    EXPECT_EQ(getCurrentWorkingDirectory(), start.string());
    // Only the library path ends in a slash; a caller that appends a file name to the working
    // directory has to add its own. The root "/" is the exception.
    EXPECT_NE(getCurrentWorkingDirectory().back(), '/');
}

TEST_F(TransmitterState, MissingNativeLibraryIsReportedAndTriedAgain) {
    // The second round shows that a failure leaves the handle null, so that the next call searches
    // again and reports the same error.
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(ErrorOf([] { Transmitter::Initialize(); }), "Error while loading QuorvelCppRuntimeNative library");
        EXPECT_EQ(cppLibInstance, nullptr);
    }
}

TEST_F(TransmitterState, SendingBeforeInitializeIsRefused) {
    EXPECT_EQ(send(), "Error in TransmitterWrapper::SendCommand. Transmitter not initialized.");
}

TEST_F(TransmitterState, LibraryWithoutReadResponseKeepsWhatWasFound) {
    cppLibInstance = dlopen(QUORVEL_FIXTURE_NATIVE_WITHOUT_READ_RESPONSE, RTLD_LAZY);
    ASSERT_NE(cppLibInstance, nullptr) << dlerror();
    // Kept because cppLibInstance is pointed at another library further down, while SendCommand_Fn
    // must still match this one.
    void* library = cppLibInstance;

    EXPECT_EQ(ErrorOf([] { Transmitter::Initialize(); }), "Error while loading functions");
    EXPECT_EQ(cppLibInstance, library);
    EXPECT_EQ(reinterpret_cast<void*>(SendCommand_Fn), dlsym(library, "SendCommand"));
    EXPECT_EQ(ReadResponse_Fn, nullptr);
    // One of the two function pointers is not enough to send.
    EXPECT_EQ(send(), "Error in TransmitterWrapper::SendCommand. Transmitter not initialized.");

    // Only the missing lookup is repeated: once it can succeed, Initialize completes and
    // keeps the SendCommand it had found.
    cppLibInstance = native.library;
    EXPECT_EQ(Transmitter::Initialize(), 0);
    // Had the lookup been repeated, this pointer would now belong to native.library. The two
    // functions coming from different libraries is what proves the skip.
    EXPECT_EQ(reinterpret_cast<void*>(SendCommand_Fn), dlsym(library, "SendCommand"));
    EXPECT_EQ(reinterpret_cast<void*>(ReadResponse_Fn), dlsym(native.library, "ReadResponse"));
}

TEST_F(TransmitterState, InitializeSkipsWhatIsDone) {
    int notALibrary = 0;
    cppLibInstance = &notALibrary;  // dlsym on it would crash: nothing may be looked up
    SendCommand_Fn = fakeNativeFunction;
    ReadResponse_Fn = fakeNativeFunction;
    EXPECT_EQ(Transmitter::Initialize(), 0);
    EXPECT_EQ(cppLibInstance, &notALibrary);
    EXPECT_EQ(SendCommand_Fn, fakeNativeFunction);
    EXPECT_EQ(ReadResponse_Fn, fakeNativeFunction);
}

TEST_F(TransmitterState, NonPositiveNativeResultsAreErrorCodes) {
    bindScriptedNative();
    // The last code is the lowest int. It is written as a subtraction because the literal
    // 2147483648 does not fit an int.
    const struct {
        int code;
        const char* message;
    } cases[] = {{0, "Quorvel native error code: 0"},
                 {-3, "Quorvel native error code: -3"},
                 {-2147483647 - 1, "Quorvel native error code: -2147483648"}};
    for (const auto& [code, message] : cases) {
        native.scriptResult(code);
        EXPECT_EQ(send(), message);
        // An error code announces no response, so ReadResponse must not be called.
        EXPECT_EQ(native.readCalls(), 0);
    }
}

TEST_F(TransmitterState, PositiveNativeResultIsTheResponseLength) {
    bindScriptedNative();
    native.scriptResult(5);
    unsigned char message[QUORVEL_WIRE_HEADER_LENGTH] = {QUORVEL_WIRE_RUNTIME_CPP};
    const auto response = Transmitter::SendCommand(message, sizeof message);
    // The length comes from the send result and the contents from ReadResponse: the fixture fills
    // the buffer with 0xEE.
    EXPECT_EQ(response, std::vector<unsigned char>(5, 0xEE));
    // Before the read the buffer already had the announced length and held zeros.
    EXPECT_EQ(native.bufferSeenByReadResponse(), std::vector<unsigned char>(5, 0));
    EXPECT_EQ(native.readCalls(), 1);
}

TEST_F(TransmitterState, AResponseShorterThanAnnouncedIsAnError) {
    bindScriptedNative();
    // With 5 announced and 3 delivered, the last two bytes would still be the zeros of the fresh
    // buffer and would pass for data. A negative read result takes the same error path as a short
    // one.
    const struct {
        int announced, delivered;
        const char* message;
    } cases[] = {
        {5, 3, "Error in TransmitterWrapper::SendCommand. Native core announced 5 response bytes but delivered 3."},
        {5, 0, "Error in TransmitterWrapper::SendCommand. Native core announced 5 response bytes but delivered 0."},
        {5, -1, "Error in TransmitterWrapper::SendCommand. Native core announced 5 response bytes but delivered -1."},
        {5, 5, "<no exception>"},
        {5, 7, "<no exception>"},  // more than asked for cannot have been written: the buffer was full
    };
    for (const auto& [announced, delivered, message] : cases) {
        native.scriptResult(announced);
        native.scriptDelivered(delivered);
        EXPECT_EQ(send(), message) << delivered << " of " << announced;
    }
}
