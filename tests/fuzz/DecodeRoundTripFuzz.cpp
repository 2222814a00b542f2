// The C++ decoder on any bytes: it either refuses them with QuorvelCppException or gives a
// tree that encodes into a message which decodes to the same tree, with the same header.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "QuorvelCppException.h"
#include "core/definitions/WireFormat.h"
#include "core/protocol/CommandDeserializer.h"
#include "core/protocol/CommandSerializer.h"

namespace {

using QuorvelNS::Cpp::Core::Command::Command;
using QuorvelNS::Cpp::Core::Definitions::ConnectionType;
using QuorvelNS::Cpp::Core::Protocol::CommandDeserializer;
using QuorvelNS::Cpp::Core::Protocol::CommandSerializer;

// Both values must already be known to hold T, otherwise any_cast throws; SameValue compares the
// types first.
template <typename T>
bool SameAs(const std::any& a, const std::any& b) {
    return std::any_cast<const T&>(a) == std::any_cast<const T&>(b);
}

// Floats compare by their bits, so that NaN equals itself.
template <typename T>
bool SameBitsAs(const std::any& a, const std::any& b) {
    return std::memcmp(&std::any_cast<const T&>(a), &std::any_cast<const T&>(b), sizeof(T)) == 0;
}

// Declared ahead because SameValue and SameTree call each other for nested commands.
bool SameTree(const Command& a, const Command& b);

bool SameValue(const std::any& a, const std::any& b) {
    // Kinds must match before values do: an int 1 and an int64_t 1 count as different, so a round
    // trip that widens a number is caught.
    if (a.type() != b.type()) return false;
    const auto& type = a.type();
    if (type == typeid(std::shared_ptr<Command>)) {
        return SameTree(*std::any_cast<const std::shared_ptr<Command>&>(a),
                        *std::any_cast<const std::shared_ptr<Command>&>(b));
    }
    if (type == typeid(std::string)) return SameAs<std::string>(a, b);
    if (type == typeid(std::u8string)) return SameAs<std::u8string>(a, b);
    if (type == typeid(std::u16string)) return SameAs<std::u16string>(a, b);
    if (type == typeid(int)) return SameAs<int>(a, b);
    if (type == typeid(bool)) return SameAs<bool>(a, b);
    if (type == typeid(float)) return SameBitsAs<float>(a, b);
    if (type == typeid(unsigned char)) return SameAs<unsigned char>(a, b);
    if (type == typeid(char)) return SameAs<char>(a, b);
    if (type == typeid(int64_t)) return SameAs<int64_t>(a, b);
    if (type == typeid(double)) return SameBitsAs<double>(a, b);
    if (type == typeid(uint64_t)) return SameAs<uint64_t>(a, b);
    if (type == typeid(unsigned int)) return SameAs<unsigned int>(a, b);
    // Reached when both sides hold the same kind but none listed above. Fail does not return, so a
    // kind added to the decoder needs its own line here or the fuzz target aborts on it.
    QuorvelFuzz::Fail(std::string("the decoder produced a value of unexpected kind ") + type.name());
}

// The sizes are compared before the loop, so one index is valid for both payloads.
bool SameTree(const Command& a, const Command& b) {
    if (a.runtime != b.runtime || a.commandType != b.commandType || a.payload.size() != b.payload.size()) {
        return false;
    }
    for (size_t i = 0; i < a.payload.size(); ++i) {
        if (!SameValue(a.payload[i], b.payload[i])) return false;
    }
    return true;
}

// A null result means a refusal with QuorvelCppException, which is a permitted outcome; any other
// std::exception stops the process.
std::shared_ptr<Command> DecodeOrNull(const std::vector<unsigned char>& message) {
    try {
        return CommandDeserializer(message).Decode();
    } catch (const QuorvelCppException&) {
        return nullptr;
    } catch (const std::exception& e) {
        QuorvelFuzz::Fail(std::string("the decoder threw something other than QuorvelCppException: ") + e.what());
    }
}

// Encodes the tree with the header fields of the message it came from.
std::vector<unsigned char> EncodeLike(const std::vector<unsigned char>& original, std::shared_ptr<Command> tree) {
    // Reads at fixed header offsets without looking at the size, so the caller must first make
    // sure that the message holds a whole header.
    const unsigned char* octets = &original[QUORVEL_WIRE_OFFSET_ADDRESS];
    const std::string address = std::to_string(octets[0]) + "." + std::to_string(octets[1]) + "." +
                                std::to_string(octets[2]) + "." + std::to_string(octets[3]);
    // The port is stored low byte first: the bytes 0x90 0x1F give 0x1F90, which is 8080.
    const unsigned char* port = &original[QUORVEL_WIRE_OFFSET_PORT];
    return CommandSerializer().Encode(std::move(tree), original[QUORVEL_WIRE_OFFSET_RUNTIME_VERSION],
                                      static_cast<ConnectionType>(original[QUORVEL_WIRE_OFFSET_CONNECTION_TYPE]),
                                      ConnectionData{address, static_cast<uint16_t>(port[0] | (port[1] << 8))});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto message = QuorvelFuzz::Bytes(data, size);
    const auto tree = DecodeOrNull(message);
    if (tree == nullptr) return 0;
    // Checked after decoding, so that the decoder also meets short inputs, but before EncodeLike,
    // which reads the header.
    if (size < QUORVEL_WIRE_HEADER_LENGTH) QuorvelFuzz::Fail("a message shorter than its header was decoded");

    // Passes a copy of the shared pointer, since the first tree is still needed for the comparison
    // below.
    const auto encoded = EncodeLike(message, tree);
    const auto again = DecodeOrNull(encoded);
    if (again == nullptr) QuorvelFuzz::Fail("the encoder wrote a message that the decoder refuses");
    if (!SameTree(*tree, *again)) QuorvelFuzz::Fail("decode, encode, decode changed the tree");
    // Only header bytes must come back the same, apart from the writer mark; the payload may be
    // encoded in other bytes as long as its tree is equal.
    for (size_t i = 0; i < QUORVEL_WIRE_HEADER_LENGTH; ++i) {
        if (i != QUORVEL_WIRE_OFFSET_WRITER_MARK && encoded[i] != message[i]) {
            QuorvelFuzz::Fail("re-encoding changed header byte " + std::to_string(i));
        }
    }
    return 0;
}
