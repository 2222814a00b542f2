#include "core/interpreter/Interpreter.h"

#include <limits>

#include "QuorvelCppException.h"
#include "common/Transmitter.h"
#include "core/definitions/WireFormat.h"
#include "core/handler/CppHandler.h"
#include "core/protocol/CommandDeserializer.h"

namespace QuorvelNS::Cpp::Core::Interpreter {

namespace {

constexpr size_t headerLength = QUORVEL_WIRE_HEADER_LENGTH;
constexpr size_t connectionTypeByte = 2;
constexpr size_t writerMarkByte = 9;

// The handlers keep nothing between requests, so every request and thread shares one table.
// Never destroyed: requests may still run on other threads while the process exits.
Handler::CppHandler& sharedHandler() {
    static Handler::CppHandler& handler = *new Handler::CppHandler();
    return handler;
}

// Holds a decoded request and takes it apart from the top when released. Left to its
// destructors, a tree releases each nested command from inside its holder's destructor, one
// call level per nesting level, which a small thread stack cannot afford for the deepest
// requests. (A request that was carried out has no nested commands left; one that failed
// may keep all of them.)
class DecodedRequest {
public:
    explicit DecodedRequest(std::shared_ptr<Command::Command> root) : root(std::move(root)) {}
    DecodedRequest(const DecodedRequest&) = delete;
    DecodedRequest& operator=(const DecodedRequest&) = delete;

    ~DecodedRequest() {
        if (!holdsNestedCommand(*root)) {
            return;  // nothing deep to take apart: the common case
        }
        std::vector<std::shared_ptr<Command::Command>> unreleased;
        unreleased.push_back(std::move(root));
        while (!unreleased.empty()) {
            const std::shared_ptr<Command::Command> command = std::move(unreleased.back());
            unreleased.pop_back();
            if (command.use_count() != 1) {
                continue;  // held elsewhere too: not destroyed here
            }
            for (std::any& element : command->payload) {
                if (auto* nested = std::any_cast<std::shared_ptr<Command::Command>>(&element)) {
                    unreleased.push_back(std::move(*nested));
                }
            }
        }
    }

    const std::shared_ptr<Command::Command>& Root() const { return root; }

private:
    static bool holdsNestedCommand(const Command::Command& command) {
        for (const std::any& element : command.payload) {
            if (element.type() == typeid(std::shared_ptr<Command::Command>)) {
                return true;
            }
        }
        return false;
    }

    std::shared_ptr<Command::Command> root;
};

}  // namespace

Interpreter::Interpreter() : serializer(std::make_unique<Protocol::CommandSerializer>()) {}

std::vector<unsigned char> Interpreter::Process(std::vector<unsigned char> messageByteArray) {
    if (messageByteArray.size() < headerLength) {
        throw QuorvelCppException("Error in Interpreter::Process. Message shorter than its 11-byte header.");
    }
    const unsigned char writerMark = messageByteArray[writerMarkByte];
    const auto connectionType = static_cast<Definitions::ConnectionType>(messageByteArray[connectionTypeByte]);
    const DecodedRequest request(Protocol::CommandDeserializer(std::move(messageByteArray)).Decode());
    auto response = sharedHandler().HandleCommand(request.Root());
    // Not the interpreter's own serializer: Process leaves the interpreter untouched.
    return Protocol::CommandSerializer().Encode(std::move(response), writerMark, connectionType,
                                                ConnectionData{"0.0.0.0", 0});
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
    return Protocol::CommandDeserializer(lastResponse).Decode();
}

}  // namespace QuorvelNS::Cpp::Core::Interpreter
