// quorvel-host's metrics page and channelz as an operator's tools see them: one scrape after a
// known sequence of calls, promtool, a real Prometheus server, grpcurl.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "HostTestSupport.h"
#include "QuorvelWireBuilder.h"

// POSIX leaves this declaration to the program; Program hands it to posix_spawnp so that the child
// inherits the test's environment.
extern char** environ;

namespace QuorvelHostTest {
namespace {

namespace fs = std::filesystem;
using grpc::StatusCode;

// Written to the host's token file and sent by the clients; one test also checks that it does not
// show on the metrics page.
constexpr const char* token = "metrics-test-token-51c2";
constexpr unsigned char cpp = QUORVEL_WIRE_RUNTIME_CPP;

// Status 0 with empty text stands for a request that got no HTTP answer at all.
struct Page {
    int status = 0;
    std::string text;
};

Page Get(int port, const std::string& path) {
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5);
    client.set_read_timeout(5);
    const auto result = client.Get(path);
    return result ? Page{result->status, result->body} : Page{};
}

// The series of `name` whose value is not 0.
Scrape NonZero(const Scrape& scrape, const std::string& name) {
    Scrape found;
    for (const auto& [series, value] : scrape) {
        // The brace ends the name, so a longer name with the same beginning does not match; series
        // without labels are left out as well.
        if (series.rfind(name + "{", 0) == 0 && value != 0) {
            found[series] = value;
        }
    }
    return found;
}

// Keys are compared as whole text, so the labels must stand in the order in which the page writes
// them.
std::string Calls(const char* runtime, const char* commandType, const char* outcome) {
    return std::string("quorvel_host_calls_total{runtime=\"") + runtime + "\",command_type=\"" + commandType +
           "\",outcome=\"" + outcome + "\"}";
}

// Scrapes until no call is in flight any more, so that every call made has been counted.
Scrape ScrapeWhenIdle(int port) {
    const auto giveUp = std::chrono::steady_clock::now() + 15s;
    Scrape scrape;
    do {
        scrape = ParseMetrics(Get(port, "/metrics").text);
        if (scrape["quorvel_host_calls_in_flight"] == 0) {
            break;
        }
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < giveUp);
    return scrape;
}

// A program run for a test, its output in a file; stopped with SIGTERM on destruction.
class Program {
public:
    // Takes the arguments by value, because posix_spawnp wants pointers to writable strings that
    // stay alive during the call.
    Program(std::vector<std::string> argv, const fs::path& logFile) : logFile(logFile) {
        std::vector<char*> pointers;
        for (auto& argument : argv) {
            pointers.push_back(argument.data());
        }
        // The argument array must end with a null pointer.
        pointers.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // File actions run in the order they were added, so standard error is pointed at the log
        // file only once standard output has been opened on it.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        // A failed spawn is not thrown but kept as pid -1, which Started reports and which makes
        // the destructor do nothing.
        if (posix_spawnp(&pid, pointers[0], &actions, nullptr, pointers.data(), environ) != 0) {
            pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() {
        if (pid <= 0) {
            return;
        }
        kill(pid, SIGTERM);
        // Allows 1000 waits of 10 ms, about 10 seconds, for an orderly stop; a non-zero result
        // from waitpid ends the loop early.
        for (int i = 0; i < 1000 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(10ms);
        }
        // If the loop has already reaped the child, waitpid returns -1 here and nothing is killed.
        // 0 means it is still running, so it is killed and then waited for, which leaves no zombie
        // behind.
        if (waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // A copy would signal and reap the same process a second time.
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return pid > 0; }
    std::string Log() const { return ReadFile(logFile); }

private:
    pid_t pid = -1;
    fs::path logFile;
};

// "command -v" is a shell builtin, hence the sh; its exit code is 0 only when the name is found.
bool Installed(const std::string& program) {
    return RunCommand("sh -c 'command -v " + program + "'").exitCode == 0;
}

// Hosts with the token, the metrics page and an allow-list holding the marker and slow
// libraries; TLS material made on demand.
class HostMetrics : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(Allowed());
        // No library is copied here: the directory only provides a path beyond the allow-list.
        fs::create_directories(directory.Path() / "outside");
        fs::copy_file(QUORVEL_HOST_FIXTURE_MARKER, Allowed() / "libmarker.so");
        fs::copy_file(QUORVEL_HOST_FIXTURE_SLOW, Allowed() / "libslow.so");
        std::ofstream(directory.Path() / "token") << token << "\n";
    }

    // Puts the common options before the test's own and lets the system choose both ports. The
    // check is an EXPECT because an ASSERT cannot be used in a function that returns a value, so a
    // test gets its host even if it did not come up in time.
    std::unique_ptr<HostProcess> StartHost(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(),
                         {"--listen", "127.0.0.1:0", "--metrics-listen", "127.0.0.1:0", "--token-file",
                          (directory.Path() / "token").string(), "--allow-load", Allowed().string()});
        auto host = std::make_unique<HostProcess>(
            arguments, directory.Path(),
            std::vector<std::string>{"QUORVEL_HOST_TEST_MARKER=" + (directory.Path() / "marker").string()});
        EXPECT_TRUE(host->WaitUntilListening()) << host->Log();
        return host;
    }
    // Runs the script that fills the Tls() directory, so it has to be called before TlsClient
    // reads the CA certificate there.
    std::vector<std::string> TlsArguments() const {
        const CommandResult made = RunCommand(std::string(QUORVEL_HOST_TLS_SCRIPT) + " " + Tls().string(), 60);
        EXPECT_EQ(made.exitCode, 0) << made.output;
        return {"--tls-cert", (Tls() / "server.pem").string(), "--tls-key", (Tls() / "server.key").string()};
    }
    std::shared_ptr<grpc::ChannelCredentials> TlsClient() const { return TlsCredentials(Tls() / "ca.pem"); }

