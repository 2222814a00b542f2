// Loads the C++ bridge the way the native core does (dlopen with RTLD_LAZY alone,
// CreateCppReceiver, virtual calls on ICppReceiver, buffers owned by the caller) and
// exchanges real messages with it.
//
// Usage: quorvel-cpp-test-host <libQuorvelCppRuntime.so> <loadable fixture .so>
#include <dlfcn.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "QuorvelWireBuilder.h"
#include "core/interfaces/ICppReceiver.h"

namespace {

using QuorvelNS::Cpp::Core::Interfaces::ICppReceiver;
using Bytes = std::vector<unsigned char>;

constexpr unsigned char cppRuntime = QUORVEL_WIRE_RUNTIME_CPP;
constexpr unsigned char valueType = QUORVEL_WIRE_COMMAND_VALUE;
constexpr unsigned char loadLibraryType = QUORVEL_WIRE_COMMAND_LOAD_LIBRARY;
constexpr unsigned char invokeStaticMethodType = QUORVEL_WIRE_COMMAND_INVOKE_STATIC_METHOD;

// The bytes of a builder message, which is freed.
Bytes taken(QuorvelWireMessage m) {
    Bytes bytes(m.bytes, m.bytes + m.length);
    QuorvelWireFree(&m);
    return bytes;
}

Bytes header(unsigned char runtime, unsigned char commandType, unsigned char runtimeVersion,
             unsigned char connectionType, unsigned char writerMark) {
    return taken(QuorvelWireHeader(runtime, runtimeVersion, connectionType, writerMark, commandType));
}

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes message;
    for (const Bytes& part : parts) message.insert(message.end(), part.begin(), part.end());
    return message;
}

Bytes text(const std::string& characters) {
    QuorvelWireMessage m = {nullptr, 0, 0};
    QuorvelWireAddStringBytes(&m, QUORVEL_WIRE_STRING_ASCII, characters.data(), characters.size());
    return taken(m);
}

Bytes nestedHeader(uint32_t count, unsigned char runtime, unsigned char commandType) {
    QuorvelWireMessage m = {nullptr, 0, 0};
    QuorvelWireAddCommand(&m, static_cast<int32_t>(count), runtime, commandType);
    return taken(m);
}

Bytes request(unsigned char commandType, const Bytes& payload) {
    return join({header(cppRuntime, commandType, 0, 1, 5), payload});
}

// The answer to a request(): runtime version = request byte 9, connection type = byte 2.
Bytes answer(const std::string& result) {
    return join({header(cppRuntime, valueType, 5, 1, cppRuntime), text(result)});
}

std::string hex(const Bytes& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
        out += ' ';
    }
    return out;
}

struct Results {
    int passed = 0;
    int failed = 0;

    void check(const std::string& name, bool ok, const std::string& detail = "") {
        (ok ? passed : failed)++;
        std::cout << (ok ? "ok   " : "FAIL ") << name << (ok || detail.empty() ? "" : ": " + detail) << '\n';
    }

    void expectBytes(const std::string& name, const Bytes& actual, const Bytes& expected) {
        check(name, actual == expected, "got " + hex(actual) + "expected " + hex(expected));
    }
};

// The response to a message, sent from a buffer the host owns.
Bytes send(ICppReceiver& receiver, Bytes message) {
    return receiver.SendCommand(message.data(), static_cast<int>(message.size()));
}

// The text of what the call threw, or "" when it threw nothing.
std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}

// The exchanges; an unexpected exception ends them and is reported by main.
void exchangeMessages(ICppReceiver* (*create)(), const std::string& fixturePath, Results& results) {
    std::unique_ptr<ICppReceiver> receiver(create());
    std::unique_ptr<ICppReceiver> secondReceiver(create());

    results.check("two receivers are separate objects", receiver && secondReceiver && receiver != secondReceiver);
    results.expectBytes("heartbeat", receiver->HeartBeat(nullptr, 0), {0x31, 0x30});

    // Nested first, while the fixture is not yet loaded: the nested command loads it, and
    // its answer text then becomes the path of the outer command, which names no library.
    const bool loadedBefore = dlopen(fixturePath.c_str(), RTLD_LAZY | RTLD_NOLOAD) != nullptr;
    results.expectBytes("nested command",
                        send(*receiver, request(loadLibraryType, join({nestedHeader(1, cppRuntime, loadLibraryType),
                                                                       text(fixturePath)}))),
                        answer("failed"));
    results.check("nested command loaded its library",
                  !loadedBefore && dlopen(fixturePath.c_str(), RTLD_LAZY | RTLD_NOLOAD) != nullptr);

    results.expectBytes("load library", send(*receiver, request(loadLibraryType, text(fixturePath))),
                        answer("Successfully loaded library"));
    results.expectBytes("load missing library",
                        send(*secondReceiver, request(loadLibraryType, text("/nonexistent/libQuorvelMissing.so"))),
                        answer("failed"));

    const std::string noHandler =
        failureOf([&] { send(*receiver, request(invokeStaticMethodType, text(fixturePath))); });
    results.check("command type without handler", noHandler == "Handler not found", "threw \"" + noHandler + "\"");
    results.expectBytes("receiver still answers after a failure",
                        send(*receiver, request(loadLibraryType, text(fixturePath))),
                        answer("Successfully loaded library"));

    receiver.reset();
    results.expectBytes("second receiver outlives the first", secondReceiver->HeartBeat(nullptr, 0), {0x31, 0x30});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " <libQuorvelCppRuntime.so> <loadable fixture .so>\n";
        return 2;
    }
    const std::string bridgePath = argv[1];
    const std::string fixturePath = argv[2];

    void* bridge = dlopen(bridgePath.c_str(), RTLD_LAZY);
    if (bridge == nullptr) {
        std::cerr << "cannot load the bridge: " << dlerror() << '\n';
        return 1;
    }
    using Factory = ICppReceiver* (*)();
    auto create = reinterpret_cast<Factory>(dlsym(bridge, "CreateCppReceiver"));
    if (create == nullptr) {
        std::cerr << "the bridge exports no CreateCppReceiver\n";
        return 1;
    }
    Results results;
    try {
        exchangeMessages(create, fixturePath, results);
    } catch (const std::exception& error) {
        results.check("exchange", false, std::string("unexpected exception: ") + error.what());
    }
    std::cout << results.passed << " passed, " << results.failed << " failed\n";
    return results.failed == 0 ? 0 : 1;
}
