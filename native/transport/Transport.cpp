// libQuorvelNativeTransport.so: the native core's remote route, opened by the core on its first
// remote request. Its settings are read once, on that first request; an unusable configuration
// fails every remote request with its text.
#include <cstdlib>
#include <cstring>
#include <variant>

#include "ClientConfig.h"
#include "NativeErrors.h"
#include "QuorvelTransport.h"
#include "RemoteClient.h"

namespace {

using namespace QuorvelNS::Native;

// The process's client, or why there is none.
using Transport = std::variant<RemoteClient, std::string>;

// Made on first use and never destroyed: gRPC's threads may outlive static destruction.
Transport& transport() {
    static auto* made = [] {
        try {
            return new Transport(std::in_place_type<RemoteClient>, ClientConfigOfEnvironment());
        } catch (const std::exception& error) {
            return new Transport(std::in_place_type<std::string>, error.what());
        }
    }();
    return *made;
}

char* copyOfText(const std::string& text) {
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text.c_str(), text.size() + 1);
    }
    return copy;
}

QuorvelTransportAnswer answerOf(const RouteAnswer& route) {
    QuorvelTransportAnswer answer{route.code, nullptr, nullptr};
    if (route.code > 0) {
        answer.response = static_cast<unsigned char*>(std::malloc(route.response.size()));
        if (answer.response == nullptr) {
            return QuorvelTransportAnswer{CoreMisconfigured, nullptr, copyOfText("out of memory for the response")};
        }
        std::memcpy(answer.response, route.response.data(), route.response.size());
    } else {
        answer.error = copyOfText(route.error);
    }
    return answer;
}

QuorvelTransportAnswer send(const unsigned char* message, int length, const RemoteCallOptions& options) {
    try {
        Transport& current = transport();
        if (const auto* problem = std::get_if<std::string>(&current)) {
            return answerOf(RouteAnswer{CoreMisconfigured, {}, *problem});
        }
        return answerOf(std::get<RemoteClient>(current).Send(message, length, options));
    } catch (const std::exception& error) {
        return answerOf(
            RouteAnswer{CoreMisconfigured, {}, std::string("the remote transport failed: ") + error.what()});
    } catch (...) {
        return QuorvelTransportAnswer{CoreMisconfigured, nullptr, nullptr};
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) QuorvelTransportAnswer QuorvelTransportSend(
    const unsigned char* message, int length) {
    return send(message, length, {});
}

extern "C" __attribute__((visibility("default"))) QuorvelTransportAnswer QuorvelTransportSendWith(
    const unsigned char* message, int length, const QuorvelTransportOptions* options) {
    return options == nullptr ? send(message, length, {})
                              : send(message, length, {options->deadlineMs, options->cancel});
}

extern "C" __attribute__((visibility("default"))) void QuorvelTransportRelease(QuorvelTransportAnswer* answer) {
    if (answer != nullptr) {
        std::free(answer->response);
        std::free(answer->error);
        answer->response = nullptr;
        answer->error = nullptr;
    }
}
