#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "WireBytes.h"

// A native core library bound the way the transmitters bind one: dlopen, then SendCommand
// and ReadResponse looked up by name.
class NativeCoreFixture : public ::testing::Test {
protected:
    using NativeFunction = int (*)(unsigned char*, int);

    explicit NativeCoreFixture(const char* libraryPath) : libraryPath(libraryPath) {}

    void SetUp() override {
        void* library = dlopen(libraryPath, RTLD_LAZY);
        ASSERT_NE(library, nullptr) << dlerror();
        sendCommand = reinterpret_cast<NativeFunction>(dlsym(library, "SendCommand"));
        readResponse = reinterpret_cast<NativeFunction>(dlsym(library, "ReadResponse"));
        ASSERT_NE(sendCommand, nullptr);
        ASSERT_NE(readResponse, nullptr);
    }

    int send(wire::Bytes message) { return sendCommand(message.data(), static_cast<int>(message.size())); }

    NativeFunction sendCommand = nullptr;
    NativeFunction readResponse = nullptr;

private:
    const char* libraryPath;
};
