#include "ClientConfig.h"

#include <arpa/inet.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "FileText.h"
#include "TokenFile.h"
#include "core/definitions/WireFormat.h"

namespace QuorvelNS::Native {

namespace {

using Json = nlohmann::json;

bool isAddressList(const std::string& target) {
    return target.starts_with("ipv4:") || target.starts_with("ipv6:");
}

class ConfigReader {
public:
    explicit ConfigReader(const std::string& path) : path(path) {}

    ClientConfig Read() {
        const Json settings = parse(readFile(path, "it"));
        if (!settings.is_object()) {
            fail("it holds no JSON object");
        }
        for (const auto& [key, value] : settings.items()) {
            if (key != "token_file" && key != "tls_ca" && key != "tls_cert" && key != "tls_key" &&
                key != "deadline_ms" && key != "keepalive_time_ms" && key != "keepalive_timeout_ms" &&
                key != "routes") {
                fail("unknown key \"" + key +
                     "\" (known: token_file, tls_ca, tls_cert, tls_key, deadline_ms, keepalive_time_ms, "
                     "keepalive_timeout_ms, routes)");
            }
        }
        ClientConfig config;
        if (auto tokenFile = namedFile(settings, "token_file")) {
            config.token = token(*tokenFile);
        }
        const auto ca = namedFile(settings, "tls_ca");
        const auto certificate = namedFile(settings, "tls_cert");
        const auto key = namedFile(settings, "tls_key");
        if (certificate.has_value() != key.has_value()) {
            fail("tls_cert and tls_key go together: give both or neither");
        }
        if (certificate && !ca) {
            fail("a client certificate (tls_cert, tls_key) needs tls_ca as well");
        }
        if (ca) {
            config.tls =
                ClientConfig::Tls{readFile(*ca, "tls_ca " + ca->string()),
                                  certificate ? readFile(*certificate, "tls_cert " + certificate->string()) : "",
                                  key ? readFile(*key, "tls_key " + key->string()) : ""};
        }
        readMilliseconds(settings, "deadline_ms", config.deadlineMs);
        readMilliseconds(settings, "keepalive_time_ms", config.keepaliveTimeMs);
        readMilliseconds(settings, "keepalive_timeout_ms", config.keepaliveTimeoutMs);
        if (settings.contains("routes")) {
            config.routes = routes(settings["routes"], config.tls.has_value());
        }
        return config;
    }

private:
    // Being noreturn, it lets the checks go on without an else branch and lets parse end in its
    // catch block without a return.
    [[noreturn]] void fail(const std::string& problem) const {
        throw ConfigError("core configuration " + path + " (QUORVEL_CORE_CONFIG): " + problem);
    }

    Json parse(const std::string& text) const {
        try {
            return Json::parse(text);
        } catch (const Json::exception& error) {
            fail(std::string("it is not JSON: ") + error.what());
        }
    }

    // The value of a key that holds a time in milliseconds, into `milliseconds` when given.
    void readMilliseconds(const Json& settings, const char* key, int& milliseconds) const {
        if (!settings.contains(key)) {
            return;
        }
        const Json& value = settings[key];
        if (!value.is_number_integer() || value.get<long long>() <= 0 || value.get<long long>() > INT_MAX) {
            fail(std::string(key) + " must be a positive whole number of milliseconds, at most " +
                 std::to_string(INT_MAX));
        }
        milliseconds = value.get<int>();
    }

    // The path of a key that names a file, relative paths taken from the configuration's folder.
    std::optional<std::filesystem::path> namedFile(const Json& settings, const char* key) const {
        if (!settings.contains(key)) {
            return std::nullopt;
        }
        const Json& value = settings[key];
        if (!value.is_string() || value.get<std::string>().empty()) {
            fail(std::string(key) + " must be a file name (a non-empty string)");
        }
        std::filesystem::path file = value.get<std::string>();
        // With the configuration at /etc/app/core.json, "ca.pem" means /etc/app/ca.pem. If the
        // configuration's own path has no folder, the name stays relative to the working
        // directory.
        return file.is_relative() ? std::filesystem::path(path).parent_path() / file : file;
    }

