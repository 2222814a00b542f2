#pragma once

#include <any>
#include <memory>
#include <string>
#include <vector>

#include "core/command/Command.h"

// The one value of a response command of type Value, or null when the response is not of
// that shape.
const std::any* SingleValue(const QuorvelNS::Cpp::Core::Command::Command& response);

bool IsTextValue(const std::any* value, const std::string& expected);
bool IsTrueValue(const std::any* value);

// The 36-character text of a random (version 4) UUID, such as the Go bridge answers with.
bool IsUuidTextValue(const std::any* value);

// Decodes a response message; null when it does not decode.
std::shared_ptr<QuorvelNS::Cpp::Core::Command::Command> DecodeResponse(const std::vector<unsigned char>& message);
