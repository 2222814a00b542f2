#pragma once

#include <string>
#include <vector>

// Checks shared by the fuzz targets of the wire inspector's library (QuorvelWireText).
namespace QuorvelFuzz {

// Called with a message that the inspector accepted: the C++ decoder must accept it too,
// and its JSON form must encode back to the same bytes.
void CheckAcceptedMessage(const std::vector<unsigned char>& message, const std::string& origin);

// Whether the C++ bridge's decoder accepts the message.
bool BridgeDecoderAccepts(const std::vector<unsigned char>& message);

}  // namespace QuorvelFuzz
