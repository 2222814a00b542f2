// The client configuration file (QUORVEL_CORE_CONFIG) and the loopback-only plaintext rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ClientConfig.h"

using QuorvelNS::Native::ClientConfig;
using QuorvelNS::Native::ConfigError;
using QuorvelNS::Native::Destination;
using QuorvelNS::Native::LoadClientConfig;
using QuorvelNS::Native::NamesLoopbackOnly;
using QuorvelNS::Native::RefusalOfDestination;
using QuorvelNS::Native::Route;

namespace {

class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/quorvel-config-XXXXXX";
        // A fatal failure in SetUp makes GoogleTest skip the test body. Otherwise `folder` would
        // be empty and write() would put its files in the working directory.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        // The line end is there on purpose: the token is expected back as "s3cret-token", without
        // it.
        write("token", "s3cret-token\n");
        write("ca.pem", "CA");
        write("client.pem", "CERT");
        write("client.key", "KEY");
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Returns the full path so that a call can be nested in LoadClientConfig. Writing a name again
    // replaces the earlier content.
    std::string write(const std::string& name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
        return (folder / name).string();
    }

    std::filesystem::path folder;
};

}  // namespace

TEST_F(ConfigFile, ReadsEveryKeyWithPathsRelativeToItsFolder) {
    // The key is given by its absolute path and the other files by bare names, so both ways of
    // naming a file are covered.
    const auto path = write("config.json", R"({"token_file": "token", "tls_ca": "ca.pem", "tls_cert": "client.pem",
        "tls_key": ")" + (folder / "client.key").string() +
                                               R"(", "deadline_ms": 1500})");
    const ClientConfig config = LoadClientConfig(path);
    EXPECT_EQ(config.token, "s3cret-token");
    // Fatal, because the lines below dereference the optional.
    ASSERT_TRUE(config.tls.has_value());
    EXPECT_EQ(config.tls->caPem, "CA");
    EXPECT_EQ(config.tls->certificatePem, "CERT");
    EXPECT_EQ(config.tls->keyPem, "KEY");
    EXPECT_EQ(config.deadlineMs, 1500);

    // An empty object is a valid configuration: no token, no TLS and a deadline of 30000 ms.
    const ClientConfig defaults = LoadClientConfig(write("empty.json", "{}"));
    EXPECT_EQ(defaults.token, "");
    EXPECT_FALSE(defaults.tls.has_value());
    EXPECT_EQ(defaults.deadlineMs, 30000);
}

