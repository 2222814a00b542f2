#pragma once

#include <string>
#include <string_view>
#include <vector>

// Text helpers of the readable forms: UTF-8 and UTF-16 checks and conversions, quoting.
namespace QuorvelWireText::Text {

// True when the bytes are well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(const std::vector<unsigned char>& bytes);

// The bytes as a double-quoted text for a terminal: well-formed UTF-8 as it is, quotes,
// backslashes and control characters escaped, every other byte as \xNN.
std::string QuoteBytes(const std::vector<unsigned char>& bytes);

// Little-endian UTF-16 code units (an odd last byte is ignored) as a quoted text; unpaired
// surrogates as \uXXXX.
std::string QuoteUtf16(const std::vector<unsigned char>& bytes);

// Little-endian UTF-16 code units as UTF-8; false when an unpaired surrogate has no UTF-8 form.
bool Utf16ToUtf8(const std::vector<unsigned char>& bytes, std::string& text);

// Well-formed UTF-8 as little-endian UTF-16 code units.
std::vector<unsigned char> Utf8ToUtf16(std::string_view text);

}  // namespace QuorvelWireText::Text
