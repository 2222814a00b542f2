/*
 * Prints demo messages and check results to standard output, and counts checks and failures as
 * they are reported.
 */
#include "DemoOutput.h"

#include <iostream>

#include "WireText.h"

void PrintMessage(const std::string& title, const std::vector<unsigned char>& message) {
    std::cout << title << ": " << QuorvelWireText::ToHex(message) << "\n";
    try {
        // The hex is already out when describing throws, so an unreadable message is still shown
        // raw.
        std::cout << QuorvelWireText::DescribeMessage(message);
    } catch (const std::exception& error) {
        std::cout << "  (not a readable message: " << error.what() << ")\n";
    }
}

void PrintSection(const std::string& title) {
    std::cout << "\n=== " << title << " ===\n";
}

void Checklist::Expect(bool met, const std::string& expectation) {
    ++total;
    if (!met) {
        ++failures;
    }
    std::cout << (met ? "[ok] " : "[FAILED] ") << expectation << "\n";
}

void Checklist::Fail(const std::string& what) {
    // Going through Expect counts the failure in total as well.
    Expect(false, what);
}
