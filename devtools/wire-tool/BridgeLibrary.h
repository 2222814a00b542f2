#pragma once

#include <optional>
#include <string>
#include <vector>

// A bridge library loaded and called the way the native core does it: dlopen with
// RTLD_LAZY alone; the C++ bridge through CreateCppReceiver and the virtual calls of its
// ICppReceiver, the Go bridge through its C entry points. Bridges are never unloaded.
class BridgeLibrary {
public:
    enum class Kind { Cpp, Go };

    // The answer of one call: the response bytes, or the failure as text.
    struct Answer {
        std::optional<std::vector<unsigned char>> response;
        std::string error;
    };

    // Loads the library; without a kind, it is told by the entry point that the library
    // exports (CreateCppReceiver or SendCommandReceiver). Throws std::runtime_error.
    BridgeLibrary(const std::string& path, std::optional<Kind> kind);

    Kind GetKind() const { return kind; }
    Answer SendCommand(std::vector<unsigned char> message) const;
    Answer HeartBeat() const;

private:
    void* Symbol(const char* name) const;
    Answer CallCpp(bool heartBeat, std::vector<unsigned char>& message) const;
    Answer CallGo(const char* entryPoint, std::vector<unsigned char>& message) const;

    std::string path;
    void* handle;
    Kind kind;
};
