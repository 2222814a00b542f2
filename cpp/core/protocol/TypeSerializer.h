#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/command/Command.h"
#include "core/protocol/WireWriter.h"

namespace QuorvelNS::Cpp::Core::Protocol {

// Turns one payload value into its element bytes (tag first).
class TypeSerializer {
public:
    static std::vector<unsigned char> Serialize(bool value);
    static std::vector<unsigned char> Serialize(unsigned char value);
    static std::vector<unsigned char> Serialize(char value);
    static std::vector<unsigned char> Serialize(int value);
    static std::vector<unsigned char> Serialize(unsigned int value);
    static std::vector<unsigned char> Serialize(int64_t value);
    static std::vector<unsigned char> Serialize(uint64_t value);
    static std::vector<unsigned char> Serialize(float value);
    static std::vector<unsigned char> Serialize(double value);
    static std::vector<unsigned char> Serialize(const std::string& value);
    static std::vector<unsigned char> Serialize(const std::u8string& value);
    static std::vector<unsigned char> Serialize(const std::u16string& value);
    static std::vector<unsigned char> Serialize(const std::u32string& value);
    static std::vector<unsigned char> Serialize(const std::wstring& value);
    // The 7-byte nested command header only; the payload's values are not written.
    static std::vector<unsigned char> Serialize(const Command::Command& command);
    static std::vector<unsigned char> Serialize(const std::any& value);
    static std::vector<unsigned char> SerializeSize(int size);

    // The message encoder's entry: writes the element of the value into out, or, for a
    // nested command (held by value or by std::shared_ptr, which may be null), writes
    // nothing and returns it. Throws for a kind without a wire form.
    static std::optional<const Command::Command*> WriteValueOrFindCommand(WireWriter& out, const std::any& value);
    // The 7-byte nested command header into out.
    static void SerializeHeader(WireWriter& out, const Command::Command& command);
};

}  // namespace QuorvelNS::Cpp::Core::Protocol
