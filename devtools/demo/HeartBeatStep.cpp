/*
 * Loads each bridge library directly with dlopen, asks it for a heartbeat with an empty message
 * and compares the bytes with one shared expected answer. LoadBridge finds the entry point, the
 * two bridge functions turn their different result forms into a byte vector, and ExpectHeartBeat
 * judges it. A bridge that fails to load is recorded and skipped, and the other is still asked.
 */
#include <dlfcn.h>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "Steps.h"
#include "WireText.h"
#include "core/interfaces/ICppReceiver.h"

using QuorvelNS::Cpp::Core::Interfaces::ICppReceiver;

namespace {

const std::vector<unsigned char> heartBeatAnswer{0x31, 0x30};

void* LoadBridge(const std::filesystem::path& path, const char* entryPoint, Checklist& checklist) {
    void* library = dlopen(path.c_str(), RTLD_LAZY);
    void* entry = library == nullptr ? nullptr : dlsym(library, entryPoint);
    if (entry == nullptr) {
        // dlerror describes the latest failure of either dlopen or dlsym; it can be null, for
        // which the fixed text stands in.
        const char* reason = dlerror();
        checklist.Fail(path.string() + ": " + (reason != nullptr ? reason : "cannot be loaded"));
    }
    // The library handle stays open because the returned entry point lies inside it.
    return entry;
}

void ExpectHeartBeat(const std::string& bridge, const std::vector<unsigned char>& answer, Checklist& checklist) {
    std::cout << bridge << " HeartBeat answer: " << QuorvelWireText::ToHex(answer) << "\n";
    checklist.Expect(answer == heartBeatAnswer, bridge + " heartbeat is 31 30");
}

void CppHeartBeat(const std::filesystem::path& base, Checklist& checklist) {
    using Factory = ICppReceiver* (*)();
    auto create =
        reinterpret_cast<Factory>(LoadBridge(base / "libQuorvelCppRuntime.so", "CreateCppReceiver", checklist));
    if (create != nullptr) {
        std::unique_ptr<ICppReceiver> receiver(create());
        ExpectHeartBeat("C++ bridge", receiver->HeartBeat(nullptr, 0), checklist);
    }
}

// The Go bridge answers with a malloc buffer that the caller frees.
struct GoAnswer {
    unsigned char* r0;
    int r1;
};

void GoHeartBeat(const std::filesystem::path& base, Checklist& checklist) {
    using HeartBeat = GoAnswer (*)(unsigned char*, int);
    auto heartBeat = reinterpret_cast<HeartBeat>(LoadBridge(base / "libQuorvelGoRuntime.so", "HeartBeat", checklist));
    if (heartBeat != nullptr) {
        const GoAnswer answer = heartBeat(nullptr, 0);
        // Copied before the buffer is freed; a null buffer gives an empty vector whatever its
        // length says, which then fails the comparison.
        std::vector<unsigned char> bytes(answer.r0, answer.r0 + (answer.r0 == nullptr ? 0 : answer.r1));
        std::free(answer.r0);
        ExpectHeartBeat("Go bridge", bytes, checklist);
    }
}

}  // namespace

void RunHeartBeatStep(const std::filesystem::path& base, Checklist& checklist) {
    PrintSection("Heartbeats of both bridges");
    CppHeartBeat(base, checklist);
    GoHeartBeat(base, checklist);
}
