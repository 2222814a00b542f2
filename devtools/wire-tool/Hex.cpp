/*
 * Converts between bytes and hex text. ParseHex accepts both letter cases and skips whitespace;
 * ToHex writes lowercase pairs separated by spaces, a form that ParseHex reads back to the same
 * bytes.
 */
#include <cctype>

#include "WireText.h"

namespace QuorvelWireText {

namespace {

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::vector<unsigned char> ParseHex(std::string_view text) {
    std::vector<unsigned char> bytes;
    // Holds the first digit of a byte until its second arrives; -1 means none is waiting. For
    // "4a", high becomes 4, then 4 << 4 | 10 gives 0x4a. Whitespace leaves it alone, so "4 a" is
    // the same byte.
    int high = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // The cast matters: isspace is undefined for negative char values.
        if (std::isspace(static_cast<unsigned char>(c))) {
            continue;
        }
        const int digit = DigitValue(c);
        if (digit < 0) {
            const bool printable = std::isprint(static_cast<unsigned char>(c));
            throw BadInput("bad hex at character " + std::to_string(i) + ": " +
                           (printable ? "'" + std::string(1, c) + "'" : "a control or non-ASCII byte") +
                           " is not a hex digit");
        }
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<unsigned char>(high << 4 | digit));
            high = -1;
        }
    }
    if (high >= 0) {
        throw BadInput("bad hex: odd number of hex digits (the last byte has one digit)");
    }
    return bytes;
}

std::string ToHex(const std::vector<unsigned char>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        if (!text.empty()) {
            text += ' ';
        }
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}

}  // namespace QuorvelWireText
