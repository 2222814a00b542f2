#pragma once

namespace QuorvelNS::Cpp::Core::Interfaces {

// The interface base of every command handler.
class IHandler {
public:
    virtual ~IHandler() = default;
};

}  // namespace QuorvelNS::Cpp::Core::Interfaces
