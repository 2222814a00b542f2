#include "core/command/HeldType.h"

#include <cstdint>
#include <memory>
#include <string>

#include "core/command/Command.h"

namespace QuorvelNS::Cpp::Core::Command {

bool IsUsualKind(const std::type_info& held) {
    static const std::type_info* const usual[] = {
        &typeid(std::string),    &typeid(int),
        &typeid(const char*),    &typeid(bool),
        &typeid(double),         &typeid(int64_t),
        &typeid(float),          &typeid(unsigned char),
        &typeid(char),           &typeid(unsigned int),
        &typeid(uint64_t),       &typeid(std::u8string),
        &typeid(std::u16string), &typeid(std::shared_ptr<Command>),
        &typeid(Command),
    };
    for (const std::type_info* kind : usual) {
        if (&held == kind) {
            return true;
        }
    }
    return false;
}

}  // namespace QuorvelNS::Cpp::Core::Command
