// quorvel-host as a remote caller meets it: real host processes on 127.0.0.1, driven through
// the generated stubs of quorvel.v1.Bridge and grpc.health.v1.Health.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <future>
#include <random>

#include "HostTestSupport.h"
#include "QuorvelWireBuilder.h"

namespace QuorvelHostTest {
namespace {

namespace fs = std::filesystem;
using grpc::StatusCode;
using Health = grpc::health::v1::HealthCheckResponse;

// StartHost writes this to the token file. Tests also search the logs for it, so it must not occur
// in anything the host would print for other reasons.
constexpr const char* token = "host-test-token-7f3a";
constexpr unsigned char cpp = QUORVEL_WIRE_RUNTIME_CPP;
constexpr unsigned char go = QUORVEL_WIRE_RUNTIME_GO;

// A working directory with the marker library below allowed/, outside/ and allowed-not/ (a
// sibling whose name begins with allowed's), a symbolic link from allowed/ to the outside
// copy, the token file, and the marker's path.
class HostFiles {
public:
    HostFiles() {
        fs::create_directories(Allowed());
        fs::create_directories(Outside());
        fs::copy_file(QUORVEL_HOST_FIXTURE_MARKER, AllowedLibrary());
        fs::copy_file(QUORVEL_HOST_FIXTURE_MARKER, OutsideLibrary());
        fs::create_directories(SiblingLibrary().parent_path());
        fs::copy_file(QUORVEL_HOST_FIXTURE_MARKER, SiblingLibrary());
        // Lies inside allowed/ by name but leads outside, which only shows once the link is
        // resolved.
        fs::create_symlink(OutsideLibrary(), Allowed() / "link.so");
        // The file ends in a newline that clients do not send, so the host has to strip it for a
        // token to match.
        std::ofstream(TokenFile()) << token << "\n";
    }

    fs::path Directory() const { return directory.Path(); }
    fs::path Allowed() const { return Directory() / "allowed"; }
    fs::path Outside() const { return Directory() / "outside"; }
    fs::path AllowedLibrary() const { return Allowed() / "libmarker.so"; }
    fs::path SiblingLibrary() const { return Directory() / "allowed-not" / "libmarker.so"; }
    fs::path OutsideLibrary() const { return Outside() / "libmarker.so"; }
    fs::path TokenFile() const { return Directory() / "token"; }
    fs::path Marker() const { return Directory() / "marker"; }
    // Tests take the file as proof that the host loaded a marker copy. Nothing here removes it, so
    // once true it stays true, and a check for false has to come before the first permitted load.
    bool Loaded() const { return fs::exists(Marker()); }
    std::vector<std::string> MarkerEnvironment() const { return {"QUORVEL_HOST_TEST_MARKER=" + Marker().string()}; }

