// The native core's routes, each row next to its floor:
// - a LoadLibrary request of a loaded library through the core's remote route to a
//   quorvel-host on loopback, next to an empty unary call of the same bytes on the same kind of
//   channel to a server that only echoes (quorvel-fixture-bridge-server);
// - the same request through the core's in-memory route, next to the C++ bridge's entry point
//   called directly, and next to that call plus the copy of its response into the caller's
//   buffer (which the two-call interface makes: native.inmemory.copied), and the same bridge
//   call made through that interface's cheapest shape with nothing of the core
//   (native.inmemory.bare-two-calls, next to the bridge called directly);
// - calls per second through the remote route from 1 and 4 threads, next to the echo calls;
// - calls per second through a route spread by round_robin over three hosts (127.0.0.2 to
//   127.0.0.4), next to the same calls to one host, from 1 and 4 threads: the cost of balancing;
// - calls per second from 4 threads to one host on a channel each (four destinations routed to
//   it), next to the same threads sharing one channel;
// - a Go InvokeStaticMethod through the remote route by a caller that opened the sample plug-in
//   (its core sends the plug-in with each call, the host checks it against the allow-list and
//   runs the call against it), next to the same call by a caller that opened nothing, which runs
//   against the host's own current plug-in (preloaded), as every remote call did before callers
//   kept their own.
// Every benchmark measures wall time (a remote call mostly waits) and reports its calls per
// second as items_per_second.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <grpcpp/grpcpp.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "AllocationCounter.h"
#include "BenchProcesses.h"
#include "core/protocol/CommandSerializer.h"
#include "core/receiver/QuorvelCppRuntime.h"
#include "quorvel/v1/bridge.grpc.pb.h"

namespace {

using QuorvelNS::Cpp::Core::Command::Command;
using QuorvelNS::Cpp::Core::Definitions::CommandType;
using QuorvelNS::Cpp::Core::Definitions::ConnectionType;
using QuorvelNS::Cpp::Core::Definitions::Runtime;
using QuorvelNS::Cpp::Core::Interfaces::ICppReceiver;

// The core's default deadline, set on the floor's calls as well.
constexpr auto callDeadline = std::chrono::seconds(30);

// The real path of libm, loaded in every process that links the C++ standard library.
std::filesystem::path LibmPath() {
    void* libm = dlopen("libm.so.6", RTLD_LAZY);
    link_map* map = nullptr;
    if (libm == nullptr || dlinfo(libm, RTLD_DI_LINKMAP, &map) != 0) {
        throw std::runtime_error("libm.so.6 is not loadable");
    }
    return std::filesystem::canonical(map->l_name);
}

// A host allows only absolute paths: a 12-character link to libm (/tmp/qXXXXXX) makes the
// request 29 bytes (11 header bytes, 6 of string head, 12 of path).
class ShortLibraryPath {
public:
    ShortLibraryPath() {
        char pattern[] = "/tmp/qXXXXXX";
        const int file = mkstemp(pattern);
        if (file < 0) {
            throw std::runtime_error("mkstemp failed");
        }
        close(file);
        path = pattern;
        std::filesystem::remove(path);
        std::filesystem::create_symlink(LibmPath(), path);
    }
    ~ShortLibraryPath() {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }

