/*
 * Recognises a Go plug-in by loading the whole file and looking through its ELF section names. A
 * file that is not 64-bit ELF, or whose headers do not fit in it, counts as no Go plug-in; only a
 * failed read throws.
 */
#include "GoPluginFile.h"

#include <elf.h>

#include <cstring>
#include <stdexcept>

#include "FileText.h"

namespace QuorvelNS::Host {

namespace {

std::string fileBytes(const std::string& path) {
    const Native::FileText read = Native::ReadFileText(path);
    if (!read.Read()) {
        throw std::runtime_error("cannot read " + path);
    }
    return read.text;
}

// Reads a T at `offset`, or nothing when it does not fit in the file.
template <typename T>
bool readAt(const std::string& bytes, uint64_t offset, T& value) {
    // The first test keeps the subtraction from wrapping below zero. In a file of 100 bytes, a
    // 64-byte header at offset 40 has 60 bytes left and is not read.
    if (offset > bytes.size() || bytes.size() - offset < sizeof(T)) {
        return false;
    }
    // Copied rather than cast, since the offset may not be aligned for T.
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return true;
}

bool hasSection(const std::string& bytes, const std::string& wanted) {
    Elf64_Ehdr header;
    if (!readAt(bytes, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shstrndx >= header.e_shnum) {
        return false;
    }
    // This section holds the names; each section's sh_name is an offset into it.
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
        // The terminating zero is compared too, so a longer name that merely starts with the
        // wanted one does not match.
        if (section.sh_name < names.sh_size && nameOffset < bytes.size() && bytes.size() - nameOffset > wanted.size() &&
            std::memcmp(bytes.data() + nameOffset, wanted.c_str(), wanted.size() + 1) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool IsGoPlugin(const std::string& path) {
    return hasSection(fileBytes(path), ".go.buildinfo");
}

}  // namespace QuorvelNS::Host