    fs::path Allowed() const { return directory.Path() / "allowed"; }
    fs::path Tls() const { return directory.Path() / "tls"; }
    fs::path Directory() const { return directory.Path(); }

private:
    // Belongs to the fixture while hosts are locals of the test bodies, so a host has stopped
    // before its token, libraries and certificates are removed.
    TempDirectory directory;
};

// Copies the builder's bytes into a Message and frees the original, so callers have nothing to
// release.
Message Request(unsigned char runtime, unsigned char commandType) {
    QuorvelWireMessage message = QuorvelWireRequest(runtime, commandType);
    Message bytes(message.bytes, message.bytes + message.length);
    QuorvelWireFree(&message);
    return bytes;
}

// A call whose caller's own deadline (metadata quorvel-deadline-ms, milliseconds since the Unix
// epoch) has passed by more than --deadline-skew-ms is refused before anything is loaded,
// logged and counted; within the tolerance, or still ahead, it is carried out.
TEST_F(HostMetrics, RefusesAndCountsCallsWhoseCallerHasGivenUp) {
    const auto host = StartHost({"--deadline-skew-ms", "500"});
    const int port = MetricsPort(*host);
    ASSERT_NE(port, 0) << host->Log();
    const HostClient client(host->Address(), token);
    const Message marker = LoadLibrary(cpp, Allowed() / "libmarker.so");
    const auto unixMs = [](std::chrono::milliseconds offset) {
        const auto at = std::chrono::system_clock::now() + offset;
        return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()).count());
    };
    struct Case {
        const char* name;
        std::string deadline;
        StatusCode expected;
    } cases[] = {
        {"passed 2 s ago", unixMs(-2000ms), StatusCode::DEADLINE_EXCEEDED},
        {"not a number", "soon", StatusCode::DEADLINE_EXCEEDED},
        {"out of range", "99999999999999999999", StatusCode::DEADLINE_EXCEEDED},
        {"passed 100 ms ago, within the tolerance", unixMs(-100ms), StatusCode::OK},
        {"ahead", unixMs(5000ms), StatusCode::OK},
    };
    for (const Case& call : cases) {
        SCOPED_TRACE(call.name);
        if (call.expected != StatusCode::OK) {
            EXPECT_FALSE(fs::exists(Directory() / "marker")) << "a refused call loaded the library";
        }
        const CallResult result = client.Send(marker, 10s, {{"quorvel-deadline-ms", call.deadline}});
        EXPECT_EQ(result.status.error_code(), call.expected) << result.status.error_message();
    }
    EXPECT_NE(host->Log().find("the caller's deadline passed"), std::string::npos) << host->Log();

    Scrape scrape = ScrapeWhenIdle(port);
    EXPECT_EQ(NonZero(scrape, "quorvel_host_refusals_total"), Scrape({{RefusalSeries("deadline"), 3}}));
    EXPECT_EQ(NonZero(scrape, "quorvel_host_calls_total"),
              Scrape({{Calls("cpp", "load_library", "refused"), 3}, {Calls("cpp", "load_library", "answered"), 2}}));
}