    std::filesystem::path path;
};

// A host on a loopback address, allowed to load from libm's folder and the sample plug-in's,
// which it preloads.
ServerProcess StartHost(const std::string& address) {
    const std::string pluginFolder = std::filesystem::path(QUORVEL_SAMPLE_PLUGIN).parent_path().string();
    return ServerProcess({QUORVEL_HOST_PATH, "--listen", address + ":0", "--allow-load",
                          LibmPath().parent_path().string(), "--allow-load", pluginFolder, "--preload",
                          QUORVEL_SAMPLE_PLUGIN},
                         STDERR_FILENO, "listening on " + address + ":");
}

// The header destinations that routes stand for; nothing is sent to them. 192.0.2.10:7001 goes
// to the spread hosts, 192.0.2.2x:7001 (x from 0 to 3) to the one host, a channel each.
constexpr const char* spreadKey = "192.0.2.10";
constexpr const char* channelKey = "192.0.2.2";
constexpr uint16_t keyPort = 7001;
constexpr int channels = 4;
// Two more routed to the one host: a caller that opened the sample plug-in there, and one that
// opened nothing.
constexpr const char* rememberedKey = "192.0.2.30";
constexpr const char* hostSlotKey = "192.0.2.31";

// The hosts and the echo server, started on first use and stopped at exit. The core's
// configuration, read on the first remote call, holds the routes of the keys above.
struct Servers {
    Servers() {
        const auto config =
            std::filesystem::temp_directory_path() / ("quorvel-bench-" + std::to_string(getpid()) + ".json");
        std::ofstream routes(config);
        routes << R"({"routes": {")" << spreadKey << ":" << keyPort << R"(": {"target": "ipv4:127.0.0.2:)"
               << spread[0].Port() << ",127.0.0.3:" << spread[1].Port() << ",127.0.0.4:" << spread[2].Port()
               << R"(", "lb": "round_robin"})";
        for (int channel = 0; channel < channels; ++channel) {
            routes << R"(, ")" << channelKey << channel << ":" << keyPort << R"(": {"target": "ipv4:127.0.0.1:)"
                   << host.Port() << R"("})";
        }
        for (const char* key : {rememberedKey, hostSlotKey}) {
            routes << R"(, ")" << key << ":" << keyPort << R"(": {"target": "ipv4:127.0.0.1:)" << host.Port() << R"("})";
        }
        routes << "}}";
        routes.close();
        setenv("QUORVEL_CORE_CONFIG", config.c_str(), 1);
    }

    ShortLibraryPath library;
    ServerProcess host = StartHost("127.0.0.1");
    ServerProcess echo{{QUORVEL_ECHO_SERVER_PATH}, STDOUT_FILENO, "listening on 127.0.0.1:"};
    ServerProcess spread[3] = {StartHost("127.0.0.2"), StartHost("127.0.0.3"), StartHost("127.0.0.4")};
};

Servers& RunningServers() {
    static Servers servers;
    return servers;
}

std::vector<unsigned char> LoadLibraryRequest(ConnectionType connectionType, uint16_t port,
                                              const std::string& address = "127.0.0.1") {
    return QuorvelNS::Cpp::Core::Protocol::CommandSerializer().Encode(
        std::make_shared<Command>(Runtime::Cpp, CommandType::LoadLibrary,
                                  std::deque<std::any>{RunningServers().library.path.string()}),
        0, connectionType, ConnectionData{address, port});
}

// A Go request of `commandType` with one text value, over TCP to `address`, a route key.
std::vector<unsigned char> GoRequest(CommandType commandType, const std::string& value, const std::string& address) {
    RunningServers();  // names the routes before the core's first remote call
    return QuorvelNS::Cpp::Core::Protocol::CommandSerializer().Encode(
        std::make_shared<Command>(static_cast<Runtime>(QUORVEL_WIRE_RUNTIME_GO), commandType,
                                  std::deque<std::any>{value}),
        0, ConnectionType::Tcp, ConnectionData{address, keyPort});
}

std::vector<unsigned char> RemoteRequest() {
    return LoadLibraryRequest(ConnectionType::Tcp, static_cast<uint16_t>(RunningServers().host.Port()));
}

// The core as a transmitter binds it.
struct NativeCore {
    using Function = int (*)(unsigned char*, int);
    using LastError = const char* (*)();

    NativeCore() {
        void* library = dlopen(QUORVEL_NATIVE_CORE_PATH, RTLD_NOW);
        if (library == nullptr) {
            throw std::runtime_error(dlerror());
        }
        sendCommand = reinterpret_cast<Function>(dlsym(library, "SendCommand"));
        readResponse = reinterpret_cast<Function>(dlsym(library, "ReadResponse"));
        lastError = reinterpret_cast<LastError>(dlsym(library, "QuorvelNativeLastError"));
    }

    Function sendCommand;
    Function readResponse;
    LastError lastError;
};

const NativeCore& Core() {
    static const NativeCore core;
    return core;
}

// One round trip through the core; the response length, or the core's error code.
int CoreRoundTrip(std::vector<unsigned char>& request, std::vector<unsigned char>& response) {
    const int length = Core().sendCommand(request.data(), static_cast<int>(request.size()));
    if (length <= 0) {
        return length;
    }
    if (response.size() < static_cast<size_t>(length)) {
        response.resize(static_cast<size_t>(length));
    }
    return Core().readResponse(response.data(), static_cast<int>(response.size()));
}

