#pragma once

#include <string>

#include "core/command/Command.h"

void PrintCommand(const QuorvelNS::Cpp::Core::Command::Command& command, int indent);

// Returns the process exit code.
int RunBridgeExchange(const std::string& bridgePath, const std::string& libraryToLoad);
