// The C++ bridge's receiver on any request, called as the native core calls it. A request
// either fails with QuorvelCppException (or std::bad_any_cast, which a handler lets through
// when an argument is of another kind) or gets a response that decodes to a Value command.
#include <any>
#include <memory>
#include <typeinfo>
#include <vector>

#include "FuzzSupport.h"
#include "QuorvelCppException.h"
#include "core/protocol/CommandDeserializer.h"
#include "core/receiver/QuorvelCppRuntime.h"

namespace {

using QuorvelNS::Cpp::Core::Definitions::CommandType;
using QuorvelNS::Cpp::Core::Definitions::Runtime;
using QuorvelNS::Cpp::Core::Interfaces::ICppReceiver;

void CheckResponse(const std::vector<unsigned char>& response) {
    std::shared_ptr<QuorvelNS::Cpp::Core::Command::Command> answer;
    try {
        answer = QuorvelNS::Cpp::Core::Protocol::CommandDeserializer(response).Decode();
    } catch (const QuorvelCppException& e) {
        QuorvelFuzz::Fail(std::string("the response does not decode: ") + e.what());
    }
    if (answer->runtime != Runtime::Cpp || answer->commandType != CommandType::Value) {
        QuorvelFuzz::Fail("the response is not a Value command of the C++ runtime");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::unique_ptr<ICppReceiver> receiver(CreateCppReceiver());

    auto request = QuorvelFuzz::Bytes(data, size);
    std::vector<unsigned char> response;
    try {
        response = receiver->SendCommand(request.data(), static_cast<int>(request.size()));
    } catch (const QuorvelCppException&) {
        return 0;
    } catch (const std::bad_any_cast&) {
        return 0;
    } catch (const std::exception& e) {
        QuorvelFuzz::Fail(std::string("SendCommand let through ") + typeid(e).name() + ": " + e.what());
    }
    CheckResponse(response);
    return 0;
}
