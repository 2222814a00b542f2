// What the core, the transport and quorvel-host share: the loopback rule both sides apply, the
// file reader's problems, and the LoadLibrary request and answer the host's --preload uses.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FileText.h"
#include "LoadLibraryMessage.h"
#include "Loopback.h"
#include "QuorvelWireBuilder.h"

namespace {

using Bytes = std::vector<unsigned char>;
using namespace QuorvelNS::Native;

// Takes over the message: the struct is copied, but its `bytes` still point at the caller's
// buffer, which is freed here. A caller must not read or free its own message afterwards.
Bytes bytesOf(QuorvelWireMessage message) {
    Bytes bytes(message.bytes, message.bytes + message.length);
    QuorvelWireFree(&message);
    return bytes;
}

TEST(LoopbackRule, TellsLoopbackHostsInEveryAddressForm) {
    // Being near to loopback is not enough: a mapped IPv6 form, a three-part address, a missing
    // closing bracket and an empty string all count as outside. A missing port is fine, as in
    // 127.0.0.1.
    const struct {
        const char* address;
        bool loopback;
    } cases[] = {
        {"127.0.0.1:7001", true},
        {"127.255.3.4:1", true},
        {"127.0.0.1", true},
        {"localhost:7001", true},
        {"[::1]:7001", true},
        {"0.0.0.0:7001", false},
        {"[::]:7001", false},
        {"128.0.0.1:1", false},
        {"10.0.0.1:7001", false},
        {"[::ffff:127.0.0.1]:1", false},
        {"localhost.example:1", false},
        {"127.0.0:1", false},
        {"[::1", false},
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsLoopbackHost(HostOfAddress(c.address)), c.loopback) << c.address;
    }
}

TEST(FileText, ReadsEveryByteOrSaysWhyNot) {
    const auto folder = std::filesystem::temp_directory_path() / ("quorvel-common-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // The explicit length 5 keeps the NUL and what follows it; built from the literal alone, the
    // string would end after "a".
    const std::string bytes("a\0b\r\n", 5);
    // The temporary stream is closed at the end of this statement, so the bytes are on file before
    // ReadFileText opens it.
    std::ofstream(folder / "file", std::ios::binary) << bytes;
    std::ofstream(folder / "empty").close();

    EXPECT_EQ(ReadFileText(folder / "file").text, bytes);
    // Empty text alone does not mean failure, so Read() has to tell an empty file from an
    // unreadable one.
    const FileText empty = ReadFileText(folder / "empty");
    EXPECT_TRUE(empty.Read());
    EXPECT_EQ(empty.text, "");
    EXPECT_EQ(ReadFileText(folder / "missing").problem, "no such file");
    EXPECT_EQ(ReadFileText(folder).problem, "not a regular file");
    std::filesystem::remove_all(folder);
}

TEST(LoadLibraryMessage, IsTheRequestEveryClientWrites) {
    for (const unsigned char runtime : {QUORVEL_WIRE_RUNTIME_CPP, QUORVEL_WIRE_RUNTIME_GO}) {
        // Built with the wire builder rather than LoadLibraryRequest, so the two encodings are
        // compared byte for byte.
        QuorvelWireMessage expected = QuorvelWireRequest(runtime, QUORVEL_WIRE_COMMAND_LOAD_LIBRARY);
        QuorvelWireAddString(&expected, "/srv/plugins/x.so");
        EXPECT_EQ(LoadLibraryRequest(runtime, "/srv/plugins/x.so"), bytesOf(expected)) << int(runtime);
    }
}

TEST(LoadLibraryMessage, TellsALoadedLibraryFromEveryOtherAnswer) {
    // Each case passes a lambda that appends its elements to a fresh Value message by reference;
    // bytesOf then frees that message.
    auto answer = [](auto add) {
        QuorvelWireMessage m = QuorvelWireRequest(QUORVEL_WIRE_RUNTIME_CPP, QUORVEL_WIRE_COMMAND_VALUE);
        add(m);
        return bytesOf(m);
    };
    // Only a pointer is passed on, so libraryLoadedAnswer has to end in a NUL.
    const Bytes loadedText =
        answer([](QuorvelWireMessage& m) { QuorvelWireAddString(&m, libraryLoadedAnswer.data()); });
    // Exactly two answers count as loaded: the full text and a true Bool. One extra character, as
    // in "library!", is already a refusal, and a response cut short must give false rather than be
    // read past its end.
    const struct {
        const char* what;
        Bytes response;
        bool loaded;
    } cases[] = {
        {"the C++ bridge's text", loadedText, true},
        {"failed", answer([](QuorvelWireMessage& m) { QuorvelWireAddString(&m, "failed"); }), false},
        {"the text with more after it",
         answer([](QuorvelWireMessage& m) { QuorvelWireAddString(&m, "Successfully loaded library!"); }), false},
        {"the Go bridge's true", answer([](QuorvelWireMessage& m) { QuorvelWireAddBool(&m, 1); }), true},
        {"false", answer([](QuorvelWireMessage& m) { QuorvelWireAddBool(&m, 0); }), false},
        {"no value", answer([](QuorvelWireMessage&) {}), false},
        {"cut inside the value", Bytes(loadedText.begin(), loadedText.end() - 3), false},
        {"cut inside the header", Bytes(loadedText.begin(), loadedText.begin() + 5), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AnswersLibraryLoaded(c.response), c.loaded) << c.what;
    }
}

}  // namespace
