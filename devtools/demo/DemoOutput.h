#pragma once

#include <string>
#include <vector>

// Prints a message as hex and as a decoded tree (or the reason it does not decode).
void PrintMessage(const std::string& title, const std::vector<unsigned char>& message);

void PrintSection(const std::string& title);

// Collects the outcome of every expected answer; the demo's exit code comes from it.
class Checklist {
public:
    void Expect(bool met, const std::string& expectation);
    void Fail(const std::string& what);
    int Failures() const { return failures; }
    int Total() const { return total; }

private:
    int failures = 0;
    int total = 0;
};