    // A host listening on a free loopback port, with the token and the marker's environment.
    std::unique_ptr<HostProcess> StartHost(std::vector<std::string> arguments) const {
        // The common options go in front of the test's own, and a test may repeat --token-file to
        // add a second token. Port 0 leaves the choice to the kernel, so tests running side by
        // side do not collide.
        arguments.insert(arguments.begin(), {"--listen", "127.0.0.1:0", "--token-file", TokenFile().string()});
        auto host = std::make_unique<HostProcess>(arguments, Directory(), MarkerEnvironment());
        // Not an ASSERT, which cannot be used in a function that returns a value; if the host
        // fails to start, the test goes on with an empty address and its calls fail too.
        EXPECT_TRUE(host->WaitUntilListening()) << host->Log();
        return host;
    }

private:
    // Tests declare HostFiles before their hosts, so hosts are stopped, and their logs read, while
    // this directory object still exists.
    TempDirectory directory;
};

// A message whose root command is `rootType` for `runtime`, holding one nested command of
// `nestedType` that names `path`.
Message Nested(unsigned char runtime, unsigned char rootType, unsigned char nestedType, const std::string& path) {
    // The order of the Add calls matters: the path has to follow the nested command to become its
    // argument rather than the root's. The nested command is marked cpp whatever the root's
    // runtime, so with a go root the two differ.
    QuorvelWireMessage message = QuorvelWireRequest(runtime, rootType);
    QuorvelWireAddString(&message, "Echo");
    QuorvelWireAddCommand(&message, 1, cpp, nestedType);
    QuorvelWireAddString(&message, path.c_str());
    Message bytes(message.bytes, message.bytes + message.length);
    QuorvelWireFree(&message);
    return bytes;
}

// Well formed, but with a number where the path belongs, so the allow-list has no path to judge
// and must refuse instead of letting the message through.
Message LoadLibraryOfInt32() {
    QuorvelWireMessage message = QuorvelWireRequest(cpp, QUORVEL_WIRE_COMMAND_LOAD_LIBRARY);
    QuorvelWireAddInt32(&message, 5);
    Message bytes(message.bytes, message.bytes + message.length);
    QuorvelWireFree(&message);
    return bytes;
}

// Empty when the variable is unset or grpcurl is not in that directory. Only grpcurl is looked
// for; grpc-health-probe is expected beside it.
std::string ToolsBin() {
    const char* bin = std::getenv("QUORVEL_GRPC_TOOLS_BIN");
    return bin != nullptr && fs::exists(fs::path(bin) / "grpcurl") ? bin : "";
}

TEST(HostSecurity, RefusesWhatItMustNotLoadAndLoadsNothing) {
    const HostFiles files;
    const auto host = files.StartHost({"--allow-load", files.Allowed().string()});
    const HostClient client(host->Address(), token);
    const HostClient noToken(host->Address());
    // Differs from the right token only in its last character, so a check of length or prefix
    // would let it pass.
    const HostClient wrongToken(host->Address(), "host-test-token-7f3b");
    const std::string outside = files.OutsideLibrary().string();
    // The paths try different ways round a simple comparison. allowed-not/libmarker.so starts with
    // the same text as allowed, so a plain prefix test would accept it; the link and the .. path
    // start below allowed/ and leave it only when resolved. The nested messages put the path where
    // a check of the root command alone would miss it.
    struct Case {
        const char* name;
        const HostClient& client;
        Message message;
        StatusCode expected;
    } cases[] = {
        {"no token", noToken, LoadLibrary(cpp, files.AllowedLibrary()), StatusCode::UNAUTHENTICATED},
        {"wrong token", wrongToken, LoadLibrary(cpp, files.AllowedLibrary()), StatusCode::UNAUTHENTICATED},
        {"outside the allow-list", client, LoadLibrary(cpp, outside), StatusCode::PERMISSION_DENIED},
        {"through a symbolic link", client, LoadLibrary(cpp, files.Allowed() / "link.so"),
         StatusCode::PERMISSION_DENIED},
        {"through ..", client, LoadLibrary(cpp, files.Allowed() / ".." / "outside" / "libmarker.so"),
         StatusCode::PERMISSION_DENIED},
        {"a sibling directory sharing the prefix", client, LoadLibrary(cpp, files.SiblingLibrary()),
         StatusCode::PERMISSION_DENIED},
        // The host's working directory holds allowed/, so only the absolute test stops these.
        {"not absolute", client, LoadLibrary(cpp, "allowed/libmarker.so"), StatusCode::PERMISSION_DENIED},
        {"a bare name", client, LoadLibrary(cpp, "libmarker.so"), StatusCode::PERMISSION_DENIED},
        {"a missing file", client, LoadLibrary(cpp, files.Allowed() / "missing.so"), StatusCode::PERMISSION_DENIED},
        {"a path that is no string", client, LoadLibraryOfInt32(), StatusCode::PERMISSION_DENIED},
        {"GetType outside", client, LoadLibrary(go, outside), StatusCode::PERMISSION_DENIED},
        {"nested LoadLibrary", client,
         Nested(go, QUORVEL_WIRE_COMMAND_INVOKE_STATIC_METHOD, QUORVEL_WIRE_COMMAND_LOAD_LIBRARY, outside),
         StatusCode::PERMISSION_DENIED},
        {"nested GetType", client,
         Nested(go, QUORVEL_WIRE_COMMAND_INVOKE_STATIC_METHOD, QUORVEL_WIRE_COMMAND_GET_TYPE, outside),
         StatusCode::PERMISSION_DENIED},
        // A nested command runs on the handler of the command that holds it.
        {"any command nested in LoadLibrary", client,
         Nested(cpp, QUORVEL_WIRE_COMMAND_LOAD_LIBRARY, QUORVEL_WIRE_COMMAND_INVOKE_STATIC_METHOD, outside),
         StatusCode::PERMISSION_DENIED},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const CallResult result = test.client.Send(test.message);
        EXPECT_EQ(result.status.error_code(), test.expected) << result.status.error_message();
        EXPECT_FALSE(files.Loaded());
    }
    const std::string log = host->Log();
    // A refusal is logged with the caller's address and the reason, but neither the token nor a
    // path from a message may appear in the log.
    EXPECT_NE(log.find("refused /quorvel.v1.Bridge/Send from ipv4:127.0.0.1:"), std::string::npos) << log;
    EXPECT_NE(log.find("wrong bearer token"), std::string::npos) << log;
    EXPECT_EQ(log.find(token), std::string::npos) << "the log shows the token";
    EXPECT_EQ(log.find("libmarker"), std::string::npos) << "the log shows a payload";
}

// A rolling token change: the new token file is added beside the old one, the callers move
// to the new token, then the old file is dropped.
TEST(HostSecurity, AcceptsTheTokenOfEveryTokenFile) {
    const HostFiles files;
    const std::string newToken = "host-test-token-new-91c2";
    std::ofstream(files.Directory() / "new-token") << newToken << "\n";
    const auto host = files.StartHost(
        {"--token-file", (files.Directory() / "new-token").string(), "--allow-load", files.Allowed().string()});
    // Joining both tokens must fail, which shows that each is compared on its own and in full. The
    // empty one makes HostClient send no header at all.
    const std::pair<std::string, StatusCode> cases[] = {
        {token, StatusCode::OK},
        {newToken, StatusCode::OK},
        {"host-test-token-old-0000", StatusCode::UNAUTHENTICATED},
        {token + newToken, StatusCode::UNAUTHENTICATED},
        {"", StatusCode::UNAUTHENTICATED},
    };
    for (const auto& [callerToken, expected] : cases) {
        SCOPED_TRACE(callerToken);
        const CallResult result =
            HostClient(host->Address(), callerToken).Send(LoadLibrary(cpp, files.AllowedLibrary()));
        EXPECT_EQ(result.status.error_code(), expected) << result.status.error_message();
    }
    const std::string log = host->Log();
    EXPECT_EQ(log.find(token), std::string::npos) << "the log shows a token";
    EXPECT_EQ(log.find(newToken), std::string::npos) << "the log shows a token";
}

TEST(HostSecurity, LoadsWhatLiesBelowTheAllowList) {
    const HostFiles files;
    const fs::path plugins = fs::path(QUORVEL_SAMPLE_PLUGIN_FILE).parent_path();
    const auto host = files.StartHost({"--allow-load", files.Allowed().string(), "--allow-load", plugins.string()});
    const HostClient client(host->Address(), token);

    // The directory must exist for sub/.. to resolve. The path then comes back to
    // allowed/libmarker.so and is accepted, so .. as such is not banned, only a path that leads
    // out.
    fs::create_directory(files.Allowed() / "sub");
    const CallResult cppLoad = client.Send(LoadLibrary(cpp, files.Allowed() / "sub" / ".." / "libmarker.so"));
    ASSERT_TRUE(cppLoad.status.ok()) << cppLoad.status.error_message();
    EXPECT_EQ(FirstValue(cppLoad.response), "Successfully loaded library");
    EXPECT_TRUE(files.Loaded());

    // The C++ bridge answers with a text and the Go bridge with a bool, which FirstValue turns
    // into "true". Ping then reaches a function of the plug-in, so the load took effect beyond its
    // reply.
    const CallResult goLoad = client.Send(LoadLibrary(go, QUORVEL_SAMPLE_PLUGIN_FILE));
    ASSERT_TRUE(goLoad.status.ok()) << goLoad.status.error_message();
    EXPECT_EQ(FirstValue(goLoad.response), "true");
    const CallResult ping = client.Send(InvokeStaticMethod("Ping"));
    EXPECT_TRUE(ping.status.ok()) << ping.status.error_message();
}

TEST(HostSecurity, WithoutAllowListLoadsNothingButServesOtherCommands) {
    const HostFiles files;
    const auto host = files.StartHost({});
    const HostClient client(host->Address(), token);
    const CallResult load = client.Send(LoadLibrary(cpp, files.AllowedLibrary()));
    EXPECT_EQ(load.status.error_code(), StatusCode::PERMISSION_DENIED);
    // The text has to name the missing option, so that this refusal can be told from one for a
    // path outside a configured list.
    EXPECT_NE(load.status.error_message().find("no --allow-load"), std::string::npos) << load.status.error_message();
    EXPECT_FALSE(files.Loaded());
    // No plug-in is loaded, so the Go bridge fails the call: the route answered, not the policy.
    const CallResult invoke = client.Send(InvokeStaticMethod("Ping"));
    EXPECT_EQ(invoke.status.error_code(), StatusCode::FAILED_PRECONDITION);
}

TEST(HostSecurity, PreloadsLibrariesAndPlugins) {
    const HostFiles files;
    // No --allow-load is given and the library lies in outside/: preloading is the operator's own
    // choice and not bound by the list that limits callers.
    const auto host =
        files.StartHost({"--preload", files.OutsideLibrary().string(), "--preload", QUORVEL_SAMPLE_PLUGIN_FILE});
    // StartHost returns after the listening line, so preloading has to be complete before the host
    // announces its port.
    EXPECT_TRUE(files.Loaded());
    const CallResult ping = HostClient(host->Address(), token).Send(InvokeStaticMethod("Ping"));
    EXPECT_TRUE(ping.status.ok()) << ping.status.error_message();
}

TEST(HostStartup, RefusesUnsafeOrBrokenSettingsBeforeListening) {
    const HostFiles files;
    std::ofstream(files.Directory() / "empty-token").close();
    std::ofstream(files.Directory() / "not-a-library.so") << "text\n";
    const std::string tokenFile = files.TokenFile().string();
    // The token file doubles as a certificate path and as an --allow-load value: the first case is
    // about the absent --tls-key, the second about a regular file given where a directory belongs.
    struct Case {
        std::vector<std::string> arguments;
        const char* expected;
    } cases[] = {
        {{"--listen", "0.0.0.0:0"}, "refusing to listen on 0.0.0.0:0 without TLS and a token"},
        {{"--listen", "0.0.0.0:0", "--token-file", tokenFile}, "refusing to listen"},
        {{"--listen", "[::]:0", "--token-file", tokenFile}, "refusing to listen"},
        {{"--listen", "127.0.0.1:0", "--token-file", (files.Directory() / "empty-token").string()}, "holds no token"},
        {{"--listen", "127.0.0.1:0", "--tls-cert", tokenFile}, "--tls-cert and --tls-key go together"},
        {{"--listen", "127.0.0.1:0", "--preload", (files.Directory() / "not-a-library.so").string()},
         "the C++ bridge could not load it"},
        {{"--listen", "127.0.0.1:0", "--allow-load", tokenFile}, "--allow-load"},
        {{"--listen", "127.0.0.1:0", "--metrics-listen", "127.0.0.1"}, "no port in 127.0.0.1"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.expected);
        // Built directly, because StartHost would add valid options and expect the host to listen.
        HostProcess host(test.arguments, files.Directory());
        EXPECT_NE(host.WaitForExit(15s), 0);
        const std::string log = host.Log();
        EXPECT_NE(log.find(test.expected), std::string::npos) << log;
        EXPECT_EQ(log.find("listening on"), std::string::npos) << log;
    }
}

TEST(HostRoute, AnswersRouteFailuresWithTheirCodeAndLogsBridgeErrorsWithoutPausing) {
    const HostFiles files;
    const auto host = files.StartHost({});
    const HostClient client(host->Address(), token);
    QuorvelWireMessage unknownRuntime = QuorvelWireRequest(5, QUORVEL_WIRE_COMMAND_INVOKE_STATIC_METHOD);
    const Message toRuntime5(unknownRuntime.bytes, unknownRuntime.bytes + unknownRuntime.length);
    QuorvelWireFree(&unknownRuntime);
    Message cppInvoke = InvokeStaticMethod("Ping");
    // Turns the finished Go message into one for the C++ bridge by changing its runtime byte; the
    // rest stays as it was.
    cppInvoke[QUORVEL_WIRE_OFFSET_RUNTIME] = cpp;
    // The cases share one gRPC status, so only the quorvel-code trailer tells a missing bridge
    // from a bridge that failed.
    struct Case {
        const char* name;
        Message message;
        const char* code;
    } cases[] = {
        {"no bridge for the runtime", toRuntime5, "-2"},
        {"the C++ bridge throws", cppInvoke, "-4"},
        {"the Go bridge fails", InvokeStaticMethod("Ping"), "-4"},
    };
    const auto start = std::chrono::steady_clock::now();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const CallResult result = client.Send(test.message);
        EXPECT_EQ(result.status.error_code(), StatusCode::FAILED_PRECONDITION);
        EXPECT_EQ(result.quorvelCode, test.code);
        EXPECT_FALSE(result.status.error_message().empty());
    }
    // The bridge's own error sink would pause half a second and write a file here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    for (const auto& entry : fs::directory_iterator(files.Directory())) {
        EXPECT_EQ(entry.path().filename().string().find("_QuorvelCppErrorLogger_"), std::string::npos);
    }
    EXPECT_NE(host->Log().find("C++ bridge: "), std::string::npos) << host->Log();
}

