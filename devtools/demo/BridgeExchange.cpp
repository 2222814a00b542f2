// Loads the C++ bridge as the native core does and has it carry out one LoadLibrary
// request; prints the request and the response, raw and decoded.
#include "BridgeExchange.h"

#include <dlfcn.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "core/interfaces/ICppReceiver.h"
#include "core/protocol/CommandDeserializer.h"
#include "core/protocol/CommandSerializer.h"

using QuorvelNS::Cpp::Core::Command::Command;
using QuorvelNS::Cpp::Core::Definitions::CommandType;
using QuorvelNS::Cpp::Core::Definitions::ConnectionType;
using QuorvelNS::Cpp::Core::Definitions::Runtime;
using QuorvelNS::Cpp::Core::Interfaces::ICppReceiver;
using QuorvelNS::Cpp::Core::Protocol::CommandDeserializer;
using QuorvelNS::Cpp::Core::Protocol::CommandSerializer;

namespace {

// Mixes printf and cout on one line; the order holds because the two are synchronized by default.
void PrintMessage(const char* title, const std::vector<unsigned char>& message) {
    std::cout << title << " (" << message.size() << " bytes):";
    for (unsigned char byte : message) {
        std::printf(" %02X", byte);
    }
    std::cout << "\n";
    std::cout.flush();
    PrintCommand(*CommandDeserializer(message).Decode(), 0);
}

}  // namespace

// The bridge is never closed with dlclose, so the receiver's code, including its virtual
// destructor, is still mapped when the receiver is destroyed on return. Exceptions from encoding,
// decoding or SendCommand are not caught here and reach the caller instead of becoming exit code
// 1.
int RunBridgeExchange(const std::string& bridgePath, const std::string& libraryToLoad) {
    void* bridge = dlopen(bridgePath.c_str(), RTLD_LAZY);
    // dlsym is skipped when dlopen failed, so one null test covers both a bridge that did not load
    // and one without the factory function.
    auto create = bridge == nullptr ? nullptr
                                     : reinterpret_cast<ICppReceiver* (*)()>(dlsym(bridge, "CreateCppReceiver"));
    if (create == nullptr) {
        std::cerr << "cannot load the bridge " << bridgePath << "\n";
        return 1;
    }
    std::unique_ptr<ICppReceiver> receiver(create());
    std::cout << "Loaded " << bridgePath << " and created a receiver.\n";

    // The path is stored as a std::string inside std::any, one of the text types that TextOf in
    // Answers.cpp also looks for.
    auto request = std::make_shared<Command>(Runtime::Cpp, CommandType::LoadLibrary,
                                             std::deque<std::any>{libraryToLoad});
    auto message = CommandSerializer().Encode(request, 0, ConnectionType::InMemory, {"0.0.0.0", 0});
    PrintMessage("LoadLibrary request", message);
    // The response is a temporary that lives until PrintMessage returns.
    PrintMessage("Response", receiver->SendCommand(message.data(), static_cast<int>(message.size())));
    return 0;
}
