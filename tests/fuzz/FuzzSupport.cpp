#include "FuzzSupport.h"

#include <cstdio>
#include <cstdlib>

#include "QuorvelErrorSink.h"

namespace QuorvelFuzz {

void SilenceErrorSink() {
    SetQuorvelErrorSink([](const std::string&) {});
}

void Fail(const std::string& what) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what.c_str());
    std::abort();
}

std::vector<unsigned char> Bytes(const uint8_t* data, size_t size) {
    return std::vector<unsigned char>(data, data + size);
}

}  // namespace QuorvelFuzz
