#include "MessageTree.h"

#include "WireText.h"

namespace QuorvelWireText {

MalformedMessage::MalformedMessage(size_t offset, const std::string& problem)
    : std::runtime_error("malformed message at byte " + std::to_string(offset) + ": " + problem), offset(offset) {}

}  // namespace QuorvelWireText

namespace QuorvelWireText::Tree {

namespace {

constexpr size_t StringHeaderSize = 6;
constexpr size_t CommandHeaderSize = 7;

class Parser {
public:
    explicit Parser(const std::vector<unsigned char>& message) : message(message) {}

    Message Parse() {
        if (message.size() < HeaderSize) {
            throw MalformedMessage(message.size(), "the message has " + std::to_string(message.size()) +
                                                       " bytes, fewer than its 11-byte header");
        }
        Message parsed{ParseHeader(), Element{}};
        parsed.root.runtime = parsed.header.runtime;
        parsed.root.commandType = parsed.header.commandType;
        position = HeaderSize;
        while (position < message.size()) {
            parsed.root.payload.push_back(ReadElement(0));
        }
        return parsed;
    }

private:
    Header ParseHeader() const {
        return Header{message[0],
                      message[1],
                      message[2],
                      {message[3], message[4], message[5], message[6]},
                      static_cast<uint16_t>(message[7] | message[8] << 8),
                      message[9],
                      message[10]};
    }

    // depth: nesting level of the command whose value this is (0 for the root).
    Element ReadElement(size_t depth) {
        Element element;
        element.offset = position;
        element.tag = message[position];
        if (element.tag > LastTag) {
            throw MalformedMessage(position, "unknown type tag " + std::to_string(element.tag));
        }
        if (element.tag == CommandTag) {
            ReadCommand(element, depth + 1);
        } else if (element.tag == StringTag) {
            ReadString(element);
        } else {
            ReadFixedSize(element);
        }
        return element;
    }

    void ReadCommand(Element& element, size_t depth) {
        Require(CommandHeaderSize, "command header");
        if (depth > MaxNestingDepth) {
            throw MalformedMessage(position, "commands are nested more than " + std::to_string(MaxNestingDepth) +
                                                 " levels deep");
        }
        const int32_t count = Int32At(position + 1);
        if (count < 0) {
            throw MalformedMessage(position, "negative value count " + std::to_string(count) + " of a nested command");
        }
        element.runtime = message[position + 5];
        element.commandType = message[position + 6];
        position += CommandHeaderSize;
        for (int32_t i = 0; i < count; ++i) {
            if (position == message.size()) {
                throw MalformedMessage(position, "the nested command at byte " + std::to_string(element.offset) +
                                                     " announces " + std::to_string(count) +
                                                     " values, but the message ends after " + std::to_string(i));
            }
            element.payload.push_back(ReadElement(depth));
        }
    }

    void ReadString(Element& element) {
        Require(StringHeaderSize, "string header");
        element.mode = message[position + 1];
        const int32_t length = Int32At(position + 2);
        if (length < 0) {
            throw MalformedMessage(position, "negative string length " + std::to_string(length));
        }
        const size_t available = message.size() - position - StringHeaderSize;
        if (static_cast<size_t>(length) > available) {
            throw MalformedMessage(position, "string length " + std::to_string(length) + " passes the end of the message (" +
                                                 std::to_string(available) + " bytes left)");
        }
        if (element.mode > 2) {
            const auto name = StringModeName(element.mode);
            throw MalformedMessage(position, "string mode " + std::to_string(element.mode) +
                                                 (name ? " (" + *name + ") cannot be decoded" : " is unknown"));
        }
        const auto begin = message.begin() + static_cast<std::ptrdiff_t>(position + StringHeaderSize);
        element.bytes.assign(begin, begin + length);
        position += StringHeaderSize + static_cast<size_t>(length);
    }

    void ReadFixedSize(Element& element) {
        const std::string type = TypeName(element.tag);
        Require(2, type + " element");
        const size_t size = FixedSize(element.tag);
        if (message[position + 1] != size) {
            throw MalformedMessage(position, type + " element has size byte " + std::to_string(message[position + 1]) +
                                                 ", expected " + std::to_string(size));
        }
        Require(2 + size, type + " element");
        const auto begin = message.begin() + static_cast<std::ptrdiff_t>(position + 2);
        element.bytes.assign(begin, begin + static_cast<std::ptrdiff_t>(size));
        if (element.tag == BoolTag && element.bytes[0] > 1) {
            throw MalformedMessage(position, "bool value byte " + std::to_string(element.bytes[0]) + " is neither 0 nor 1");
        }
        position += 2 + size;
    }

    void Require(size_t count, const std::string& what) const {
        const size_t left = message.size() - position;
        if (count > left) {
            throw MalformedMessage(position, what + " is cut short: needs " + std::to_string(count) + " bytes, " +
                                                 std::to_string(left) + " left");
        }
    }

    int32_t Int32At(size_t offset) const {
        const auto begin = message.begin() + static_cast<std::ptrdiff_t>(offset);
        return static_cast<int32_t>(static_cast<uint32_t>(LittleEndian({begin, begin + 4})));
    }

    const std::vector<unsigned char>& message;
    size_t position = 0;
};

std::optional<std::string> NameIn(std::initializer_list<std::pair<unsigned char, const char*>> table, unsigned char code) {
    for (const auto& [value, name] : table) {
        if (value == code) {
            return name;
        }
    }
    return std::nullopt;
}

}  // namespace

Message Parse(const std::vector<unsigned char>& message) {
    return Parser(message).Parse();
}

const char* TypeName(unsigned char tag) {
    static constexpr const char* names[] = {"command", "string", "int32", "bool",   "float", "byte",
                                            "char",    "int64",  "double", "uint64", "uint32"};
    return tag <= LastTag ? names[tag] : nullptr;
}

size_t FixedSize(unsigned char tag) {
    static constexpr size_t sizes[] = {0, 0, 4, 1, 4, 1, 1, 8, 8, 8, 4};
    return tag <= LastTag ? sizes[tag] : 0;
}

uint64_t LittleEndian(const std::vector<unsigned char>& bytes) {
    uint64_t value = 0;
    for (size_t i = bytes.size(); i-- > 0;) {
        value = value << 8 | bytes[i];
    }
    return value;
}

// Runtime 1 is the Go bridge's writer mark and the id under which the stand-in native core
// routes to the Go bridge.
std::optional<std::string> RuntimeName(unsigned char code) {
    return NameIn({{1, "Go"}, {8, "Cpp"}}, code);
}

std::optional<std::string> CommandTypeName(unsigned char code) {
    return NameIn({{0, "Value"}, {1, "LoadLibrary"}, {2, "InvokeStaticMethod"}, {6, "GetType"}, {10, "Exception"}}, code);
}

std::optional<std::string> ConnectionTypeName(unsigned char code) {
    return NameIn({{0, "InMemory"}, {1, "Tcp"}}, code);
}

std::optional<std::string> StringModeName(unsigned char code) {
    return NameIn({{0, "ASCII"}, {1, "UTF8"}, {2, "UTF16"}, {3, "UTF32"}}, code);
}

}  // namespace QuorvelWireText::Tree
