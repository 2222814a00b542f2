/*
 * Tests decoded responses against expected values. DecodeResponse turns bytes into a command,
 * SingleValue picks out its one value, and the Is functions judge that value. Failure at either
 * earlier step is a null pointer; the Is functions accept a null value and answer false, so
 * SingleValue's result can be passed on unchecked, while a decoded command must be tested before
 * it is dereferenced.
 */
#include "Answers.h"

#include <cctype>
#include <exception>
#include <optional>

#include "core/protocol/CommandDeserializer.h"

using QuorvelNS::Cpp::Core::Command::Command;
using QuorvelNS::Cpp::Core::Definitions::CommandType;

const std::any* SingleValue(const Command& response) {
    if (response.commandType != CommandType::Value || response.payload.size() != 1) {
        return nullptr;
    }
    return &response.payload.front();
}

namespace {

// Text values arrive as std::string (ASCII mode) or std::u8string (UTF-8 mode).
std::optional<std::string> TextOf(const std::any* value) {
    if (value == nullptr) {
        return std::nullopt;
    }
    // The pointer form of any_cast gives null for another type instead of throwing, so the types
    // can be tried in turn.
    if (const auto* ascii = std::any_cast<std::string>(value)) {
        return *ascii;
    }
    if (const auto* utf8 = std::any_cast<std::u8string>(value)) {
        return std::string(utf8->begin(), utf8->end());
    }
    return std::nullopt;
}

}  // namespace

bool IsTextValue(const std::any* value, const std::string& expected) {
    // An empty optional equals no string, so a missing or non-text value fails even when expected
    // is "".
    return TextOf(value) == expected;
}

bool IsTrueValue(const std::any* value) {
    const auto* flag = value == nullptr ? nullptr : std::any_cast<bool>(value);
    return flag != nullptr && *flag;
}

bool IsUuidTextValue(const std::any* value) {
    const auto text = TextOf(value);
    if (!text || text->size() != 36) {
        return false;
    }
    for (size_t i = 0; i < text->size(); ++i) {
        const char c = (*text)[i];
        const bool hyphenPlace = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphenPlace ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    // Index 14 starts the third group and holds the version; index 19 starts the fourth and holds
    // the variant.
    const char variant = (*text)[19];
    return (*text)[14] == '4' && (variant == '8' || variant == '9' || variant == 'a' || variant == 'b');
}

std::shared_ptr<Command> DecodeResponse(const std::vector<unsigned char>& message) {
    try {
        return QuorvelNS::Cpp::Core::Protocol::CommandDeserializer(message).Decode();
    } catch (const std::exception&) {
        return nullptr;
    }
}