TEST(HostBadInput, AnswersErrorsAndStaysUp) {
    const HostFiles files;
    const auto host = files.StartHost({"--allow-load", files.Allowed().string(), "--max-message-bytes", "4096"});
    const HostClient client(host->Address(), token);
    const Message good = LoadLibrary(cpp, files.AllowedLibrary());

    // The bound leaves out the full length, because the whole message is valid. Each shorter
    // prefix, from zero bytes on, is incomplete and has to be refused by the policy rather than
    // passed to a bridge.
    for (size_t length = 0; length < good.size(); ++length) {
        const CallResult result = client.Send(Message(good.begin(), good.begin() + length));
        EXPECT_EQ(result.status.error_code(), StatusCode::PERMISSION_DENIED) << "truncated to " << length;
    }
    // A fixed seed repeats the same messages on each run with the same standard library, so the
    // number in a failure leads back to its message.
    std::mt19937 random(20240518);
    for (int i = 0; i < 300; ++i) {
        Message message(std::uniform_int_distribution<size_t>(0, 80)(random));
        for (auto& byte : message) {
            byte = static_cast<unsigned char>(random());
        }
        // The size test keeps the write inside the message. Even numbers go to C++ and odd ones to
        // Go; left random, the byte would seldom name a known runtime.
        if (message.size() > QUORVEL_WIRE_HEADER_LENGTH) {
            message[QUORVEL_WIRE_OFFSET_RUNTIME] = i % 2 == 0 ? cpp : go;
        }
        // UNAVAILABLE would mean the host has gone, DEADLINE_EXCEEDED that a call got stuck.
        const CallResult result = client.Send(message);
        // Any answer will do, so long as it is an answer.
        EXPECT_NE(result.status.error_code(), StatusCode::UNAVAILABLE) << "message " << i;
        EXPECT_NE(result.status.error_code(), StatusCode::DEADLINE_EXCEEDED) << "message " << i;
    }
    // More than 8000 bytes against a limit of 4096. The path is outside the list too, so the
    // status shows that size is checked before the policy, which would say PERMISSION_DENIED.
    const CallResult oversized = client.Send(LoadLibrary(cpp, "/" + std::string(8000, 'a')));
    EXPECT_EQ(oversized.status.error_code(), StatusCode::RESOURCE_EXHAUSTED);
    EXPECT_FALSE(files.Loaded());

    const CallResult after = client.Send(good);
    EXPECT_TRUE(after.status.ok()) << after.status.error_message();
    EXPECT_TRUE(files.Loaded());
    // -1 means the same process is still running after the bad input.
    EXPECT_EQ(host->WaitForExit(0ms), -1) << host->Log();
}

