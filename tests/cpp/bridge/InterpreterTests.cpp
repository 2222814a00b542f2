#include <gtest/gtest.h>

#include "QuorvelCppException.h"
#include "WireBytes.h"
#include "core/interpreter/Interpreter.h"

using QuorvelNS::Cpp::Core::Interpreter::Interpreter;

TEST(InterpreterProcess, ResponseHeaderFollowsTheRequest) {
    // Response byte 1 = request byte 9, byte 2 = request byte 2, address and port zero,
    // runtime Cpp and type Value whatever the request's runtime.
    const struct {
        unsigned char runtime, connectionType, writerMark;
    } cases[] = {{wire::cpp, 0, wire::cpp}, {wire::cpp, 1, 5}, {3, 255, 1}, {0, 7, 0}};
    for (const auto& request : cases) {
        wire::Bytes message = wire::join(
            {wire::header(request.runtime, wire::loadLibrary, 0, request.connectionType, request.writerMark),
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
    const wire::Bytes message = wire::join({wire::header(wire::cpp, wire::loadLibrary),
                                            wire::nested(1, wire::cpp, wire::loadLibrary),
                                            wire::text(QUORVEL_FIXTURE_LOADABLE)});
    Interpreter interpreter;
    EXPECT_EQ(interpreter.Process(message), wire::answer("failed"));
}

TEST(InterpreterProcess, RefusesMessagesShorterThanTheHeader) {
    Interpreter interpreter;
    for (size_t length : {0u, 1u, 10u}) {
        try {
            interpreter.Process(wire::Bytes(length, wire::cpp));
            ADD_FAILURE() << "no exception for " << length << " bytes";
        } catch (const QuorvelCppException& error) {
            EXPECT_STREQ(error.what(), "Error in Interpreter::Process. Message shorter than its 11-byte header.");
        }
    }
}

TEST(InterpreterProcess, PassesHandlerFailuresOn) {
    Interpreter interpreter;
    try {
        interpreter.Process(wire::join({wire::header(wire::cpp, wire::invokeStaticMethod), wire::int32(1)}));
        ADD_FAILURE() << "no exception";
    } catch (const QuorvelCppException& error) {
        EXPECT_STREQ(error.what(), "Handler not found");
    }
    EXPECT_THROW(interpreter.Process(wire::join({wire::header(wire::cpp, wire::loadLibrary), wire::int32(5)})),
                 std::bad_any_cast);
}