TEST_F(ConfigFile, ABadFileIsAnErrorNamingTheFileAndTheProblem) {
    // `problem` is a fragment looked for in the error text, so the words around it may change
    // without breaking the case.
    struct Case {
        const char* name;
        std::string content;  // not written when empty
        const char* problem;
    };
    // Several cases sit right at a limit: port 65536 is one above the largest, deadline 0 is one
    // below the smallest, and 99999999999 does not fit in 32 bits. The folder case names ".", the
    // fixture's own folder, which exists but is no regular file. Route keys must be numeric
    // addresses with a port, so a host name is refused there even though a target may hold one
    // under TLS.
    const Case cases[] = {
        {"missing.json", "", "no such file"},
        {"not-json.json", "{\"deadline_ms\": ", "is not JSON"},
        {"array.json", "[1, 2]", "no JSON object"},
        {"unknown-key.json", R"({"tls_ca": "ca.pem", "deadline": 5})", "unknown key \"deadline\""},
        {"token-number.json", R"({"token_file": 7})", "token_file must be a file name"},
        {"token-missing.json", R"({"token_file": "nowhere"})", "cannot read token_file"},
        {"token-empty.json", R"({"token_file": "empty-token"})", "is empty"},
        {"ca-missing.json", R"({"tls_ca": "no-ca.pem"})", "cannot read tls_ca"},
        {"ca-folder.json", R"({"tls_ca": "."})", "not a regular file"},
        {"cert-alone.json", R"({"tls_ca": "ca.pem", "tls_cert": "client.pem"})", "give both or neither"},
        {"cert-without-ca.json", R"({"tls_cert": "client.pem", "tls_key": "client.key"})", "needs tls_ca"},
        {"deadline-zero.json", R"({"deadline_ms": 0})", "deadline_ms must be a positive"},
        {"deadline-negative.json", R"({"deadline_ms": -5})", "deadline_ms must be a positive"},
        {"deadline-text.json", R"({"deadline_ms": "100"})", "deadline_ms must be a positive"},
        {"deadline-fraction.json", R"({"deadline_ms": 1.5})", "deadline_ms must be a positive"},
        {"deadline-huge.json", R"({"deadline_ms": 99999999999})", "deadline_ms must be a positive"},
        {"routes-list.json", R"({"routes": ["ipv4:127.0.0.2:1"]})", "routes must be an object"},
        {"route-no-port.json", R"({"routes": {"10.0.0.1": {"target": "ipv4:127.0.0.2:1"}}})",
         "route \"10.0.0.1\": a destination is written a.b.c.d:port"},
        {"route-name.json", R"({"routes": {"bridges:7001": {"target": "ipv4:127.0.0.2:1"}}})",
         "a destination is written"},
        {"route-big-port.json", R"({"routes": {"10.0.0.1:65536": {"target": "ipv4:127.0.0.2:1"}}})",
         "a destination is written"},
        {"route-text.json", R"({"routes": {"10.0.0.1:7001": "ipv4:127.0.0.2:1"}})", "must be an object"},
        {"route-no-target.json", R"({"routes": {"10.0.0.1:7001": {"lb": "round_robin"}}})",
         "target must be a gRPC target"},
        {"route-empty-target.json", R"({"routes": {"10.0.0.1:7001": {"target": ""}}})", "target must be"},
        {"route-lb.json", R"({"routes": {"10.0.0.1:7001": {"target": "ipv4:127.0.0.2:1", "lb": "random"}}})",
         "lb must be \"pick_first\" or \"round_robin\""},
        {"route-key.json", R"({"routes": {"10.0.0.1:7001": {"target": "ipv4:127.0.0.2:1", "retry": 3}}})",
         "unknown key \"retry\" (known: target, lb, tls_name)"},
        // Plaintext: a name could resolve anywhere, so only loopback addresses may be listed.
        {"route-dns.json", R"({"routes": {"10.0.0.1:7001": {"target": "dns:///localhost:7001"}}})",
         "may reach hosts outside 127.0.0.0/8"},
        {"route-tls-list.json",
         R"({"tls_ca": "ca.pem", "routes": {"10.0.0.1:7001": {"target": "ipv4:10.0.0.2:1,10.0.0.3:1"}}})",
         "with TLS a list of addresses needs tls_name"},
        {"route-tls-name-plain.json",
         R"({"routes": {"10.0.0.1:7001": {"target": "ipv4:127.0.0.2:1", "tls_name": "bridges"}}})",
         "tls_name needs tls_ca"},
        {"route-tls-name-empty.json",
         R"({"tls_ca": "ca.pem", "routes": {"10.0.0.1:7001": {"target": "dns:///b:1", "tls_name": ""}}})",
         "tls_name must be"},
        {"route-outside.json", R"({"routes": {"127.0.0.1:7001": {"target": "ipv4:127.0.0.2:1,10.0.0.3:1"}}})",
         "set tls_ca"},
    };
    // Holds nothing but a line end, which leaves no token once that is removed; token-empty.json
    // expects "is empty" for it.
    write("empty-token", "\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder / c.name).string();
        // missing.json stays unwritten, yet its path is still passed to the loader.
        if (!c.content.empty()) {
            write(c.name, c.content);
        }
        try {
            LoadClientConfig(path);
            // Not fatal, so the remaining cases still run when one file is wrongly accepted.
            ADD_FAILURE() << "accepted";
        } catch (const ConfigError& error) {
            const std::string text = error.what();
            // The full path is expected, also where the fault lies in another file that the
            // configuration names.
            EXPECT_NE(text.find(path), std::string::npos) << text;
            EXPECT_NE(text.find(c.problem), std::string::npos) << text;
        }
    }
}