TEST(HostLimits, RefusesCallsBeyondTheLimitAndHonoursTheCallersDeadline) {
    const HostFiles files;
    // Two copies, because the loader does not initialise a file again that is already loaded: the
    // deadline part needs a load that is slow a second time.
    fs::copy_file(QUORVEL_HOST_FIXTURE_SLOW, files.Allowed() / "libslow.so");
    fs::copy_file(QUORVEL_HOST_FIXTURE_SLOW, files.Allowed() / "libslow-again.so");
    const auto host = files.StartHost({"--allow-load", files.Allowed().string(), "--max-concurrent-calls", "1"});
    const HostClient client(host->Address(), token);

    auto slow =
        std::async(std::launch::async, [&] { return client.Send(LoadLibrary(cpp, files.Allowed() / "libslow.so")); });
    // Gives the slow call time to take the only slot, and must stay shorter than the load itself.
    std::this_thread::sleep_for(500ms);
    const CallResult beyond = client.Send(LoadLibrary(cpp, files.AllowedLibrary()));
    EXPECT_EQ(beyond.status.error_code(), StatusCode::RESOURCE_EXHAUSTED);
    EXPECT_FALSE(files.Loaded());
    EXPECT_TRUE(slow.get().status.ok());
    EXPECT_NE(host->Log().find("more than 1 concurrent calls"), std::string::npos) << host->Log();

    const auto start = std::chrono::steady_clock::now();
    const CallResult late = client.Send(LoadLibrary(cpp, files.Allowed() / "libslow-again.so"), 300ms);
    EXPECT_EQ(late.status.error_code(), StatusCode::DEADLINE_EXCEEDED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
}

// Calls that run long are carried out off gRPC's own few threads: with more of them in the
// bridge than gRPC has threads (2 to 16, by the cores), health checks and refusals are still
// answered at once, and every long call ends.
TEST(HostLimits, CallsThatRunLongLeaveTheHostAnswering) {
    const HostFiles files;
    fs::copy_file(QUORVEL_HOST_FIXTURE_SLOW, files.Allowed() / "libslow.so");
    // Sets no --max-concurrent-calls, so the default has to admit 24 calls at once.
    const auto host = files.StartHost({"--allow-load", files.Allowed().string()});
    const HostClient client(host->Address(), token);

    // Declared after client and files: the destructor of a future from std::async waits for its
    // call, so the references the lambdas hold stay valid on an early exit too.
    std::vector<std::future<CallResult>> slow;
    for (int call = 0; call < 24; ++call) {
        slow.push_back(std::async(std::launch::async,
                                  [&] { return client.Send(LoadLibrary(cpp, files.Allowed() / "libslow.so")); }));
    }
    std::this_thread::sleep_for(300ms);
    const auto start = std::chrono::steady_clock::now();
    grpc::health::v1::HealthCheckResponse::ServingStatus status{};
    EXPECT_TRUE(client.Check("", &status).ok());
    EXPECT_EQ(HostClient(host->Address()).Send(LoadLibrary(cpp, files.AllowedLibrary())).status.error_code(),
              StatusCode::UNAUTHENTICATED);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    for (auto& call : slow) {
        EXPECT_TRUE(call.get().status.ok());
    }
}

// TLS material made once for the suite with the openssl CLI.
class HostTls : public testing::Test {
protected:
    // The directory goes into a shell command unquoted, so its path must hold no spaces.
    static void SetUpTestSuite() {
        tls = new TempDirectory();
        const CommandResult made = RunCommand(std::string(QUORVEL_HOST_TLS_SCRIPT) + " " + tls->Path().string(), 60);
        ASSERT_EQ(made.exitCode, 0) << made.output;
    }
    static void TearDownTestSuite() {
        delete tls;
        tls = nullptr;
    }
    static fs::path Pem(const std::string& name) { return tls->Path() / (name + ".pem"); }
    static fs::path Key(const std::string& name) { return tls->Path() / (name + ".key"); }
    static std::vector<std::string> ServerArguments() {
        return {"--tls-cert", Pem("server").string(), "--tls-key", Key("server").string()};
    }

    static TempDirectory* tls;
};
TempDirectory* HostTls::tls = nullptr;

TEST_F(HostTls, RefusesClientsThatDoNotTrustOrAreNotTrusted) {
    const HostFiles files;
    auto tlsArguments = ServerArguments();
    tlsArguments.insert(tlsArguments.end(), {"--allow-load", files.Allowed().string()});
    // Copied before --client-ca is added, so the two hosts differ in that option alone.
    auto mutualArguments = tlsArguments;
    mutualArguments.insert(mutualArguments.end(), {"--client-ca", Pem("ca").string()});
    const auto tlsHost = files.StartHost(tlsArguments);
    const auto mutualHost = files.StartHost(mutualArguments);
    const Message load = LoadLibrary(cpp, files.AllowedLibrary());
    // A failed TLS handshake reaches the caller as UNAVAILABLE because no call gets as far as the
    // host's code. A missing token is found only after the handshake, so that case gets
    // UNAUTHENTICATED. The certificate of the other CA comes with its matching key, which leaves
    // the issuer as the reason for refusal.
    struct Case {
        const char* name;
        HostClient client;
        StatusCode expected;
    } cases[] = {
        {"a wrong CA", HostClient(tlsHost->Address(), token, TlsCredentials(Pem("other-ca"))), StatusCode::UNAVAILABLE},
        {"plaintext to a TLS host", HostClient(tlsHost->Address(), token), StatusCode::UNAVAILABLE},
        {"the right CA without a token", HostClient(tlsHost->Address(), "", TlsCredentials(Pem("ca"))),
         StatusCode::UNAUTHENTICATED},
        {"no client certificate", HostClient(mutualHost->Address(), token, TlsCredentials(Pem("ca"))),
         StatusCode::UNAVAILABLE},
        {"a client certificate of another CA",
         HostClient(mutualHost->Address(), token, TlsCredentials(Pem("ca"), Pem("other-ca"), Key("other-ca"))),
         StatusCode::UNAVAILABLE},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // The call fails as soon as the connection does, so the 5 s is only an upper bound;
        // running into it would give DEADLINE_EXCEEDED and fail the case.
        EXPECT_EQ(test.client.Send(load, 5s).status.error_code(), test.expected);
        EXPECT_FALSE(files.Loaded());
    }
    EXPECT_NE(tlsHost->Log().find("TLS on"), std::string::npos) << tlsHost->Log();
    EXPECT_NE(mutualHost->Log().find("client certificates required"), std::string::npos) << mutualHost->Log();
}

// Uses the same options as the mutual host above, which shows that its refusals come from the
// clients and not from a host that turns everybody away.
TEST_F(HostTls, ServesTrustedClients) {
    const HostFiles files;
    auto arguments = ServerArguments();
    arguments.insert(arguments.end(), {"--client-ca", Pem("ca").string(), "--allow-load", files.Allowed().string()});
    const auto host = files.StartHost(arguments);
    const HostClient client(host->Address(), token, TlsCredentials(Pem("ca"), Pem("client"), Key("client")));
    const CallResult result = client.Send(LoadLibrary(cpp, files.AllowedLibrary()));
    EXPECT_TRUE(result.status.ok()) << result.status.error_message();
    EXPECT_TRUE(files.Loaded());
}

TEST(HostHealth, ServesBothNamesWithoutTokenAndKnowsNoOther) {
    const HostFiles files;
    const auto host = files.StartHost({});
    const HostClient client(host->Address());
    // In the health protocol the empty name asks about the server as a whole.
    for (const std::string service : {"", "quorvel.v1.Bridge"}) {
        Health::ServingStatus status{};
        const grpc::Status result = client.Check(service, &status);
        EXPECT_TRUE(result.ok()) << result.error_message();
        EXPECT_EQ(status, Health::SERVING) << "service '" << service << "'";
    }
    Health::ServingStatus status{};
    EXPECT_EQ(client.Check("no.such.Service", &status).error_code(), StatusCode::NOT_FOUND);
}

TEST(HostHealth, StockToolsWorkThroughReflection) {
    const std::string bin = ToolsBin();
    if (bin.empty()) {
        GTEST_SKIP() << "grpcurl and grpc-health-probe are not installed (scripts/fetch-grpc-tools.sh)";
    }
    const HostFiles files;
    const auto host = files.StartHost({});
    const std::string address = host->Address();
    // Single quotes keep the header, which contains spaces, one argument for the shell that
    // RunCommand starts.
    const std::string withToken = " -plaintext -H 'authorization: Bearer " + std::string(token) + "' " + address;

    const CommandResult probe = RunCommand(bin + "/grpc-health-probe -addr=" + address);
    EXPECT_EQ(probe.exitCode, 0) << probe.output;
    // The word is also part of NOT_SERVING, so the exit code above is what tells the two apart.
    EXPECT_NE(probe.output.find("SERVING"), std::string::npos) << probe.output;
    const CommandResult probeBridge =
        RunCommand(bin + "/grpc-health-probe -addr=" + address + " -service=quorvel.v1.Bridge");
    EXPECT_EQ(probeBridge.exitCode, 0) << probeBridge.output;

    // list asks the host's reflection service, which wants the token, as the last call here shows.
    const CommandResult list = RunCommand(bin + "/grpcurl" + withToken + " list");
    EXPECT_EQ(list.exitCode, 0) << list.output;
    EXPECT_NE(list.output.find("quorvel.v1.Bridge"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("grpc.health.v1.Health"), std::string::npos) << list.output;

    const CommandResult check = RunCommand(bin + "/grpcurl" + withToken + " grpc.health.v1.Health/Check");
    EXPECT_EQ(check.exitCode, 0) << check.output;
    // The opening quote keeps "NOT_SERVING" from matching.
    EXPECT_NE(check.output.find("\"SERVING\""), std::string::npos) << check.output;

    const CommandResult describe = RunCommand(bin + "/grpcurl" + withToken + " describe quorvel.v1.SendRequest");
    EXPECT_NE(describe.output.find("bytes message = 1"), std::string::npos) << describe.output;

    const CommandResult noToken = RunCommand(bin + "/grpcurl -plaintext " + address + " list");
    EXPECT_NE(noToken.exitCode, 0) << noToken.output;
    EXPECT_NE(noToken.output.find("Unauthenticated"), std::string::npos) << noToken.output;
}

TEST(HostShutdown, StopsServingLetsTheCallInFlightFinishAndExitsZero) {
    const HostFiles files;
    fs::copy_file(QUORVEL_HOST_FIXTURE_SLOW, files.Allowed() / "libslow.so");
    // The grace time must exceed what is left of the slow load, or the call in flight would be cut
    // off.
    const auto host = files.StartHost({"--allow-load", files.Allowed().string(), "--grace-seconds", "10"});
    const HostClient client(host->Address(), token);

    // A watcher sees SERVING, then NOT_SERVING when the host stops, then the end of its stream.
    grpc::ClientContext watchContext;
    // Bounds the blocking Reads below, which would otherwise hang if the host sent no update.
    watchContext.set_deadline(std::chrono::system_clock::now() + 20s);
    grpc::health::v1::HealthCheckRequest watchRequest;
    auto watch = grpc::health::v1::Health::NewStub(client.Channel())->Watch(&watchContext, watchRequest);
    grpc::health::v1::HealthCheckResponse seen;
    // The first state must be read before the signal is sent, or the watcher might never see
    // SERVING and the change could not be checked.
    ASSERT_TRUE(watch->Read(&seen));
    EXPECT_EQ(seen.status(), Health::SERVING);

    auto inFlight =
        std::async(std::launch::async, [&] { return client.Send(LoadLibrary(cpp, files.Allowed() / "libslow.so")); });
    // Lets the call reach the bridge; a signal sent earlier could find nothing in flight.
    std::this_thread::sleep_for(500ms);
    host->Signal(SIGTERM);

    ASSERT_TRUE(watch->Read(&seen));
    EXPECT_EQ(seen.status(), Health::NOT_SERVING);
    EXPECT_FALSE(watch->Read(&seen));
    Health::ServingStatus status{};
    // Either outcome will do, a refused connection or an answer other than SERVING, because the
    // host may be at either stage of stopping.
    const grpc::Status check = HostClient(host->Address()).Check("", &status);
    EXPECT_FALSE(check.ok() && status == Health::SERVING);
    if (const std::string bin = ToolsBin(); !bin.empty()) {
        const CommandResult probe = RunCommand(bin + "/grpc-health-probe -addr=" + host->Address());
        EXPECT_NE(probe.exitCode, 0) << probe.output;
    }

    const CallResult finished = inFlight.get();
    EXPECT_TRUE(finished.status.ok()) << finished.status.error_message();
    // Records the exit status, so the destructor finds the host gone and sends no second signal.
    // The 15 s leave room for the 10 s of grace.
    EXPECT_EQ(host->WaitForExit(15s), 0) << host->Log();
    const std::string log = host->Log();
    EXPECT_NE(log.find("stopping on SIGTERM"), std::string::npos) << log;
    EXPECT_NE(log.find("quorvel-host: stopped"), std::string::npos) << log;
}

}  // namespace
}  // namespace QuorvelHostTest