// A call whose caller cancels it while it is carried out still runs to its end (a load cannot
// be interrupted), and counts as cancelled, not answered; the host answers the next call.
TEST_F(HostMetrics, CountsACallItsCallerCancelledAsCancelled) {
    const auto host = StartHost({});
    const int port = MetricsPort(*host);
    ASSERT_NE(port, 0) << host->Log();
    const HostClient client(host->Address(), token);
    const Message slow = LoadLibrary(cpp, Allowed() / "libslow.so");
    grpc::ClientContext context;
    context.AddMetadata("authorization", std::string("Bearer ") + token);
    quorvel::v1::SendRequest request;
    request.set_message(slow.data(), slow.size());
    quorvel::v1::SendResponse response;
    auto cancelled = std::async(std::launch::async, [&] {
        return quorvel::v1::Bridge::NewStub(client.Channel())->Send(&context, request, &response);
    });
    std::this_thread::sleep_for(300ms);
    context.TryCancel();
    EXPECT_EQ(cancelled.get().error_code(), StatusCode::CANCELLED);
    EXPECT_TRUE(client.Send(LoadLibrary(cpp, Allowed() / "libmarker.so")).status.ok());

    // In flight until it has run to its end.
    const Scrape scrape = ScrapeWhenIdle(port);
    EXPECT_EQ(NonZero(scrape, "quorvel_host_calls_total"),
              Scrape({{Calls("cpp", "load_library", "cancelled"), 1}, {Calls("cpp", "load_library", "answered"), 1}}));
}

