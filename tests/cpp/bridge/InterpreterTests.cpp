/*
 * Feeds raw wire messages to Interpreter::Process, which decodes a request, has the handlers carry
 * it out and encodes the answer. Successful cases compare the whole response byte for byte, header
 * included. Messages that are too short and failures in the handlers leave Process as exceptions,
 * not as response bytes.
 */
#include <gtest/gtest.h>

#include <thread>

#include "QuorvelCppException.h"
#include "TestSupport.h"
#include "WireBytes.h"
#include "core/interpreter/Interpreter.h"
#include "core/protocol/CommandDeserializer.h"

using QuorvelNS::Cpp::Core::Interpreter::Interpreter;
using QuorvelTest::ErrorOf;

TEST(InterpreterProcess, ResponseHeaderFollowsTheRequest) {
    // Response byte 1 = request byte 9, byte 2 = request byte 2, address and port zero,
    // runtime Cpp and type Value whatever the request's runtime.
    const struct {
        unsigned char runtime, connectionType, writerMark;
    } cases[] = {{wire::cpp, 0, wire::cpp}, {wire::cpp, 1, 5}, {3, 255, 1}, {0, 7, 0}};
    // The third case, for example, sends runtime 3, byte 2 = 255 and byte 9 = 1, and expects a
    // response with byte 1 = 1, byte 2 = 255 and runtime Cpp.
    for (const auto& request : cases) {
        wire::Bytes message =
            wire::join({wire::header(request.runtime, wire::loadLibrary, 0, request.connectionType, request.writerMark),
                        wire::text(QUORVEL_FIXTURE_LOADABLE)});
        // Address and port of the request are not repeated.
        for (size_t i = 3; i <= 8; ++i) message[i] = 0xAB;

        Interpreter interpreter;
        EXPECT_EQ(interpreter.Process(message),
                  wire::answer("Successfully loaded library", request.connectionType, request.writerMark))
            << "runtime " << int(request.runtime) << ", byte 2 " << int(request.connectionType) << ", byte 9 "
            << int(request.writerMark);
    }
}

TEST(InterpreterProcess, CarriesOutNestedCommandsFromTheWire) {
    // The nested command announces one value, so the path that follows belongs to it. The outer
    // command gets the nested answer as its path, hence "failed".
    const wire::Bytes message =
        wire::join({wire::header(wire::cpp, wire::loadLibrary), wire::nested(1, wire::cpp, wire::loadLibrary),
                    wire::text(QUORVEL_FIXTURE_LOADABLE)});
    Interpreter interpreter;
    EXPECT_EQ(interpreter.Process(message), wire::answer("failed"));
}

TEST(InterpreterProcess, RefusesMessagesShorterThanTheHeader) {
    Interpreter interpreter;
    // Ten bytes is the longest message that is still too short.
    for (size_t length : {0u, 1u, 10u}) {
        EXPECT_EQ(ErrorOf([&] { interpreter.Process(wire::Bytes(length, wire::cpp)); }),
                  "Error in Interpreter::Process. Message shorter than its 11-byte header.")
            << length << " bytes";
    }
}

TEST(InterpreterProcess, PassesHandlerFailuresOn) {
    Interpreter interpreter;
    EXPECT_EQ(ErrorOf([&] {
                  interpreter.Process(wire::join({wire::header(wire::cpp, wire::invokeStaticMethod), wire::int32(1)}));
              }),
              "Handler not found");
    // An integer decodes without complaint; it is the handler that finds it is no path, and the
    // cast error passes through unchanged.
    EXPECT_THROW(interpreter.Process(wire::join({wire::header(wire::cpp, wire::loadLibrary), wire::int32(5)})),
                 std::bad_any_cast);
}

TEST(InterpreterProcess, CarriesOutTheDeepestNestingTheDecoderAccepts) {
    // Handlers resolve nested commands recursively; the decoder's depth limit keeps that
    // within a thread's stack.
    constexpr size_t depth = QuorvelNS::Cpp::Core::Protocol::CommandDeserializer::MaxNestingDepth;
    wire::Bytes message = wire::header(wire::cpp, wire::loadLibrary);
    // Each nested command announces a single value, which is the next nested command, so the
    // message is a run of equal prefixes closed by one path.
    for (size_t level = 0; level < depth; ++level) {
        const wire::Bytes nested = wire::nested(1, wire::cpp, wire::loadLibrary);
        message.insert(message.end(), nested.begin(), nested.end());
    }
    const wire::Bytes path = wire::text("/nonexistent/libQuorvelMissing.so");
    message.insert(message.end(), path.begin(), path.end());

    wire::Bytes response;
    // Runs on a thread of its own so that the default thread stack applies and not the main
    // thread's, which is often larger. The response may be read after the join.
    std::thread worker([&] { response = Interpreter().Process(message); });
    worker.join();
    EXPECT_EQ(response, wire::answer("failed"));
}
