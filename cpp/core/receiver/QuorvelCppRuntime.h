#pragma once

#include "core/interfaces/ICppReceiver.h"

// The native core's entry point into the C++ bridge: a new receiver on the heap, owned by
// the caller and destroyed through its virtual destructor; null when memory ran out.
extern "C" QuorvelNS::Cpp::Core::Interfaces::ICppReceiver* CreateCppReceiver();