TEST_F(ConfigFile, ReadsTheKeepaliveSettingsWhoseDefaultsFindASilentHostWithinTwoSeconds) {
    const ClientConfig defaults = LoadClientConfig(write("empty.json", "{}"));
    // A silent host is noticed after the idle time before a ping plus the wait for its answer, so
    // the sum is what must stay within 2000 ms, not either value alone.
    EXPECT_LE(defaults.keepaliveTimeMs + defaults.keepaliveTimeoutMs, 2000);
    const ClientConfig config =
        LoadClientConfig(write("keepalive.json", R"({"keepalive_time_ms": 20000, "keepalive_timeout_ms": 5000})"));
    EXPECT_EQ(config.keepaliveTimeMs, 20000);
    EXPECT_EQ(config.keepaliveTimeoutMs, 5000);
    // Zero, text and a negative number are refused for these keys with the same wording, whichever
    // of the two is at fault.
    for (const char* bad : {R"({"keepalive_time_ms": 0})", R"({"keepalive_timeout_ms": "1s"})",
                            R"({"keepalive_timeout_ms": -1})"}) {
        SCOPED_TRACE(bad);
        try {
            // The same file is overwritten on each turn, so nothing is left of the previous bad
            // value.
            LoadClientConfig(write("bad-keepalive.json", bad));
            ADD_FAILURE() << "accepted";
        } catch (const ConfigError& error) {
            EXPECT_NE(std::string(error.what()).find("must be a positive whole number of milliseconds"),
                      std::string::npos)
                << error.what();
        }
    }
}

TEST_F(ConfigFile, ReadsRoutesWithPickFirstAsTheDefault) {
    const ClientConfig config = LoadClientConfig(write("routes.json", R"({"routes": {
        "10.1.2.3:7001": {"target": "ipv4:127.0.0.2:7001,127.0.0.3:7001", "lb": "round_robin"},
        "127.0.0.1:7002": {"target": "ipv6:[::1]:7002", "lb": "pick_first"},
        "0.0.0.0:0": {"target": "ipv4:127.0.0.4:7003"}}})"));
    ASSERT_EQ(config.routes.size(), 3u);
    const Route& spread = config.routes.at(Destination{{10, 1, 2, 3}, 7001});
    EXPECT_EQ(spread.target, "ipv4:127.0.0.2:7001,127.0.0.3:7001");
    EXPECT_EQ(spread.balancing, Route::Balancing::RoundRobin);
    EXPECT_EQ(config.routes.at(Destination{{127, 0, 0, 1}, 7002}).balancing, Route::Balancing::PickFirst);
    EXPECT_EQ(config.routes.at(Destination{{0, 0, 0, 0}, 0}).balancing, Route::Balancing::PickFirst);

    // With TLS a route may name any target; a list of addresses with the name to check.
    const ClientConfig tls = LoadClientConfig(write("routes-tls.json", R"({"tls_ca": "ca.pem", "routes": {
        "10.1.2.3:7001": {"target": "dns:///bridges.example:7001"},
        "10.1.2.4:7001": {"target": "ipv4:10.0.0.2:7001,10.0.0.3:7001", "tls_name": "bridges.example"}}})"));
    EXPECT_EQ(tls.routes.at(Destination{{10, 1, 2, 3}, 7001}).target, "dns:///bridges.example:7001");
    // A single DNS target needs no tls_name, and the field then stays empty instead of being
    // filled in from the target.
    EXPECT_EQ(tls.routes.at(Destination{{10, 1, 2, 3}, 7001}).tlsName, "");
    EXPECT_EQ(tls.routes.at(Destination{{10, 1, 2, 4}, 7001}).tlsName, "bridges.example");
}

