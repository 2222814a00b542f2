#include "InstallLayout.h"

#include <cstdlib>
#include <memory>

#include "core/definitions/NativeFiles.h"

namespace QuorvelNS::Native {

std::filesystem::path BridgeDirectoryOfCoreFile(const std::filesystem::path& coreFile) {
    std::unique_ptr<char, decltype(&std::free)> realPath(realpath(coreFile.c_str(), nullptr), &std::free);
    if (realPath == nullptr) {
        return {};
    }
    return std::filesystem::path(realPath.get()).parent_path().parent_path().parent_path().parent_path().parent_path();
}

std::filesystem::path TransportFileOfBase(const std::filesystem::path& baseDirectory) {
    namespace NativeFiles = QuorvelNS::Cpp::Core::Definitions::NativeFiles;
    return baseDirectory / NativeFiles::coreFolder / NativeFiles::transport;
}

std::filesystem::path BridgeDirectoryOfHostFile(const std::filesystem::path& hostFile) {
    return std::filesystem::canonical(hostFile).parent_path().parent_path();
}

}  // namespace QuorvelNS::Native
