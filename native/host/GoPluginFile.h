#pragma once

#include <string>

namespace QuorvelNS::Host {

// True when the file is an ELF object with a .go.buildinfo section: a Go plug-in. Throws
// std::runtime_error when the file cannot be read.
bool IsGoPlugin(const std::string& path);

}  // namespace QuorvelNS::Host