// Reports calls per second and the operator new calls of this process per call. Only calls
// bound to this executable's operator new are counted: the transport is opened with
// RTLD_DEEPBIND, so some of its allocations may bind to the C++ library's own.
class CallCounters {
public:
    explicit CallCounters(benchmark::State& state) : state(state) {}
    ~CallCounters() {
        const double calls = static_cast<double>(state.iterations()) * state.threads();
        state.SetItemsProcessed(state.iterations());
        state.counters["allocs_per_op"] =
            benchmark::Counter(calls == 0 ? 0.0 : static_cast<double>(QuorvelBench::AllocationsSoFar() - start) / calls,
                               benchmark::Counter::kAvgThreads);
    }

private:
    benchmark::State& state;
    uint64_t start = QuorvelBench::AllocationsSoFar();
};

void ThroughCore(benchmark::State& state, std::vector<unsigned char> request) {
    std::vector<unsigned char> response(256);
    if (const int first = CoreRoundTrip(request, response); first <= 0) {
        state.SkipWithError(Core().lastError());
        return;
    }
    CallCounters counters(state);
    for (auto _ : state) {
        if (CoreRoundTrip(request, response) <= 0) {
            state.SkipWithError(Core().lastError());
            break;
        }
    }
}

void RemoteRoundTrip(benchmark::State& state) {
    ThroughCore(state, RemoteRequest());
}

void SpreadRoundTrip(benchmark::State& state) {
    ThroughCore(state, LoadLibraryRequest(ConnectionType::Tcp, keyPort, spreadKey));
}

// Each thread on a channel of its own.
void ChannelPerThread(benchmark::State& state) {
    const std::string key = channelKey + std::to_string(state.thread_index() % channels);
    ThroughCore(state, LoadLibraryRequest(ConnectionType::Tcp, keyPort, key));
}

// Ping of the sample plug-in, by a caller that opened it on that destination first.
void GoInvokeRemembered(benchmark::State& state) {
    auto open = GoRequest(CommandType::LoadLibrary, QUORVEL_SAMPLE_PLUGIN, rememberedKey);
    std::vector<unsigned char> response(256);
    if (CoreRoundTrip(open, response) <= 0) {
        state.SkipWithError(Core().lastError());
        return;
    }
    ThroughCore(state, GoRequest(CommandType::InvokeStaticMethod, "Ping", rememberedKey));
}

// The same call by a caller that opened nothing: the host's own current plug-in.
void GoInvokeHostSlot(benchmark::State& state) {
    ThroughCore(state, GoRequest(CommandType::InvokeStaticMethod, "Ping", hostSlotKey));
}

// The same channel arguments as the transport's channels.
std::shared_ptr<grpc::Channel> EchoChannel() {
    grpc::ChannelArguments arguments;
    arguments.SetInt(GRPC_ARG_INITIAL_RECONNECT_BACKOFF_MS, 100);
    arguments.SetInt(GRPC_ARG_MIN_RECONNECT_BACKOFF_MS, 100);
    arguments.SetInt(GRPC_ARG_MAX_RECONNECT_BACKOFF_MS, 1000);
    arguments.SetMaxReceiveMessageSize(-1);
    return grpc::CreateCustomChannel("ipv4:127.0.0.1:" + std::to_string(RunningServers().echo.Port()),
                                     grpc::InsecureChannelCredentials(), arguments);
}

// One channel shared by all threads, as the transport shares one per destination.
quorvel::v1::Bridge::Stub& EchoStub() {
    static const auto stub = quorvel::v1::Bridge::NewStub(EchoChannel());
    return *stub;
}

void EchoCall(benchmark::State& state) {
    const auto request = RemoteRequest();
    quorvel::v1::SendRequest echoRequest;
    echoRequest.set_message(request.data(), request.size());
    CallCounters counters(state);
    for (auto _ : state) {
        grpc::ClientContext context;
        context.set_deadline(std::chrono::system_clock::now() + callDeadline);
        quorvel::v1::SendResponse reply;
        if (!EchoStub().Send(&context, echoRequest, &reply).ok()) {
            state.SkipWithError("the echo server failed a call");
            break;
        }
    }
}

void InMemoryRoundTrip(benchmark::State& state) {
    ThroughCore(state, LoadLibraryRequest(ConnectionType::InMemory, 0));
}

void ReceiverDirectly(benchmark::State& state) {
    auto request = LoadLibraryRequest(ConnectionType::InMemory, 0);
    std::unique_ptr<ICppReceiver> receiver(CreateCppReceiver());
    receiver->SendCommand(request.data(), static_cast<int>(request.size()));
    CallCounters counters(state);
    for (auto _ : state) {
        benchmark::DoNotOptimize(receiver->SendCommand(request.data(), static_cast<int>(request.size())));
    }
}

