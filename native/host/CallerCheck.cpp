/*
 * Decides whether a call carries one of the accepted bearer tokens. The tokens, given directly or
 * read from files, are turned once into whole header values, and Check compares the call's
 * authorization metadata with them. A refusal is counted, logged and returned as a status; with no
 * tokens, the metadata is not looked at.
 */
#include "CallerCheck.h"

#include <stdexcept>

#include "HostLog.h"
#include "TokenFile.h"

namespace QuorvelNS::Host {

namespace {

// Takes as long for any value of the same length, whatever bytes differ.
bool equalInConstantTime(std::string_view expected, std::string_view given) {
    // A difference in length is noted here, since the loop alone would take a value with extra
    // bytes at its end for equal.
    unsigned char difference = expected.size() == given.size() ? 0 : 1;
    for (size_t i = 0; i < expected.size(); ++i) {
        // A shorter value is padded with zero bytes, so the loop runs over the full expected
        // length without reading past the given one.
        const char other = i < given.size() ? given[i] : '\0';
        difference |= static_cast<unsigned char>(expected[i] ^ other);
    }
    return difference == 0;
}

std::string tokenOfFile(const std::string& path) {
    Native::TokenOfFile read = Native::ReadTokenFile(path);
    switch (read.problem) {
        case Native::TokenProblem::None: return std::move(read.token);
        case Native::TokenProblem::Unreadable: throw std::runtime_error("cannot read the token file " + path);
        case Native::TokenProblem::Empty:
            throw std::runtime_error("the token file " + path + " holds no token on its first line");
        case Native::TokenProblem::NotHeaderText:
            throw std::runtime_error("the token file " + path + " holds characters a header cannot carry");
    }
    throw std::logic_error("unknown token problem");
}

}  // namespace

CallerCheck::CallerCheck(Metrics& metrics, const std::vector<std::string>& tokens) : metrics(&metrics) {
    for (const auto& token : tokens) {
        expected.push_back("Bearer " + token);
    }
}

CallerCheck CallerCheck::FromTokenFiles(Metrics& metrics, const std::vector<std::string>& paths) {
    std::vector<std::string> tokens;
    for (const auto& path : paths) {
        // The first file that fails throws, so no check is ever built from only some of the files.
        tokens.push_back(tokenOfFile(path));
    }
    return CallerCheck(metrics, tokens);
}

// Every token is compared, whichever matches, so the time tells nothing about them.
bool CallerCheck::accepts(std::string_view given) const {
    bool accepted = false;
    for (const auto& token : expected) {
        // Unlike ||, |= evaluates its right side even once accepted is true.
        accepted |= equalInConstantTime(token, given);
    }
    return accepted;
}

grpc::Status CallerCheck::Check(const grpc::ServerContextBase& context, std::string_view method) const {
    if (expected.empty()) {
        return grpc::Status::OK;
    }
    const auto& metadata = context.client_metadata();
    const auto found = metadata.find("authorization");
    const char* reason = nullptr;
    // The metadata value is not null-terminated, so its view is built from data and size.
    if (found == metadata.end()) {
        reason = "no bearer token";
    } else if (!accepts(std::string_view(found->second.data(), found->second.size()))) {
        reason = "wrong bearer token";
    }
    if (reason == nullptr) {
        return grpc::Status::OK;
    }
    metrics->CountRefusal(Refusal::Token);
    // The line gives the reason but not the value received, which keeps tokens out of the log.
    LogLine("refused " + std::string(method) + " from " + context.peer() + ": " + reason);
    return grpc::Status(grpc::StatusCode::UNAUTHENTICATED, reason);
}

}  // namespace QuorvelNS::Host
