// The inspector's reader on any bytes: it refuses exactly what the C++ decoder refuses,
// with MalformedMessage, and what it accepts survives its JSON form unchanged.
#include "FuzzSupport.h"
#include "WireText.h"
#include "WireTextFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {

    const auto message = QuorvelFuzz::Bytes(data, size);
    try {
        QuorvelWireText::DescribeMessage(message);
    } catch (const QuorvelWireText::MalformedMessage& e) {
        if (QuorvelFuzz::BridgeDecoderAccepts(message)) {
            QuorvelFuzz::Fail(std::string("the inspector refuses a message the C++ decoder accepts: ") + e.what());
        }
        return 0;
    } catch (const std::exception& e) {
        QuorvelFuzz::Fail(std::string("a message was refused without MalformedMessage: ") + e.what());
    }
    QuorvelFuzz::CheckAcceptedMessage(message, "the message");
    return 0;
}
