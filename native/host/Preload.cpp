#include "Preload.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "core/protocol/WireReader.h"

namespace QuorvelNS::Host {

namespace {

using Cpp::Core::Protocol::WireElement;
using Cpp::Core::Protocol::WireReader;
using Cpp::Core::Protocol::WireStatus;

std::vector<unsigned char> fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw std::runtime_error("cannot read " + path);
    }
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(file), {});
}

// Reads a T at `offset`, or nothing when it does not fit in the file.
template <typename T>
bool readAt(const std::vector<unsigned char>& bytes, uint64_t offset, T& value) {
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
        return false;
    }
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return true;
}

bool hasSection(const std::vector<unsigned char>& bytes, const std::string& wanted) {
    Elf64_Ehdr header;
    if (!readAt(bytes, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shstrndx >= header.e_shnum) {
        return false;
    }
    Elf64_Shdr names;
    if (!readAt(bytes, header.e_shoff + uint64_t{header.e_shstrndx} * sizeof(Elf64_Shdr), names)) {
        return false;
    }
    for (uint64_t i = 0; i < header.e_shnum; ++i) {
        Elf64_Shdr section;
        if (!readAt(bytes, header.e_shoff + i * sizeof(Elf64_Shdr), section)) {
            return false;
        }
        const uint64_t nameOffset = names.sh_offset + section.sh_name;
        if (section.sh_name < names.sh_size && nameOffset < bytes.size() && bytes.size() - nameOffset > wanted.size() &&
            std::memcmp(bytes.data() + nameOffset, wanted.c_str(), wanted.size() + 1) == 0) {
            return true;
        }
    }
    return false;
}

std::vector<unsigned char> loadLibraryRequest(unsigned char runtime, const std::string& path) {
    std::vector<unsigned char> message(QUORVEL_WIRE_HEADER_LENGTH, 0);
    message[QUORVEL_WIRE_OFFSET_RUNTIME] = runtime;
    message[QUORVEL_WIRE_OFFSET_WRITER_MARK] = QUORVEL_WIRE_RUNTIME_CPP;
    message[QUORVEL_WIRE_OFFSET_COMMAND_TYPE] = QUORVEL_WIRE_COMMAND_LOAD_LIBRARY;
    message.push_back(QUORVEL_WIRE_TAG_STRING);
    message.push_back(QUORVEL_WIRE_STRING_ASCII);
    const auto length = static_cast<uint32_t>(path.size());
    for (int shift = 0; shift < 32; shift += 8) {
        message.push_back(static_cast<unsigned char>(length >> shift));
    }
    message.insert(message.end(), path.begin(), path.end());
    return message;
}

// The C++ bridge answers a text ("failed" when dlopen failed), the Go bridge true.
bool answersLoaded(const std::vector<unsigned char>& response) {
    WireReader reader(response);
    WireElement value;
    if (reader.CheckHeader() != WireStatus::Ok || reader.Next(value) != WireStatus::Ok) {
        return false;
    }
    if (value.tag == QUORVEL_WIRE_TAG_BOOL) {
        return value.value[0] == 1;
    }
    static constexpr std::string_view loaded = "Successfully loaded library";
    return value.tag == QUORVEL_WIRE_TAG_STRING &&
           std::string_view(reinterpret_cast<const char*>(value.value), value.length) == loaded;
}

}  // namespace

bool IsGoPlugin(const std::string& path) {
    return hasSection(fileBytes(path), ".go.buildinfo");
}

void Preload(Native::InMemoryRoute& route, const std::string& path, const std::string& loadPath) {
    const bool goPlugin = IsGoPlugin(loadPath);
    const auto request = loadLibraryRequest(goPlugin ? QUORVEL_WIRE_RUNTIME_GO : QUORVEL_WIRE_RUNTIME_CPP, loadPath);
    const Native::RouteAnswer answer = route.Send(request.data(), static_cast<int>(request.size()));
    const std::string bridge = goPlugin ? "the Go bridge" : "the C++ bridge";
    if (answer.code <= 0) {
        throw std::runtime_error("--preload " + path + " failed in " + bridge + ": " + answer.error);
    }
    if (!answersLoaded(answer.response)) {
        throw std::runtime_error("--preload " + path + ": " + bridge + " could not load it");
    }
}

}  // namespace QuorvelNS::Host
