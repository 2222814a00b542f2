#include "core/receiver/QuorvelCppRuntime.h"

#include <new>

#include "core/receiver/Receiver.h"

extern "C" QuorvelNS::Cpp::Core::Interfaces::ICppReceiver* CreateCppReceiver() {
    // No exception may leave a C function: a null pointer tells the core that it failed.
    return new (std::nothrow) QuorvelNS::Cpp::Core::Receiver::Receiver();
}
