#include "core/interpreter/Interpreter.h"

#include <any>
#include <limits>

#include "QuorvelCppException.h"
#include "common/Transmitter.h"
#include "core/command/CommandTree.h"
#include "core/definitions/WireFormat.h"
#include "core/handler/CppHandler.h"
#include "core/interpreter/RequestAnswer.h"
#include "core/protocol/CommandDeserializer.h"
#include "core/protocol/TypeSerializer.h"
#include "core/protocol/WireWriter.h"

namespace QuorvelNS::Cpp::Core::Interpreter {

namespace {

constexpr size_t headerLength = QUORVEL_WIRE_HEADER_LENGTH;
// Enough for the usual answers ("Successfully loaded library", numbers) in one allocation.
constexpr size_t expectedResponseValueBytes = 40;

// The handlers keep nothing between requests, so every request and thread shares one table.
// Never destroyed: requests may still run on other threads while the process exits.
Handler::CppHandler& sharedHandler() {
    static Handler::CppHandler& handler = *new Handler::CppHandler();
    return handler;
}

// Holds a decoded request and takes it apart from the top when released. (A request that
// was carried out has no nested commands left; one that failed may keep all of them.)
class DecodedRequest {
public:
    explicit DecodedRequest(std::shared_ptr<Command::Command> root) : root(std::move(root)) {}
    DecodedRequest(const DecodedRequest&) = delete;
    DecodedRequest& operator=(const DecodedRequest&) = delete;
    ~DecodedRequest() { Command::ReleaseTree(std::move(root)); }

    const std::shared_ptr<Command::Command>& Root() const { return root; }

private:
    std::shared_ptr<Command::Command> root;
};

}  // namespace

std::vector<unsigned char> AnswerRequest(std::span<const unsigned char> message) {
    if (message.size() < headerLength) {
        throw QuorvelCppException("Error in Interpreter::Process. Message shorter than its 11-byte header.");
    }
    const DecodedRequest request(Protocol::CommandDeserializer(message).Decode());
    const std::any value = sharedHandler().ResponseValue(request.Root());
    // The response command written without building it.
    Protocol::WireWriter out(headerLength + expectedResponseValueBytes);
    unsigned char header[headerLength];
    PutAnswerHeader(header, message);
    out.Bytes(header, headerLength);
    Protocol::TypeSerializer::WriteValueOrFindCommand(out, value);
    return out.Take();
}

Interpreter::Interpreter() : serializer(std::make_unique<Protocol::CommandSerializer>()) {}

std::vector<unsigned char> Interpreter::Process(std::vector<unsigned char> messageByteArray) {
    return AnswerRequest(messageByteArray);
}

std::shared_ptr<Command::Command> Interpreter::Execute(std::shared_ptr<Command::Command> command,
                                                       Definitions::ConnectionType connectionType,
                                                       ConnectionData connectionData, unsigned char runtimeVersion) {
    auto request = serializer->Encode(std::move(command), runtimeVersion, connectionType, std::move(connectionData));
    if (request.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        throw QuorvelCppException("Error in Interpreter::Execute. Message longer than the native core accepts.");
    }
    auto response = Common::Transmitter::SendCommand(request.data(), static_cast<int>(request.size()));
    lastResponse = std::move(response);
    return Protocol::CommandDeserializer(std::span<const unsigned char>(lastResponse)).Decode();
}

}  // namespace QuorvelNS::Cpp::Core::Interpreter