    // `what` names the file in the error text, as "it" or as its key and path.
    std::string readFile(const std::filesystem::path& file, const std::string& what) const {
        FileText read = ReadFileText(file);
        if (!read.Read()) {
            fail("cannot read " + what + ": " + read.problem);
        }
        return std::move(read.text);
    }

    // Read by the same rule as the host's --token-file.
    std::string token(const std::filesystem::path& file) const {
        TokenOfFile read = ReadTokenFile(file);
        switch (read.problem) {
            case TokenProblem::None: break;
            case TokenProblem::Unreadable: fail("cannot read token_file " + file.string() + ": " + read.readProblem);
            case TokenProblem::Empty: fail("token_file " + file.string() + " is empty");
            case TokenProblem::NotHeaderText:
                fail("token_file " + file.string() + " holds characters a header cannot carry");
        }
        return std::move(read.token);
    }

    std::map<Destination, Route> routes(const Json& entries, bool tls) const {
        if (!entries.is_object()) {
            fail("routes must be an object from \"a.b.c.d:port\" to {\"target\": ..., \"lb\": ...}");
        }
        std::map<Destination, Route> result;
        for (const auto& [text, entry] : entries.items()) {
            const auto destination = DestinationOfText(text);
            if (!destination) {
                fail("route \"" + text + "\": a destination is written a.b.c.d:port");
            }
            // The parsed address is the map's key, so two texts that differ only in spelling, such
            // as ports 80 and 080, share one entry and the one visited last stays.
            result[*destination] = route(text, entry, tls);
        }
        return result;
    }

    // Checks one entry of the routes and builds it. `name` serves only the error texts; `tls`
    // tells whether the configuration has a CA, which decides between the two rules at the end.
    Route route(const std::string& name, const Json& entry, bool tls) const {
        const std::string where = "route \"" + name + "\": ";
        if (!entry.is_object()) {
            fail(where + "must be an object {\"target\": ..., \"lb\": ...}");
        }
        for (const auto& [key, value] : entry.items()) {
            if (key != "target" && key != "lb" && key != "tls_name") {
                fail(where + "unknown key \"" + key + "\" (known: target, lb, tls_name)");
            }
        }
        Route route;
        if (!entry.contains("target") || !entry["target"].is_string() || entry["target"].get<std::string>().empty()) {
            fail(where + "target must be a gRPC target (a non-empty string)");
        }
        route.target = entry["target"].get<std::string>();
        if (entry.contains("lb")) {
            const Json& lb = entry["lb"];
            // Comparing a JSON value of another type with a string gives false, so a number or
            // null ends in the error below. "pick_first" and a missing key both leave the
            // balancing a new Route starts with.
            if (lb == "round_robin") {
                route.balancing = Route::Balancing::RoundRobin;
            } else if (lb != "pick_first") {
                fail(where + "lb must be \"pick_first\" or \"round_robin\"");
            }
        }
        if (entry.contains("tls_name")) {
            if (!entry["tls_name"].is_string() || entry["tls_name"].get<std::string>().empty()) {
                fail(where + "tls_name must be the name the hosts' certificates carry (a non-empty string)");
            }
            if (!tls) {
                fail(where + "tls_name needs tls_ca");
            }
            route.tlsName = entry["tls_name"].get<std::string>();
        }
        // gRPC checks every host's certificate against one name, by default the target's; for
        // a list of addresses that is the whole list, which no certificate carries.
        if (tls && route.tlsName.empty() && isAddressList(route.target) &&
            route.target.find(',') != std::string::npos) {
            fail(where +
                 "with TLS a list of addresses needs tls_name, the name every host's certificate carries "
                 "(or name the hosts by DNS: dns:///bridges.example:7001)");
        }
        // RefusalOfDestination lets every destination that has a route pass, so this check is what
        // keeps routed calls without TLS on loopback. It looks at the target, where the call
        // really goes, not at the destination it stands for.
        if (!tls && !NamesLoopbackOnly(route.target)) {
            fail(where + "target " + route.target +
                 " may reach hosts outside 127.0.0.0/8 and calls without TLS go to loopback only: set tls_ca, "
                 "or list loopback addresses (ipv4:127.0.0.2:7001,127.0.0.3:7001)");
        }
        return route;
    }

