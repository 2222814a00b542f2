// Loads the C++ bridge the way the native core does and checks what only a separate process
// loading the library can see: dlopen with RTLD_LAZY alone, the C-linkage factory found by
// name, virtual calls on ICppReceiver across the library boundary with buffers the loader owns,
// an exception thrown inside the library caught here by its standard base, and receivers
// that live apart. The requests' contents are the unit tests' business.
//
// Usage: quorvel-cpp-test-loader <libQuorvelCppRuntime.so> <loadable fixture .so>
#include <dlfcn.h>

#include <cstdint>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "QuorvelWireBuilder.h"
#include "core/interfaces/ICppReceiver.h"

namespace {

using QuorvelNS::Cpp::Core::Interfaces::ICppReceiver;
using Bytes = std::vector<unsigned char>;

constexpr unsigned char loadLibraryType = QUORVEL_WIRE_COMMAND_LOAD_LIBRARY;
constexpr unsigned char invokeStaticMethodType = QUORVEL_WIRE_COMMAND_INVOKE_STATIC_METHOD;

// A request with one ASCII string; connection type 1, writer mark 5.
Bytes request(unsigned char commandType, const std::string& text) {
    QuorvelWireMessage m = QuorvelWireHeader(QUORVEL_WIRE_RUNTIME_CPP, 0, QUORVEL_WIRE_CONNECTION_TCP, 5, commandType);
    QuorvelWireAddStringBytes(&m, QUORVEL_WIRE_STRING_ASCII, text.data(), text.size());
    Bytes message(m.bytes, m.bytes + m.length);
    QuorvelWireFree(&m);
    return message;
}

// The answer text of a response to request(): the header, one string element, its text.
std::string answerText(const Bytes& response) {
    constexpr size_t textOffset = size_t{QUORVEL_WIRE_HEADER_LENGTH} + size_t{QUORVEL_WIRE_STRING_HEADER_LENGTH};
    return response.size() > textOffset ? std::string(response.begin() + textOffset, response.end())
                                        : "<" + std::to_string(response.size()) + " bytes>";
}

Bytes send(ICppReceiver& receiver, Bytes message) {
    return receiver.SendCommand(message.data(), static_cast<int>(message.size()));
}

int failures = 0;

void check(const std::string& name, bool ok, const std::string& detail = "") {
    if (!ok) failures++;
    std::cout << (ok ? "ok   " : "FAIL ") << name << (ok || detail.empty() ? "" : ": " + detail) << '\n';
}

void exchangeMessages(ICppReceiver* (*create)(), const std::string& fixturePath) {
    std::unique_ptr<ICppReceiver> receiver(create());
    std::unique_ptr<ICppReceiver> secondReceiver(create());
    check("two receivers are separate objects", receiver && secondReceiver && receiver != secondReceiver);

    const std::string loaded = answerText(send(*receiver, request(loadLibraryType, fixturePath)));
    check("a request through the virtual SendCommand", loaded == "Successfully loaded library", loaded);

    std::string thrown;
    try {
        send(*receiver, request(invokeStaticMethodType, fixturePath));
    } catch (const std::exception& error) {
        thrown = error.what();
    }
    check("the bridge's exception is caught as std::exception", thrown == "Handler not found",
          "threw \"" + thrown + "\"");
    const std::string again = answerText(send(*receiver, request(loadLibraryType, fixturePath)));
    check("the receiver answers after a failure", again == "Successfully loaded library", again);

    receiver.reset();
    const Bytes beat = secondReceiver->HeartBeat(nullptr, 0);
    check("second receiver outlives the first", beat == Bytes{0x31, 0x30});
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " <libQuorvelCppRuntime.so> <loadable fixture .so>\n";
        return 2;
    }
    void* bridge = dlopen(argv[1], RTLD_LAZY);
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
    try {
        exchangeMessages(create, argv[2]);
    } catch (const std::exception& error) {
        check("exchange", false, std::string("unexpected exception: ") + error.what());
    }
    return failures == 0 ? 0 : 1;
}
