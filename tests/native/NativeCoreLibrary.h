#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "QuorvelWireBuilder.h"

using Bytes = std::vector<unsigned char>;

constexpr unsigned char cppRuntime = QUORVEL_WIRE_RUNTIME_CPP;
constexpr unsigned char goRuntime = QUORVEL_WIRE_RUNTIME_GO;
constexpr unsigned char loadLibrary = QUORVEL_WIRE_COMMAND_LOAD_LIBRARY;
constexpr unsigned char invokeStaticMethod = QUORVEL_WIRE_COMMAND_INVOKE_STATIC_METHOD;
constexpr unsigned char inMemory = QUORVEL_WIRE_CONNECTION_IN_MEMORY;
constexpr unsigned char tcp = QUORVEL_WIRE_CONNECTION_TCP;

// Where a request goes: connection type, IPv4 address and port of its header.
struct Addressing {
    // With the defaults a request stays in memory; Route{7} changes the connection type alone and
    // leaves address and port zero.
    unsigned char connectionType = inMemory;
    std::array<uint8_t, 4> address{};
    uint16_t port = 0;
};

inline Addressing Loopback(uint16_t port) {
    return Addressing{tcp, {127, 0, 0, 1}, port};
}

// A request with one string argument, built by hand.
inline Bytes Request(unsigned char runtime, unsigned char commandType, const std::string& argument, Addressing route = {}) {
    QuorvelWireMessage m = QuorvelWireHeader(runtime, 0, route.connectionType, cppRuntime, commandType);
    std::copy(route.address.begin(), route.address.end(), m.bytes + QUORVEL_WIRE_OFFSET_ADDRESS);
    m.bytes[QUORVEL_WIRE_OFFSET_PORT] = static_cast<unsigned char>(route.port & 0xff);
    m.bytes[QUORVEL_WIRE_OFFSET_PORT + 1] = static_cast<unsigned char>(route.port >> 8);
    QuorvelWireAddString(&m, argument.c_str());
    Bytes bytes(m.bytes, m.bytes + m.length);
    QuorvelWireFree(&m);
    return bytes;
}

// A native core library opened and bound the way the transmitters do it.
class NativeCoreLibrary {
public:
    using NativeFunction = int (*)(unsigned char*, int);
    using LastErrorFunction = const char* (*)();

    // The outcome of one exchange: SendCommand's result, the response it announced, and the
    // thread's error text right after SendCommand.
    struct Exchange {
        int code = 0;
        Bytes response;
        std::string error;
    };

    explicit NativeCoreLibrary(const char* path) {
        handle = dlopen(path, RTLD_LAZY);
        if (handle == nullptr) {
            ADD_FAILURE() << dlerror();
            // Leaves the three function pointers null, so Bound() reports false.
            return;
        }
        SendCommand = reinterpret_cast<NativeFunction>(dlsym(handle, "SendCommand"));
        ReadResponse = reinterpret_cast<NativeFunction>(dlsym(handle, "ReadResponse"));
        LastError = reinterpret_cast<LastErrorFunction>(dlsym(handle, "QuorvelNativeLastError"));
        EXPECT_TRUE(SendCommand && ReadResponse && LastError) << "the core lacks an exported function";
    }

    // Must hold before Send or a direct call, as neither tests the pointers.
    bool Bound() const { return SendCommand && ReadResponse && LastError; }

    // Taken by value, which gives SendCommand a mutable buffer without touching the caller's
    // bytes.
    Exchange Send(Bytes message) const {
        Exchange exchange;
        exchange.code = SendCommand(message.data(), static_cast<int>(message.size()));
        // Copied at once, because the ReadResponse below may change the thread's error text.
        exchange.error = LastError();
        // Zero or a negative code announces no response, so the vector stays empty and nothing is
        // read.
        if (exchange.code > 0) {
            exchange.response.resize(static_cast<size_t>(exchange.code));
            EXPECT_EQ(ReadResponse(exchange.response.data(), exchange.code), exchange.code);
        }
        return exchange;
    }

    void* handle = nullptr;
    NativeFunction SendCommand = nullptr;
    NativeFunction ReadResponse = nullptr;
    LastErrorFunction LastError = nullptr;
};
