// End-to-end demo on an installation: a Node.js client reaches the C++ bridge, a C++ client
// reaches the Go bridge, both through the native core, the same C++ client reaches the Go
// bridge of a quorvel-host in another process, and both bridges answer a heartbeat. Prints
// every message as a decoded tree; exits with 1 when any answer is not the expected one.
//
// The base directory is the one the C++ bridge was loaded from (this program's RPATH points
// at it), so the demo always runs against the installation beside it.
#include <filesystem>
#include <iostream>

#include "Steps.h"
#include "pch.h"

int main() {
    const auto base = std::filesystem::path(getThisLibraryPath()).lexically_normal().parent_path();
    std::cout << "Installation: " << base.string() << "\n";

    Checklist checklist;
    RunNodejsStep(base, checklist);
    RunGoClientStep(base, checklist);
    RunRemoteStep(base, checklist);
    RunHeartBeatStep(base, checklist);

    std::cout << "\n";
    if (checklist.Failures() != 0) {
        std::cout << checklist.Failures() << " of " << checklist.Total() << " expected answers FAILED\n";
        return 1;
    }
    std::cout << "All " << checklist.Total() << " expected answers received\n";
    return 0;
}