// A TLS host taking at most 2 calls at once and messages of at most 4096 bytes: one call of
// each outcome and a refusal for each reason, then one scrape.
TEST_F(HostMetrics, OneScrapeShowsExactlyTheCallsMadeAndPassesPromtool) {
    std::vector<std::string> arguments = TlsArguments();
    arguments.insert(arguments.end(), {"--max-concurrent-calls", "2", "--max-message-bytes", "4096"});
    const auto host = StartHost(arguments);
    const int port = MetricsPort(*host);
    ASSERT_NE(port, 0) << host->Log();
    const HostClient client(host->Address(), token, TlsClient());
    const Message slow = LoadLibrary(cpp, Allowed() / "libslow.so");
    const Message marker = LoadLibrary(cpp, Allowed() / "libmarker.so");

    // Two slow loads in flight (the second waits for the first in the loader and comes too late
    // for its caller), and a third call beyond the limit meanwhile.
    auto first = std::async(std::launch::async, [&] { return client.Send(slow); });
    std::this_thread::sleep_for(200ms);
    auto late = std::async(std::launch::async, [&] { return client.Send(slow, 600ms); });
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(client.Send(marker).status.error_code(), StatusCode::RESOURCE_EXHAUSTED);
    const CallResult firstResult = first.get();
    ASSERT_TRUE(firstResult.status.ok()) << firstResult.status.error_message();
    EXPECT_EQ(late.get().status.error_code(), StatusCode::DEADLINE_EXCEEDED);
    ScrapeWhenIdle(port);
    double receivedBytes = static_cast<double>(2 * slow.size() + marker.size());
    double sentBytes = static_cast<double>(firstResult.response.size());

    const HostClient noToken(host->Address(), "", TlsClient());
    struct Call {
        const char* name;
        const HostClient& client;
        Message message;
        StatusCode expected;
    } calls[] = {
        {"answered", client, marker, StatusCode::OK},
        {"no token", noToken, marker, StatusCode::UNAUTHENTICATED},
        {"outside the allow-list", client, LoadLibrary(cpp, Directory() / "outside" / "libmarker.so"),
         StatusCode::PERMISSION_DENIED},
        {"too short for a header", client, Message(5, 1), StatusCode::PERMISSION_DENIED},
        {"over the size limit", client, LoadLibrary(cpp, "/" + std::string(5000, 'a')), StatusCode::RESOURCE_EXHAUSTED},
        {"the Go bridge fails", client, InvokeStaticMethod("Ping"), StatusCode::FAILED_PRECONDITION},
        {"no bridge for runtime 5", client, Request(5, QUORVEL_WIRE_COMMAND_INVOKE_STATIC_METHOD),
         StatusCode::FAILED_PRECONDITION},
    };
    for (const Call& call : calls) {
        SCOPED_TRACE(call.name);
        const CallResult result = call.client.Send(call.message);
        EXPECT_EQ(result.status.error_code(), call.expected) << result.status.error_message();
        receivedBytes += static_cast<double>(call.message.size());
        sentBytes += static_cast<double>(result.response.size());
    }
    {
        // Plaintext to the TLS port: the handshake fails before any call.
        const HostClient plaintext(host->Address(), token);
        EXPECT_EQ(plaintext.Send(marker, 2s).status.error_code(), StatusCode::UNAVAILABLE);
    }

    // The host counts the failed handshake when gRPC logs it, which may come a moment after
    // the client has given up.
    Scrape scrape = ScrapeWhenIdle(port);
    for (const auto giveUp = std::chrono::steady_clock::now() + 5s;
         scrape[RefusalSeries("tls")] == 0 && std::chrono::steady_clock::now() < giveUp;) {
        std::this_thread::sleep_for(50ms);
        scrape = ScrapeWhenIdle(port);
    }
    const Scrape expectedCalls = {
        {Calls("cpp", "load_library", "answered"), 2},      {Calls("cpp", "load_library", "deadline"), 1},
        {Calls("cpp", "load_library", "refused"), 4},       {Calls("unknown", "unknown", "refused"), 1},
        {Calls("go", "invoke_static_method", "failed"), 1}, {Calls("other", "invoke_static_method", "failed"), 1},
    };
    EXPECT_EQ(NonZero(scrape, "quorvel_host_calls_total"), expectedCalls);
    const Scrape expectedRefusals = {{RefusalSeries("token"), 1},
                                     {RefusalSeries("tls"), 1},
                                     {RefusalSeries("allow_list"), 2},
                                     {RefusalSeries("size"), 1},
                                     {RefusalSeries("concurrency"), 1}};
    EXPECT_EQ(NonZero(scrape, "quorvel_host_refusals_total"), expectedRefusals);
    // Every call the host did not refuse has its duration; the slow loads took over a second.
    EXPECT_EQ(scrape["quorvel_host_call_duration_seconds_count{runtime=\"cpp\"}"], 3);
    EXPECT_EQ(scrape["quorvel_host_call_duration_seconds_count{runtime=\"go\"}"], 1);
    EXPECT_EQ(scrape["quorvel_host_call_duration_seconds_count{runtime=\"other\"}"], 1);
    EXPECT_EQ(scrape["quorvel_host_call_duration_seconds_bucket{runtime=\"cpp\",le=\"1\"}"], 1);
    EXPECT_GT(scrape["quorvel_host_call_duration_seconds_sum{runtime=\"cpp\"}"], 2.0);
    EXPECT_EQ(scrape["quorvel_host_received_bytes_total"], receivedBytes);
    EXPECT_EQ(scrape["quorvel_host_sent_bytes_total"], sentBytes);
    EXPECT_EQ(scrape["quorvel_host_calls_in_flight"], 0);
    EXPECT_EQ(scrape["quorvel_host_bridge_up{runtime=\"cpp\"}"], 1);
    EXPECT_EQ(scrape["quorvel_host_bridge_up{runtime=\"go\"}"], 1);
    EXPECT_EQ(scrape["quorvel_host_build_info{version=\"" QUORVEL_VERSION "\"}"], 1);
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(scrape["quorvel_host_start_time_seconds"], now, 120);

    const std::string log = host->Log();
    for (const char* refusal : {"over --max-message-bytes 4096", "more than 2 concurrent calls", "no bearer token",
                                "refused a connection: TLS handshake failed"}) {
        EXPECT_NE(log.find(refusal), std::string::npos) << refusal << "\n" << log;
    }
    const std::string page = Get(port, "/metrics").text;
    EXPECT_EQ(page.find(token), std::string::npos);
    EXPECT_EQ(page.find("libmarker"), std::string::npos);
    EXPECT_EQ(Get(port, "/").status, 404);
    EXPECT_EQ(Get(port, "/metrics/other").status, 404);

    if (!Installed("promtool")) {
        GTEST_SKIP() << "promtool is not installed (Debian package prometheus)";
    }
    std::ofstream(Directory() / "scrape.txt") << page;
    const CommandResult check = RunCommand("promtool check metrics < " + (Directory() / "scrape.txt").string());
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output, "") << "promtool's remarks";
}

