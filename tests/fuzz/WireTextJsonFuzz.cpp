// The inspector's JSON form on any text: a form it cannot use is refused with BadInput;
// a form it encodes gives a message that both the inspector and the C++ decoder accept.
#include <nlohmann/json.hpp>

#include "FuzzSupport.h"
#include "WireText.h"
#include "WireTextFuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {

    const auto form = nlohmann::ordered_json::parse(data, data + size, nullptr, false);
    if (form.is_discarded()) return 0;  // not JSON: the JSON library's business

    std::vector<unsigned char> message;
    try {
        message = QuorvelWireText::MessageFromJson(form);
    } catch (const QuorvelWireText::BadInput&) {
        return 0;
    } catch (const std::exception& e) {
        QuorvelFuzz::Fail(std::string("a form was refused without BadInput (no place named): ") + e.what());
    }
    try {
        QuorvelWireText::DescribeMessage(message);
    } catch (const QuorvelWireText::MalformedMessage& e) {
        QuorvelFuzz::Fail(std::string("the inspector encoded a message it cannot read: ") + e.what());
    }
    QuorvelFuzz::CheckAcceptedMessage(message, "the encoded form");
    return 0;
}
