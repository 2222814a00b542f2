#pragma once

#include <filesystem>

// Where the files of an installation lie relative to each other. The file names themselves
// (bridges, core, transport, per platform) are those of core/definitions/NativeFiles.h.
namespace QuorvelNS::Native {

// The directory of the bridges for a file of the native core: four folders above its real
// location (<base>/Binaries/Native/Linux/X64/<file> -> <base>). Empty when it cannot be told.
std::filesystem::path BridgeDirectoryOfCoreFile(const std::filesystem::path& coreFile);

// Where the core of an installation finds its transport, from the installation's base directory.
std::filesystem::path TransportFileOfBase(const std::filesystem::path& baseDirectory);

// The bridges lie one folder above quorvel-host: build/lib for build/lib/bin, the base
// directory of an installation for BASE/bin.
std::filesystem::path BridgeDirectoryOfHostFile(const std::filesystem::path& hostFile);

}  // namespace QuorvelNS::Native