TEST_F(HostMetrics, PrometheusScrapesTheSameCountAndTheAlertRulesLoad) {
    if (!Installed("prometheus") || !Installed("promtool")) {
        GTEST_SKIP() << "prometheus and promtool are not installed (Debian package prometheus)";
    }
    // Needs no host: it only checks that promtool can load the alert rules.
    const CommandResult rules = RunCommand("promtool check rules " QUORVEL_HOST_ALERT_RULES);
    EXPECT_EQ(rules.exitCode, 0) << rules.output;

    const auto host = StartHost({});
    const int metricsPort = MetricsPort(*host);
    ASSERT_NE(metricsPort, 0) << host->Log();
    const HostClient client(host->Address(), token);
    constexpr int answered = 3;
    for (int i = 0; i < answered; ++i) {
        // The host is new to this test, so these three loads of the same library are its only
        // calls and the count must come out as exactly 3.
        ASSERT_TRUE(client.Send(LoadLibrary(cpp, Allowed() / "libmarker.so")).status.ok());
    }

    // Prometheus gets a port picked beforehand, because the queries below need to know it.
    const int prometheusPort = UnusedPort();
    std::ofstream(Directory() / "prometheus.yml")
        << "global:\n  scrape_interval: 1s\n"
        << "scrape_configs:\n  - job_name: quorvel-host\n"
        << "    static_configs:\n      - targets: ['127.0.0.1:" << metricsPort << "']\n";
    const Program prometheus({"prometheus", "--config.file=" + (Directory() / "prometheus.yml").string(),
                              "--storage.tsdb.path=" + (Directory() / "tsdb").string(),
                              "--web.listen-address=127.0.0.1:" + std::to_string(prometheusPort)},
                             Directory() / "prometheus.log");
    ASSERT_TRUE(prometheus.Started());

    // The braces, quotes and equals sign of the query must be escaped in a URL. The sum makes one
    // number out of the series of the different runtimes and command types.
    const std::string query = "/api/v1/query?query=" + httplib::detail::encode_query_param(
                                                           "sum(quorvel_host_calls_total{outcome=\"answered\"})");
    std::string lastAnswer;
    double seen = -1;
    const auto giveUp = std::chrono::steady_clock::now() + 20s;
    // Prometheus scrapes once a second and needs time to start, so the query is repeated until it
    // shows 3 or 20 seconds have passed.
    while (seen != answered && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(250ms);
        lastAnswer = Get(prometheusPort, query).text;
        // Parses without exceptions: while the server is not up the answer is empty text, which
        // gives a discarded value and simply leads to another try.
        const auto json = nlohmann::json::parse(lastAnswer, nullptr, false);
        if (!json.is_discarded() && json.value("status", "") == "success" && !json["data"]["result"].empty()) {
            // A sample is a pair of timestamp and value, the value written as a string, such as
            // [1700000000, "3"]; before the first scrape the result list is empty and seen stays
            // -1.
            seen = std::stod(json["data"]["result"][0]["value"][1].get<std::string>());
        }
    }
    EXPECT_EQ(seen, answered) << lastAnswer << "\n" << prometheus.Log();
}

