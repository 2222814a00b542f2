#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>

#include "QuorvelErrorSink.h"

namespace QuorvelFuzz {

namespace {

// Every target runs with an error sink that drops every message, installed once at start-up:
// refused inputs are the usual outcome, and the daily log's line and 500 ms pause per
// exception would slow fuzzing to a crawl.
[[maybe_unused]] const bool errorSinkSilenced = (SetQuorvelErrorSink([](const std::string&) {}), true);

}  // namespace

void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what.c_str());
    std::abort();
}

std::vector<unsigned char> Bytes(const uint8_t* data, size_t size) {
    return std::vector<unsigned char>(data, data + size);
}

}  // namespace QuorvelFuzz
