/*
 * Converts between UTF-8 and little-endian UTF-16 and renders either as quoted text. UTF-8 input
 * is decoded one code point at a time by Utf8At, UTF-16 input by ForEachUtf16, which joins
 * surrogate pairs. Neither decides what happens to undecodable input: the callers escape it,
 * return false or substitute U+FFFD. Both quoting functions share AppendQuoted, so a code point
 * looks the same whichever encoding it came from.
 */
#include "Text.h"

#include <cstdint>
#include <cstdio>
#include <optional>

namespace QuorvelWireText::Text {

namespace {

struct CodePoint {
    char32_t value;
    size_t length;
};

// The code point whose UTF-8 form starts at bytes[i], or nullopt when none does.
std::optional<CodePoint> Utf8At(const unsigned char* bytes, size_t size, size_t i) {
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
        return CodePoint{lead, 1};
    }
    size_t length = 0;
    // Smallest value that needs this length; anything below it is an overlong form.
    char32_t minimum = 0;
    char32_t value = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, minimum = 0x80, value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, minimum = 0x800, value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, minimum = 0x10000, value = lead & 0x07;
    } else {
        // A continuation byte (0x80 to 0xBF) or 0xF8 and above cannot start a sequence.
        return std::nullopt;
    }
    // Callers keep i below size, so the subtraction cannot wrap, and the loop below stays inside
    // the buffer.
    if (length > size - i) {
        return std::nullopt;
    }
    for (size_t k = 1; k < length; ++k) {
        if ((bytes[i + k] & 0xC0) != 0x80) {
            return std::nullopt;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = value << 6 | (bytes[i + k] & 0x3F);
    }
    // Refuses, for example, C0 80 (overlong zero), F4 90 80 80 (0x110000) and ED A0 80 (the
    // surrogate 0xD800).
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return CodePoint{value, length};
}

// Does not check cp: both decoders hand over only code points up to 0x10FFFF that are not
// surrogates.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Escape(const char* format, unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void AppendQuoted(std::string& out, char32_t cp) {
    switch (cp) {
        case U'"': out += "\\\""; return;
        case U'\\': out += "\\\\"; return;
        case U'\n': out += "\\n"; return;
        case U'\r': out += "\\r"; return;
        case U'\t': out += "\\t"; return;
    }
    // Escaped so that a control character such as ESC (written \x1b) does not reach the terminal
    // raw.
    if (cp < 0x20 || cp == 0x7F) {
        out += Escape("\\x%02x", static_cast<unsigned>(cp));
    } else {
        AppendUtf8(out, cp);
    }
}

std::vector<char16_t> Utf16Units(const std::vector<unsigned char>& bytes) {
    std::vector<char16_t> units;
    // Testing i + 1 drops an odd last byte and, unlike size() - 1, cannot wrap for empty input.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units.push_back(static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8));
    }
    return units;
}

bool IsHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Walks UTF-16 code units; calls onCodePoint for each code point and onUnpaired for each
// surrogate without its partner.
template <typename OnCodePoint, typename OnUnpaired>
void ForEachUtf16(const std::vector<unsigned char>& bytes, OnCodePoint onCodePoint, OnUnpaired onUnpaired) {
    const auto units = Utf16Units(bytes);
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        if (IsHighSurrogate(unit) && i + 1 < units.size() && IsLowSurrogate(units[i + 1])) {
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            onCodePoint(0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            // The low half is already used; without this step it would be reported as unpaired.
            ++i;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            onUnpaired(unit);
        } else {
            onCodePoint(unit);
        }
    }
}

}  // namespace

bool IsUtf8(const std::vector<unsigned char>& bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const auto cp = Utf8At(bytes.data(), bytes.size(), i);
        if (!cp) {
            return false;
        }
        i += cp->length;
    }
    return true;
}

std::string QuoteBytes(const std::vector<unsigned char>& bytes) {
    std::string out = "\"";
    for (size_t i = 0; i < bytes.size();) {
        if (const auto cp = Utf8At(bytes.data(), bytes.size(), i)) {
            AppendQuoted(out, cp->value);
            i += cp->length;
        } else {
            out += Escape("\\x%02x", bytes[i]);
            // Moves on by one byte only, so valid text right after a broken sequence survives: E2
            // 41 becomes \xe2A.
            ++i;
        }
    }
    return out + "\"";
}

std::string QuoteUtf16(const std::vector<unsigned char>& bytes) {
    std::string out = "\"";
    ForEachUtf16(
        bytes, [&](char32_t cp) { AppendQuoted(out, cp); }, [&](char16_t unit) { out += Escape("\\u%04x", unit); });
    return out + "\"";
}

// Even when the result is false, text holds every code point that could be converted; unpaired
// surrogates are left out.
bool Utf16ToUtf8(const std::vector<unsigned char>& bytes, std::string& text) {
    bool complete = true;
    text.clear();
    ForEachUtf16(
        bytes, [&](char32_t cp) { AppendUtf8(text, cp); }, [&](char16_t) { complete = false; });
    return complete;
}

std::vector<unsigned char> Utf8ToUtf16(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::vector<unsigned char> out;
    const auto appendUnit = [&](char32_t unit) {
        out.push_back(static_cast<unsigned char>(unit & 0xFF));
        out.push_back(static_cast<unsigned char>(unit >> 8));
    };
    for (size_t i = 0; i < text.size();) {
        const auto cp = Utf8At(bytes, text.size(), i);
        // Each byte that starts no valid sequence becomes one U+FFFD, so malformed input still
        // yields a result.
        const char32_t value = cp ? cp->value : 0xFFFD;
        i += cp ? cp->length : 1;
        if (value >= 0x10000) {
            // The reverse of the joining in ForEachUtf16: 0x1F600 less 0x10000 is 0xF600, which
            // splits into D83D and DE00, stored as 3D D8 00 DE.
            appendUnit(0xD800 + ((value - 0x10000) >> 10));
            appendUnit(0xDC00 + ((value - 0x10000) & 0x3FF));
        } else {
            appendUnit(value);
        }
    }
    return out;
}

}  // namespace QuorvelWireText::Text