TEST(HostChannelz, GrpcurlListsAndCallsItWithTheTokenOnly) {
    const char* bin = std::getenv("QUORVEL_GRPC_TOOLS_BIN");
    if (bin == nullptr || !fs::exists(fs::path(bin) / "grpcurl")) {
        GTEST_SKIP() << "grpcurl is not installed (scripts/fetch-grpc-tools.sh)";
    }
    const TempDirectory directory;
    std::ofstream(directory.Path() / "token") << token << "\n";
    HostProcess host({"--listen", "127.0.0.1:0", "--token-file", (directory.Path() / "token").string()},
                     directory.Path());
    ASSERT_TRUE(host.WaitUntilListening()) << host.Log();
    const std::string grpcurl = std::string(bin) + "/grpcurl -plaintext ";
    // The header is in single quotes because the command line goes through a shell and the header
    // contains spaces.
    const std::string withToken = grpcurl + "-H 'authorization: Bearer " + token + "' ";

    // With no proto file given, grpcurl asks the server's reflection service, so this also shows
    // that reflection works with the token.
    const CommandResult list = RunCommand(withToken + host.Address() + " list");
    EXPECT_EQ(list.exitCode, 0) << list.output;
    EXPECT_NE(list.output.find("grpc.channelz.v1.Channelz"), std::string::npos) << list.output;

    const CommandResult servers = RunCommand(withToken + host.Address() + " grpc.channelz.v1.Channelz/GetServers");
    EXPECT_EQ(servers.exitCode, 0) << servers.output;
    EXPECT_NE(servers.output.find("\"listen_socket\""), std::string::npos) << servers.output;
    // The match holds iterators into servers.output, which therefore has to stay alive and
    // unchanged while id is used. The id stands in quotes because protobuf's JSON form writes
    // 64-bit integers as strings.
    const std::smatch id = [&] {
        std::smatch match;
        std::regex_search(servers.output, match, std::regex("\"server_id\": \"([0-9]+)\""));
        return match;
    }();
    ASSERT_FALSE(id.empty()) << servers.output;
    // The grpcurl calls themselves are sockets of the server.
    const CommandResult sockets = RunCommand(withToken + "-d '{\"server_id\": " + id[1].str() + "}' " + host.Address() +
                                             " grpc.channelz.v1.Channelz/GetServerSockets");
    EXPECT_EQ(sockets.exitCode, 0) << sockets.output;
    EXPECT_NE(sockets.output.find("\"socket_ref\""), std::string::npos) << sockets.output;
    // An id that no server has must give NotFound, which comes from the channelz service itself
    // and so shows that the call got through to it.
    const CommandResult unknown = RunCommand(withToken + "-d '{\"server_id\": 999999}' " + host.Address() +
                                             " grpc.channelz.v1.Channelz/GetServer");
    EXPECT_NE(unknown.output.find("NotFound"), std::string::npos) << unknown.output;

    // The proto is read from disk here. Through reflection, grpcurl would already be refused while
    // looking up the service, and the GetServers call whose refusal the log line below must name
    // would not be sent.
    const CommandResult noToken =
        RunCommand(grpcurl + "-import-path " QUORVEL_PROTO_DIR " -proto grpc/channelz/v1/channelz.proto " +
                   host.Address() + " grpc.channelz.v1.Channelz/GetServers");
    EXPECT_NE(noToken.exitCode, 0) << noToken.output;
    EXPECT_NE(noToken.output.find("Unauthenticated"), std::string::npos) << noToken.output;
    EXPECT_NE(host.Log().find("refused /grpc.channelz.v1.Channelz/GetServers"), std::string::npos) << host.Log();
}

}  // namespace
}  // namespace QuorvelHostTest
