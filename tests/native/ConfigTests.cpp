// The client configuration file (QUORVEL_CORE_CONFIG) and the loopback-only plaintext rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ClientConfig.h"

using QuorvelNS::Native::ClientConfig;
using QuorvelNS::Native::ConfigError;
using QuorvelNS::Native::Destination;
using QuorvelNS::Native::LoadClientConfig;
using QuorvelNS::Native::RefusalOfDestination;

namespace {

class ConfigFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quorvel-config-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
        write("token", "s3cret-token\n");
        write("ca.pem", "CA");
        write("client.pem", "CERT");
        write("client.key", "KEY");
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::string write(const std::string& name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
        return (folder / name).string();
    }

    std::filesystem::path folder;
};

}  // namespace

TEST_F(ConfigFile, ReadsEveryKeyWithPathsRelativeToItsFolder) {
    const auto path = write("config.json", R"({"token_file": "token", "tls_ca": "ca.pem", "tls_cert": "client.pem",
        "tls_key": ")" + (folder / "client.key").string() +
                                               R"(", "deadline_ms": 1500})");
    const ClientConfig config = LoadClientConfig(path);
    EXPECT_EQ(config.token, "s3cret-token");
    ASSERT_TRUE(config.tls.has_value());
    EXPECT_EQ(config.tls->caPem, "CA");
    EXPECT_EQ(config.tls->certificatePem, "CERT");
    EXPECT_EQ(config.tls->keyPem, "KEY");
    EXPECT_EQ(config.deadlineMs, 1500);

    const ClientConfig defaults = LoadClientConfig(write("empty.json", "{}"));
    EXPECT_EQ(defaults.token, "");
    EXPECT_FALSE(defaults.tls.has_value());
    EXPECT_EQ(defaults.deadlineMs, 30000);
}

TEST_F(ConfigFile, ABadFileIsAnErrorNamingTheFileAndTheProblem) {
    struct Case {
        const char* name;
        std::string content;  // not written when empty
        const char* problem;
    };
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
    };
    write("empty-token", "\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder / c.name).string();
        if (!c.content.empty()) {
            write(c.name, c.content);
        }
        try {
            LoadClientConfig(path);
            ADD_FAILURE() << "accepted";
        } catch (const ConfigError& error) {
            const std::string text = error.what();
            EXPECT_NE(text.find(path), std::string::npos) << text;
            EXPECT_NE(text.find(c.problem), std::string::npos) << text;
        }
    }
}

TEST_F(ConfigFile, ATokenIsNeverInAnErrorText) {
    write("bad-token", "s3cret\x01token");
    try {
        LoadClientConfig(write("config.json", R"({"token_file": "bad-token"})"));
        ADD_FAILURE() << "accepted";
    } catch (const ConfigError& error) {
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
        ClientConfig config;
        if (c.tls) {
            config.tls = ClientConfig::Tls{"CA", "", ""};
        }
        const Destination destination{c.address, 7001};
        SCOPED_TRACE(destination.Text());
        const auto refusal = RefusalOfDestination(config, destination);
        EXPECT_EQ(refusal.has_value(), c.refused);
        if (refusal) {
            EXPECT_NE(refusal->find("set tls_ca"), std::string::npos) << *refusal;
            EXPECT_NE(refusal->find(destination.Text()), std::string::npos) << *refusal;
        }
    }
}
