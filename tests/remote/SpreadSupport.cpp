#include "SpreadSupport.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <future>
#include <set>

#include "QuorvelWireBuilder.h"

namespace QuorvelRemoteTest {

namespace fs = std::filesystem;

Hosts::Hosts(int count, HostOptions options) : options(std::move(options)) {
    std::vector<std::future<std::unique_ptr<HostProcess>>> starting;
    for (int i = 0; i < count; ++i) {
        fs::create_directory(folder(i));
        starting.push_back(std::async(std::launch::async, [this, i] { return start(i, 0); }));
    }
    for (auto& host : starting) {
        processes.push_back(host.get());
        ports.push_back(PortOf(*processes.back()));
    }
}

Hosts::~Hosts() {
    std::vector<int> running;
    for (int i = 0; i < Count(); ++i) {
        if (processes[i]->WaitForExit(0ms) == -1) {
            processes[i]->Signal(SIGCONT);
            processes[i]->Signal(SIGTERM);
            running.push_back(i);
        }
    }
    for (const int i : running) {
        EXPECT_EQ(processes[i]->WaitForExit(15s), 0) << "host " << i << "\n" << processes[i]->Log();
    }
}

void Hosts::Restart(int i) {
    processes[i] = start(i, ports[i]);
}

std::string Hosts::Target() const {
    std::string target = "ipv4:";
    for (int i = 0; i < Count(); ++i) {
        target += (i == 0 ? "" : ",") + Address(i) + ":" + std::to_string(ports[i]);
    }
    return target;
}

std::vector<Hosts::Run> Hosts::Runs(int i) const {
    std::ifstream log(folder(i) / "calls.log");
    std::vector<Run> runs;
    for (std::string line; std::getline(log, line);) {
        if (log.eof()) {
            break;  // a line still being written
        }
        const size_t space = line.rfind(' ');
        runs.push_back({line.substr(0, space), space == std::string::npos ? 0 : std::stoll(line.substr(space + 1))});
    }
    return runs;
}

std::vector<std::string> Hosts::Calls(int i) const {
    std::vector<std::string> names;
    for (auto& run : Runs(i)) {
        names.push_back(std::move(run.name));
    }
    return names;
}

std::unique_ptr<HostProcess> Hosts::start(int i, uint16_t port) const {
    HostOptions host = options;
    host.address = Address(i);
    host.port = port;
    if (host.preloadPlugins) {
        host.extraPreloaded.push_back(QUORVEL_RECORD_PLUGIN);
    }
    return StartHost(folder(i), host);
}

void UseConfig(const std::string& name, const std::string& json) {
    const fs::path config = SharedFiles::Instance().TokenFile().parent_path() / (name + ".json");
    std::ofstream(config) << json;
    setenv("QUORVEL_CORE_CONFIG", config.c_str(), 1);
}

Message ToKey(Message bytes, const RouteKey& key) {
    bytes[QUORVEL_WIRE_OFFSET_CONNECTION_TYPE] = QUORVEL_WIRE_CONNECTION_TCP;
    std::copy(std::begin(key), std::end(key), bytes.begin() + QUORVEL_WIRE_OFFSET_ADDRESS);
    bytes[QUORVEL_WIRE_OFFSET_PORT] = keyPort & 0xff;
    bytes[QUORVEL_WIRE_OFFSET_PORT + 1] = keyPort >> 8;
    return bytes;
}

Message Record(const std::string& name, int delayMs, size_t paddingBytes) {
    QuorvelWireMessage message = QuorvelWireRequest(QUORVEL_WIRE_RUNTIME_GO, QUORVEL_WIRE_COMMAND_INVOKE_STATIC_METHOD);
    QuorvelWireAddString(&message, "Record");
    QuorvelWireAddString(&message, name.c_str());
    QuorvelWireAddInt32(&message, delayMs);
    if (paddingBytes > 0) {
        QuorvelWireAddString(&message, std::string(paddingBytes, 'p').c_str());
    }
    Message bytes(message.bytes, message.bytes + message.length);
    QuorvelWireFree(&message);
    return bytes;
}

namespace {

int64_t unixMsNow() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

Call MakeCall(const std::string& name, int delayMs, const RouteKey& key, size_t paddingBytes) {
    Message request = ToKey(Record(name, delayMs, paddingBytes), key);
    Call call{name, -1, {}, Clock::now(), {}, unixMsNow()};
    call.answer = NativeCore::Instance().Send(std::move(request));
    call.end = Clock::now();
    return call;
}

Call MakeMarkedCall(const std::string& name, int mark, const RouteKey& key) {
    Message request = ToKey(CppLoadLibrary(QUORVEL_FIXTURE_LOADABLE, static_cast<unsigned char>(mark)), key);
    Call call{name, mark, {}, Clock::now(), {}, unixMsNow()};
    call.answer = NativeCore::Instance().Send(std::move(request));
    call.end = Clock::now();
    return call;
}

std::vector<Call> CallUntil(const std::string& name, int caller, int delayMs, const std::atomic<bool>& stop,
                            int maxCalls, const RouteKey& key, size_t paddingBytes) {
    std::vector<Call> calls;
    for (int i = 0; i < maxCalls && !stop; ++i) {
        const std::string callName = name + "." + std::to_string(i);
        calls.push_back(i % 2 == 0 ? MakeCall(callName, delayMs, key, paddingBytes)
                                   : MakeMarkedCall(callName, caller * 64 + i % 64, key));
    }
    return calls;
}

std::map<std::string, std::vector<int>> HostsOfCalls(const Hosts& hosts) {
    std::map<std::string, std::vector<int>> served;
    for (int i = 0; i < hosts.Count(); ++i) {
        for (const auto& name : hosts.Calls(i)) {
            served[name].push_back(i);
        }
    }
    return served;
}

void ExpectEachCallAccountedFor(const std::vector<Call>& calls, const Hosts& hosts,
                                std::chrono::milliseconds deadline) {
    auto served = HostsOfCalls(hosts);
    std::set<Message> answers;
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        EXPECT_LE(call.end - call.start, deadline + slack);
        const size_t times = served.contains(call.name) ? served[call.name].size() : 0;
        if (call.answer.code > 0 && call.mark >= 0) {
            const Message& response = call.answer.response;
            EXPECT_TRUE(response.size() > QUORVEL_WIRE_OFFSET_RUNTIME_VERSION &&
                        response[QUORVEL_WIRE_OFFSET_RUNTIME_VERSION] == call.mark)
                << "the answer of another call: " << Hex(response);
        } else if (call.answer.code > 0) {
            EXPECT_EQ(times, 1u);
            EXPECT_TRUE(EndsWithReferenceKey(call.answer.response)) << Hex(call.answer.response);
            EXPECT_TRUE(answers.insert(call.answer.response).second) << "an answer came twice";
        } else {
            EXPECT_TRUE(call.answer.code == hostUnreachable || call.answer.code == deadlineExceeded)
                << call.answer.code << ": " << call.answer.error;
            EXPECT_LE(times, 1u);
        }
        served.erase(call.name);
    }
    for (const auto& [name, where] : served) {
        ADD_FAILURE() << "host " << where.front() << " carried out " << name << ", which nobody called";
    }
}

void JoinedThreads::StopAndJoin() {
    stop = true;
    for (auto& thread : threads) {
        if (thread.joinable()) {
            thread.join();
        }
    }
}

bool HasCallStartingWith(const std::vector<std::string>& names, const std::string& prefix, size_t from) {
    return std::any_of(names.begin() + static_cast<long>(std::min(from, names.size())), names.end(),
                       [&](const auto& name) { return name.starts_with(prefix); });
}

}  // namespace QuorvelRemoteTest
