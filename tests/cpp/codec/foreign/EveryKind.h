#pragma once

#include <any>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "core/command/Command.h"

namespace QuorvelTest {

// One payload value of every kind with a wire form, a nested command of each form and a
// value without one. Inline: each library that calls it makes the values with its own code.
inline std::deque<std::any> EveryKind() {
    using QuorvelNS::Cpp::Core::Command::Command;
    using QuorvelNS::Cpp::Core::Definitions::CommandType;
    using QuorvelNS::Cpp::Core::Definitions::Runtime;
    return {true,
            static_cast<unsigned char>(0xFE),
            'c',
            -2,
            3u,
            int64_t{-4},
            uint64_t{5},
            1.5f,
            -2.5,
            std::string("ab"),
            std::u8string(u8"\u00e9"),
            std::u16string(u"x"),
            std::u32string(U"y"),
            static_cast<const char*>("cd"),
            static_cast<const char8_t*>(u8"e"),
            static_cast<const char16_t*>(u"f"),
            static_cast<const char32_t*>(U"g"),
            static_cast<const wchar_t*>(L"h"),
            Command(Runtime::Cpp, CommandType::GetType, {7}),
            std::make_shared<Command>(Runtime::Cpp, CommandType::Value, std::deque<std::any>{std::string("i")})};
}

// The same values made in a library that keeps its own copy of every template it uses (the
// std::any managers, and the type_info of the class types), as a client library linked with
// a version script or -Bsymbolic does.
std::deque<std::any> ForeignEveryKind();
// A value without a wire form, made there.
std::any ForeignShort();

}  // namespace QuorvelTest
