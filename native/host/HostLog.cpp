/*
 * Builds the whole prefixed line in memory, then writes it to standard error.
 */
#include "HostLog.h"

#include <unistd.h>

#include <string>

namespace QuorvelNS::Host {

void LogLine(std::string_view line) {
    std::string text = "quorvel-host: ";
    text.append(line);
    text.push_back('\n');
    size_t written = 0;
    // Goes round again only after a partial write; if write fails, the rest of the line is
    // dropped.
    while (written < text.size()) {
        const ssize_t result = write(STDERR_FILENO, text.data() + written, text.size() - written);
        if (result <= 0) {
            return;
        }
        written += static_cast<size_t>(result);
    }
}

}  // namespace QuorvelNS::Host