// The direct call plus the one copy that the two-call interface makes: the response into a
// buffer of the caller's.
void ReceiverAndCopy(benchmark::State& state) {
    auto request = LoadLibraryRequest(ConnectionType::InMemory, 0);
    std::unique_ptr<ICppReceiver> receiver(CreateCppReceiver());
    std::vector<unsigned char> response(256);
    CallCounters counters(state);
    for (auto _ : state) {
        const auto answer = receiver->SendCommand(request.data(), static_cast<int>(request.size()));
        if (response.size() < answer.size()) {
            response.resize(answer.size());
        }
        std::memcpy(response.data(), answer.data(), answer.size());
        benchmark::DoNotOptimize(response.data());
    }
}

// The two-call interface at its cheapest, without the core: one call through a function pointer
// keeps the bridge's answer in a thread-local slot, a second copies it out and frees it. What
// the core's in-memory row adds over this is the core's own work.
namespace bare {

// Built as the core's route is: GCC's paired 16-byte loads of the vector the bridge has just
// written would wait for its stores (a failed store forward).
#if defined(__GNUC__) && !defined(__clang__)
#define QUORVEL_BARE_CALL [[gnu::noinline, gnu::optimize("no-tree-slp-vectorize")]]
#else
#define QUORVEL_BARE_CALL [[gnu::noinline]]
#endif

ICppReceiver* receiver = nullptr;
thread_local std::vector<unsigned char> slot;

QUORVEL_BARE_CALL int Send(unsigned char* message, int length) {
    slot = receiver->SendCommand(message, length);
    return static_cast<int>(slot.size());
}

QUORVEL_BARE_CALL int Read(unsigned char* buffer, int size) {
    const size_t count = std::min(slot.size(), static_cast<size_t>(size));
    std::memcpy(buffer, slot.data(), count);
    std::vector<unsigned char>().swap(slot);
    return static_cast<int>(count);
}

}  // namespace bare

void BareTwoCalls(benchmark::State& state) {
    auto request = LoadLibraryRequest(ConnectionType::InMemory, 0);
    std::unique_ptr<ICppReceiver> receiver(CreateCppReceiver());
    bare::receiver = receiver.get();
    // Called through pointers the compiler cannot see through, as a transmitter calls the core.
    int (*volatile send)(unsigned char*, int) = &bare::Send;
    int (*volatile read)(unsigned char*, int) = &bare::Read;
    std::vector<unsigned char> response(256);
    CallCounters counters(state);
    for (auto _ : state) {
        const int length = send(request.data(), static_cast<int>(request.size()));
        if (response.size() < static_cast<size_t>(length)) {
            response.resize(static_cast<size_t>(length));
        }
        benchmark::DoNotOptimize(read(response.data(), static_cast<int>(response.size())));
    }
}

}  // namespace

BENCHMARK(RemoteRoundTrip)->Name("native.remote.roundtrip")->UseRealTime();
BENCHMARK(EchoCall)->Name("native.remote.roundtrip/floor:grpc-echo")->UseRealTime();
BENCHMARK(InMemoryRoundTrip)->Name("native.inmemory.roundtrip")->UseRealTime();
BENCHMARK(ReceiverDirectly)->Name("native.inmemory.roundtrip/floor:receiver")->UseRealTime();
BENCHMARK(InMemoryRoundTrip)->Name("native.inmemory.copied")->UseRealTime();
BENCHMARK(ReceiverAndCopy)->Name("native.inmemory.copied/floor:receiver-and-copy")->UseRealTime();
BENCHMARK(BareTwoCalls)->Name("native.inmemory.bare-two-calls")->UseRealTime();
BENCHMARK(ReceiverDirectly)->Name("native.inmemory.bare-two-calls/floor:receiver")->UseRealTime();
BENCHMARK(RemoteRoundTrip)->Name("native.remote.calls")->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(EchoCall)->Name("native.remote.calls/floor:grpc-echo")->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(SpreadRoundTrip)->Name("native.remote.spread")->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(RemoteRoundTrip)->Name("native.remote.spread/floor:one-host")->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(ChannelPerThread)->Name("native.remote.channels")->Threads(channels)->UseRealTime();
BENCHMARK(RemoteRoundTrip)->Name("native.remote.channels/floor:one-channel")->Threads(channels)->UseRealTime();

BENCHMARK(GoInvokeRemembered)->Name("native.remote.go-invoke")->UseRealTime();
BENCHMARK(GoInvokeHostSlot)->Name("native.remote.go-invoke/floor:host-slot")->UseRealTime();

BENCHMARK_MAIN();
