// quorvel-host: serves quorvel.v1.Bridge/Send for remote callers and carries each request
// out through the in-memory route, with health checking and server reflection beside it.
#include <CLI/CLI.hpp>
#include <exception>
#include <string>

#include "HostLog.h"
#include "HostOptions.h"
#include "HostServer.h"

int main(int argc, char** argv) {
    QuorvelNS::Host::HostOptions options;
    CLI::App app{"quorvel-host: carries out Quorvel requests for remote callers over gRPC"};
    QuorvelNS::Host::AddHostOptions(app, options);
    CLI11_PARSE(app, argc, argv);
    try {
        return QuorvelNS::Host::Serve(options);
    } catch (const std::exception& error) {
        QuorvelNS::Host::LogLine(std::string("cannot start: ") + error.what());
        return 1;
    }
}
