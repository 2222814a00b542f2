/*
 * Holds the wire inspector against the C++ decoder and against its own JSON form. An accepted
 * message must first pass the decoder, then go to JSON and back without a changed byte; a broken
 * property ends the process through Fail.
 */
#include "WireTextFuzzSupport.h"

#include "FuzzSupport.h"
#include "QuorvelCppException.h"
#include "WireText.h"
#include "core/definitions/WireFormat.h"
#include "core/protocol/CommandDeserializer.h"

namespace QuorvelFuzz {

bool BridgeDecoderAccepts(const std::vector<unsigned char>& message) {
    if (message.size() < QUORVEL_WIRE_HEADER_LENGTH) return false;  // the interpreter refuses these before decoding
    try {
        // The tree is dropped, as only whether Decode throws matters.
        QuorvelNS::Cpp::Core::Protocol::CommandDeserializer(message).Decode();
        return true;
    } catch (const QuorvelCppException&) {
        return false;
    } catch (const std::exception& e) {
        Fail(std::string("the C++ decoder threw something other than QuorvelCppException: ") + e.what());
    }
}

void CheckAcceptedMessage(const std::vector<unsigned char>& message, const std::string& origin) {
    if (!BridgeDecoderAccepts(message)) {
        Fail(origin + " accepted by the inspector but refused by the C++ decoder");
    }
    const auto form = QuorvelWireText::MessageToJson(message);
    std::vector<unsigned char> again;
    try {
        again = QuorvelWireText::MessageFromJson(form);
    } catch (const QuorvelWireText::BadInput& e) {
        Fail(origin + ": its own JSON form is refused: " + e.what());
    }
    // Compares bytes rather than trees, so the JSON form has to keep each detail of the message,
    // header included.
    if (again != message) {
        Fail(origin + ": its JSON form encodes to other bytes: " + QuorvelWireText::ToHex(again));
    }
}

}  // namespace QuorvelFuzz
