// Writes the seed corpora of the fuzz targets from the shared wire vectors:
//   <out>/messages/<name>       the bytes of every vector, valid and malformed
//   <out>/json/<name>.json      the inspector's JSON form of every valid vector
//   <out>/json/<name>.vector.json  the vector entry itself, which is a JSON form too
#include <filesystem>
#include <fstream>
#include <iostream>

#include "WireText.h"

namespace {

void Write(const std::filesystem::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " <vectors.json> <output folder>\n";
        return 2;
    }
    try {
        std::ifstream in(argv[1]);
        if (!in) throw std::runtime_error(std::string("cannot read ") + argv[1]);
        const auto vectors = nlohmann::ordered_json::parse(in);
        const std::filesystem::path out = argv[2];
        std::filesystem::create_directories(out / "messages");
        std::filesystem::create_directories(out / "json");
        for (const char* group : {"valid", "malformed"}) {
            for (const auto& vector : vectors.at(group)) {
                const std::string name = vector.at("name");
                const auto message = QuorvelWireText::ParseHex(vector.at("hex").get<std::string>());
                Write(out / "messages" / name, std::string(message.begin(), message.end()));
                if (std::string(group) == "valid") {
                    Write(out / "json" / (name + ".json"), QuorvelWireText::MessageToJson(message).dump());
                    Write(out / "json" / (name + ".vector.json"), vector.dump());
                }
            }
        }
    } catch (const std::exception& e) {
        std::cerr << "error: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