    std::string path;
};

}  // namespace

bool NamesLoopbackOnly(const std::string& target) {
    if (!isAddressList(target)) {
        return false;  // a name, which could resolve anywhere
    }
    const std::string_view addresses = std::string_view(target).substr(5);
    size_t start = 0;
    while (start <= addresses.size()) {
        const size_t end = std::min(addresses.find(',', start), addresses.size());
        if (!IsLoopbackAddress(HostOfAddress(addresses.substr(start, end - start)))) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

ClientConfig LoadClientConfig(const std::string& path) {
    return ConfigReader(path).Read();
}

ClientConfig ClientConfigOfEnvironment() {
    const char* path = std::getenv("QUORVEL_CORE_CONFIG");
    // A variable that is unset and one that is empty mean the same: a default ClientConfig, with
    // no file read.
    return path != nullptr && *path != '\0' ? LoadClientConfig(path) : ClientConfig{};
}

std::string Destination::Text() const {
    return std::to_string(address[0]) + "." + std::to_string(address[1]) + "." + std::to_string(address[2]) + "." +
           std::to_string(address[3]) + ":" + std::to_string(port);
}

// The caller must pass a header long enough for the address and port fields, as no length is
// checked here.
Destination DestinationOfHeader(const unsigned char* header) {
    Destination destination;
    for (size_t i = 0; i < destination.address.size(); ++i) {
        destination.address[i] = header[QUORVEL_WIRE_OFFSET_ADDRESS + i];
    }
    // The port is stored low byte first: 0x59 0x1B gives 0x1B59, which is 7001.
    destination.port =
        static_cast<uint16_t>(header[QUORVEL_WIRE_OFFSET_PORT] | header[QUORVEL_WIRE_OFFSET_PORT + 1] << 8);
    return destination;
}

std::optional<Destination> DestinationOfText(const std::string& text) {
    const size_t colon = text.rfind(':');
    in_addr ipv4{};
    // inet_pton takes numeric IPv4 addresses only, so host names and IPv6 addresses give nothing.
    if (colon == std::string::npos || inet_pton(AF_INET, text.substr(0, colon).c_str(), &ipv4) != 1) {
        return std::nullopt;
    }
    const std::string port = text.substr(colon + 1);
    // The order matters: stoi runs only on one to five digits, so it can neither throw nor
    // overflow. Five digits can still be too many, as in 70000, hence the range test.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(port) > 65535) {
        return std::nullopt;
    }
    Destination destination;
    std::memcpy(destination.address.data(), &ipv4.s_addr, destination.address.size());
    destination.port = static_cast<uint16_t>(std::stoi(port));
    return destination;
}

std::optional<std::string> RefusalOfDestination(const ClientConfig& config, const Destination& destination) {
    // Nothing returned means that the call may go ahead, and any one of the three reasons is
    // enough: TLS is on, the destination is loopback, or it has a route, whose target was checked
    // at load time.
    if (config.tls || destination.IsLoopback() || config.routes.contains(destination)) {
        return std::nullopt;
    }
    return "host " + destination.Text() +
           " is not a loopback address and calls without TLS go to 127.0.0.0/8 only: set tls_ca in the core "
           "configuration (QUORVEL_CORE_CONFIG)";
}

}  // namespace QuorvelNS::Native
