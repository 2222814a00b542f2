#pragma once

#include <any>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>

#include "DemoOutput.h"
#include "core/definitions/CommandType.h"
#include "core/definitions/ConnectionData.h"
#include "core/definitions/ConnectionType.h"
#include "core/interpreter/Interpreter.h"

// One request a C++ client sends to the Go bridge with Interpreter::Execute, and the answer it
// expects.
struct Exchange {
    std::string title;
    std::deque<std::any> payload;
    QuorvelNS::Cpp::Core::Definitions::CommandType commandType;
    std::string expectation;
    std::function<bool(const std::any*)> answerIsExpected;
};

// Where Interpreter::Execute sends: in memory, or to a host at an address and port.
struct Addressing {
    QuorvelNS::Cpp::Core::Definitions::ConnectionType connectionType;
    ConnectionData address;
};

// Sends the exchange's request, prints the bytes exchanged with the native core and records
// whether the answer is the expected one. A failed request is recorded with the native core's
// text for it (QuorvelNativeLastError of the core below `base`).
void RunExchange(QuorvelNS::Cpp::Core::Interpreter::Interpreter& interpreter, const Exchange& exchange,
                 const Addressing& route, const std::filesystem::path& base, Checklist& checklist);

// Transmitter::Initialize and the wire tap; false (recorded as a failure) when the native core
// cannot be bound.
bool BindNativeCore(Checklist& checklist);
