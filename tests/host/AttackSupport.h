#pragma once

// What the attack tests share: a host with the token, the metrics page and an allow-list of
// the fixture libraries; its metrics and its use of threads, file descriptors and memory; and
// a good client's latency while an attack runs.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HostTestSupport.h"

namespace QuorvelHostTest {

inline constexpr const char* attackToken = "attack-test-token-90b1";

// Series name with its labels, as written on the page, to value.
using Scrape = std::map<std::string, double>;

// The metrics page read over a plain socket (empty when it did not come within `timeout`).
std::string GetMetricsPage(int port, std::chrono::milliseconds timeout = 5s);
Scrape ParseMetrics(const std::string& page);
std::string RefusalSeries(const char* reason);
// The port named in the host's line "serving metrics on ...", 0 before it.
int MetricsPort(const HostProcess& host);

// Fields of /proc/<pid>/status and the number of open file descriptors.
struct ProcessUse {
    int threads = 0;
    int64_t peakResidentBytes = 0;  // VmHWM
    int64_t residentBytes = 0;      // VmRSS
    int openFiles = 0;
};
ProcessUse UseOf(pid_t pid);

// A working directory with allowed/ holding the marker and the slow library, and the token.
class AttackFiles {
public:
    AttackFiles();

    std::filesystem::path Directory() const { return directory.Path(); }
    std::filesystem::path Allowed() const { return Directory() / "allowed"; }
    std::filesystem::path Marker() const { return Allowed() / "libmarker.so"; }
    std::filesystem::path Slow() const { return Allowed() / "libslow.so"; }

    // A host on a free loopback port with the token, the allow-list and a metrics page.
    std::unique_ptr<HostProcess> StartHost(std::vector<std::string> arguments) const;

private:
    TempDirectory directory;
};

// Median time of `calls` good calls (LoadLibrary of the marker, loaded before), made one
// after another; a call that fails counts as an hour.
std::chrono::microseconds MedianGoodCall(const HostClient& client, const std::filesystem::path& marker, int calls);

}  // namespace QuorvelHostTest