TEST(PlaintextRule, ARouteTargetWithoutTlsListsLoopbackAddressesOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"ipv4:127.0.0.2:7001", true},
        {"ipv4:127.0.0.2:7001,127.0.0.3:7001,127.255.0.9:1", true},
        {"ipv6:[::1]:7001", true},
        {"ipv4:127.0.0.2:7001,10.0.0.3:7001", false},
        {"ipv4:", false},
        {"ipv4:127.0.0.2:7001,", false},
        {"ipv6:[::2]:7001", false},
        {"ipv6:[::1]:7001,[2001:db8::1]:7001", false},
        {"127.0.0.2:7001", false},
        {"dns:///localhost:7001", false},
        {"localhost:7001", false},
        {"ipv4:localhost:7001", false},
        {"unix:/tmp/socket", false},
    };
    for (const auto& [target, loopback] : cases) {
        EXPECT_EQ(NamesLoopbackOnly(target), loopback) << target;
    }
}

TEST_F(ConfigFile, ATokenIsNeverInAnErrorText) {
    // The control character makes the token unacceptable. The hex escape ends before the "t",
    // which is no hex digit, so the byte is 1 and "token" follows it.
    write("bad-token", "s3cret\x01token");
    try {
        LoadClientConfig(write("config.json", R"({"token_file": "bad-token"})"));
        ADD_FAILURE() << "accepted";
    } catch (const ConfigError& error) {
        // Searches for the part before the control character, so an error quoting only the start
        // of the token fails as well.
        EXPECT_EQ(std::string(error.what()).find("s3cret"), std::string::npos) << error.what();
    }
}

// Checked on the rule itself: no test sends anything outside 127.0.0.0/8.
TEST(PlaintextRule, WithoutTlsOnlyLoopbackDestinations) {
    struct Case {
        std::array<uint8_t, 4> address;
        bool tls;
        bool refused;
    };
    const Case cases[] = {
        {{127, 0, 0, 1}, false, false}, {{127, 255, 3, 4}, false, false}, {{10, 0, 0, 1}, false, true},
        {{0, 0, 0, 0}, false, true},    {{192, 168, 1, 2}, false, true},  {{128, 0, 0, 1}, false, true},
        {{10, 0, 0, 1}, true, false},
    };
    for (const auto& c : cases) {
        // Made anew on each turn, so the TLS settings of one case cannot carry over to the next.
        ClientConfig config;
        if (c.tls) {
            // The rule looks at whether TLS is set; no certificate is loaded here, so any text
            // will do.
            config.tls = ClientConfig::Tls{"CA", "", ""};
        }
        const Destination destination{c.address, 7001};
        SCOPED_TRACE(destination.Text());
        // An empty result means the destination is allowed; otherwise it holds the reason.
        const auto refusal = RefusalOfDestination(config, destination);
        EXPECT_EQ(refusal.has_value(), c.refused);
        if (refusal) {
            EXPECT_NE(refusal->find("set tls_ca"), std::string::npos) << *refusal;
            // The reason must name both the remedy and the refused destination, so a user can tell
            // which address to change.
            EXPECT_NE(refusal->find(destination.Text()), std::string::npos) << *refusal;
        }
    }
}

// A routed destination is only the key of its route, whose target was checked on reading.
TEST(PlaintextRule, ARoutedDestinationMayBeAnyAddress) {
    ClientConfig config;
    config.routes[Destination{{10, 9, 9, 9}, 7001}].target = "ipv4:127.0.0.2:7001";
    EXPECT_FALSE(RefusalOfDestination(config, Destination{{10, 9, 9, 9}, 7001}));
    // Address and port together make the key: port 7002 has no route, so the plaintext rule
    // applies and refuses it.
    EXPECT_TRUE(RefusalOfDestination(config, Destination{{10, 9, 9, 9}, 7002}));
}
