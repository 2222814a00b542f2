#pragma once

#include <any>
#include <typeinfo>

namespace QuorvelNS::Cpp::Core::Command {

// Whether the held type is one of the payload's usual kinds (the plain values, the string
// kinds, nested commands), recognised by the address of its type_info.
bool IsUsualKind(const std::type_info& held);

// Whether value holds a T. libstdc++ compares type names (a strcmp call) whenever two
// type_info objects differ, so every "no" would cost a call: a usual kind is told apart by
// address. Names are compared only for other types, whose type_info may exist twice in a
// process (one per library).
template <typename T>
bool Holds(const std::any& value) {
    const std::type_info& held = value.type();
    if (&held == &typeid(T)) {
        return true;
    }
    return !IsUsualKind(held) && held == typeid(T);
}

}  // namespace QuorvelNS::Cpp::Core::Command
