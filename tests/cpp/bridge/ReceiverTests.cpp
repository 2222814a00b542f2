/*
 * Tests the receivers that CreateCppReceiver makes, through the byte buffers a host would pass.
 * SendCommand takes a pointer and a length, leaves the buffer to its caller, and either returns
 * the response bytes or throws. Interpreter::Process serves as the reference, because the receiver
 * answers the most common request by a shorter route that must not be noticeable. Further tests
 * cover bad buffers, small thread stacks and the independence of receivers.
 */
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>

#include "QuorvelCppException.h"
#include "TestSupport.h"
#include "WireBytes.h"
#include "core/interpreter/Interpreter.h"
#include "core/protocol/CommandDeserializer.h"
#include "core/receiver/QuorvelCppRuntime.h"

using QuorvelNS::Cpp::Core::Interfaces::ICppReceiver;
using QuorvelNS::Cpp::Core::Interpreter::Interpreter;
using QuorvelTest::ErrorOf;

namespace {

std::unique_ptr<ICppReceiver> newReceiver() {
    // The caller owns what CreateCppReceiver returns, so it goes straight into a unique_ptr.
    return std::unique_ptr<ICppReceiver>(CreateCppReceiver());
}

// The response as hex, or the kind and text of the exception thrown instead.
std::string outcomeOf(const std::function<wire::Bytes()>& request) {
    try {
        return QuorvelTest::ToHex(request());
    } catch (const QuorvelCppException& error) {
        // The kind goes in front of the text so that two different exceptions with equal wording
        // do not compare as equal. Exceptions of other types pass through and fail the test.
        return std::string("QuorvelCppException: ") + error.what();
    } catch (const std::bad_any_cast&) {
        return "std::bad_any_cast";
    }
}

// A LoadLibrary request whose single value is `depth` nested commands, the innermost of
// the given type holding `innermostValue`.
wire::Bytes nestedLoads(int depth, unsigned char innermostType, const wire::Bytes& innermostValue) {
    // At depth 0 the request itself is the innermost command and takes its type. At depth 2 the
    // bytes are a LoadLibrary header, a nested LoadLibrary, a nested command of innermostType, and
    // then the value.
    wire::Bytes message = wire::header(wire::cpp, depth == 0 ? innermostType : wire::loadLibrary);
    for (int level = 1; level <= depth; ++level) {
        const wire::Bytes nested = wire::nested(1, wire::cpp, level == depth ? innermostType : wire::loadLibrary);
        message.insert(message.end(), nested.begin(), nested.end());
    }
    message.insert(message.end(), innermostValue.begin(), innermostValue.end());
    return message;
}

}  // namespace

TEST(Receiver, HeartBeatAnswersOneZeroWhateverItIsGiven) {
    auto receiver = newReceiver();
    unsigned char junk[] = {1, 2, 3};
    // The characters '1' and '0' in ASCII.
    const std::vector<unsigned char> expected{0x31, 0x30};
    EXPECT_EQ(receiver->HeartBeat(nullptr, 0), expected);
    // A null pointer with length 99 shows that the arguments are not read.
    EXPECT_EQ(receiver->HeartBeat(nullptr, 99), expected);
    EXPECT_EQ(receiver->HeartBeat(junk, -1), expected);
}

TEST(Receiver, CarriesOutARequestFromTheCallersBuffer) {
    auto receiver = newReceiver();
    wire::Bytes request =
        wire::join({wire::header(wire::cpp, wire::loadLibrary, 0, 1, 5), wire::text(QUORVEL_FIXTURE_LOADABLE)});
    // SendCommand takes a pointer to non-const bytes, so a copy is kept to show that the caller's
    // buffer comes back unchanged.
    const wire::Bytes original = request;
    EXPECT_EQ(receiver->SendCommand(request.data(), static_cast<int>(request.size())),
              wire::answer("Successfully loaded library", 1, 5));
    EXPECT_EQ(request, original);
}

TEST(Receiver, RefusesInvalidBuffers) {
    auto receiver = newReceiver();
    unsigned char shortMessage[10] = {wire::cpp};
    // A null pointer is invalid only together with a length other than zero. Null with length 0
    // counts as an empty message and gets the error for short ones, as do 10 bytes, one fewer than
    // the header.
    const struct {
        unsigned char* bytes;
        int length;
        const char* message;
    } cases[] = {
        {nullptr, 11, "Error in Receiver::SendCommand. Invalid message buffer."},
        {shortMessage, -1, "Error in Receiver::SendCommand. Invalid message buffer."},
        {nullptr, 0, "Error in Receiver::SendCommand. Message shorter than its 11-byte header."},
        {shortMessage, 10, "Error in Receiver::SendCommand. Message shorter than its 11-byte header."},
    };
    for (const auto& request : cases) {
        EXPECT_EQ(ErrorOf([&] { receiver->SendCommand(request.bytes, request.length); }), request.message)
            << "length " << request.length;
    }
}

TEST(Receiver, CarriesOutEveryRequestTheDecoderAcceptsOnASmallThreadStack) {
    // Hosts call from threads with small stacks (musl's default is 128 KiB): the deepest
    // nesting the decoder accepts and names of any length must fit in 64 KiB.
    constexpr size_t stackBytes = 64 * 1024;
    constexpr int deepest = QuorvelNS::Cpp::Core::Protocol::CommandDeserializer::MaxNestingDepth;
    // 1,048,576 characters, sixteen times the stack, so a copy of the name on that stack would
    // overrun it.
    const std::string hugeName(1 << 20, 'x');
    const struct {
        const char* name;
        wire::Bytes request;
        std::string answerOrError;
    } cases[] = {
        {"deepest nesting", nestedLoads(deepest, wire::loadLibrary, wire::text("/nonexistent/lib.so")), "failed"},
        // The innermost command loads the library; each level above then names no library.
        {"deepest nesting, innermost loads",
         nestedLoads(deepest, wire::loadLibrary, wire::text(QUORVEL_FIXTURE_LOADABLE)), "failed"},
        {"deepest nesting, innermost fails", nestedLoads(deepest, wire::invokeStaticMethod, wire::int32(1)),
         "Handler not found"},
        // The decoder gives up after building every level: the half-built tree must go too.
        {"deepest nesting, cut short", nestedLoads(deepest, wire::loadLibrary, {}),
         "Error in CommandDeserializer::readCommand. Element count points past the end of the message."},
        {"name of a MiB without '/'", nestedLoads(0, wire::loadLibrary, wire::text(hugeName)), "failed"},
        {"path of a MiB", nestedLoads(0, wire::loadLibrary, wire::text("/" + hugeName)), "failed"},
    };
    auto receiver = newReceiver();
    for (const auto& [name, request, answerOrError] : cases) {
        // The table is const while SendCommand wants mutable bytes. This copy and the results live
        // outside the small stack, which has to hold the call alone.
        wire::Bytes message = request;
        wire::Bytes response;
        std::string error;
        QuorvelTest::RunOnStackOf(stackBytes, [&] {
            // ErrorOf runs inside the small stack too, so throwing and unwinding have to fit
            // there, and no exception leaves the function that runs on it.
            error =
                ErrorOf([&] { response = receiver->SendCommand(message.data(), static_cast<int>(message.size())); });
        });
        // ErrorOf gives this text when nothing was thrown. An answer where an error was expected
        // still fails, since the expected text is then encoded as an answer and compared with the
        // response.
        if (error == "<no exception>") {
            EXPECT_EQ(response, wire::answer(answerOrError)) << name;
        } else {
            EXPECT_EQ(error, answerOrError) << name;
        }
    }
}

TEST(Receiver, AnswersEveryRequestAsTheInterpreterDoes) {
    // The receiver answers the common one-string LoadLibrary request without decoding it;
    // whatever shape a request has, answer and error must be the interpreter's.
    const std::string loadable = QUORVEL_FIXTURE_LOADABLE;
    // The declared length is passed apart from the text, so a case can announce fewer or more
    // bytes than really follow.
    const auto withString = [](unsigned char mode, const std::string& text, int32_t declaredLength) {
        const wire::Bytes element = wire::built([&](QuorvelWireMessage& m) {
            QuorvelWireAddByte(&m, QUORVEL_WIRE_TAG_STRING);
            QuorvelWireAddByte(&m, mode);
            QuorvelWireAddLittleEndian(&m, static_cast<uint32_t>(declaredLength), 4);
            QuorvelWireAddBytes(&m, text.data(), text.size());
        });
        return wire::join({wire::header(wire::cpp, wire::loadLibrary), element});
    };
    // PATH_MAX counts the terminating NUL, so PATH_MAX - 1 characters is the longest name that
    // fits, and PATH_MAX is the first that does not.
    const std::string longest(PATH_MAX - 1, 'y');
    const std::string tooLong(PATH_MAX, 'y');
    wire::Bytes otherHeader = wire::join({wire::header(3, wire::loadLibrary, 9, 2, 5), wire::text(loadable)});
    // Dirties a byte of the request's address field, which must not influence the answer.
    otherHeader[3] = 0xAB;
    // The cases sit around the edges of the short route. In the NUL case the extra 5 are the NUL
    // and the four letters of "junk"; a length one short leaves a byte over after the string, and
    // one too long points past the message.
    const struct {
        const char* name;
        wire::Bytes request;
    } cases[] = {
        {"loadable", wire::join({wire::header(wire::cpp, wire::loadLibrary), wire::text(loadable)})},
        {"missing", wire::join({wire::header(wire::cpp, wire::loadLibrary), wire::text("/nonexistent/lib.so")})},
        {"empty name", wire::join({wire::header(wire::cpp, wire::loadLibrary), wire::text("")})},
        {"name cut at a NUL", withString(0, loadable + std::string(1, '\0') + "junk", int32_t(loadable.size() + 5))},
        {"other header bytes", otherHeader},
        {"longest name", withString(0, longest, int32_t(longest.size()))},
        {"name longer than any path", withString(0, tooLong, int32_t(tooLong.size()))},
        {"UTF-8 name", withString(1, loadable, int32_t(loadable.size()))},
        {"UTF-16 name", withString(2, "a\0", 2)},
        {"unknown mode", withString(9, loadable, int32_t(loadable.size()))},
        {"length short of the end", withString(0, loadable, int32_t(loadable.size() - 1))},
        {"length past the end", withString(0, loadable, int32_t(loadable.size() + 1))},
        {"negative length", withString(0, loadable, -1)},
        {"string header cut short", wire::join({wire::header(wire::cpp, wire::loadLibrary), {1, 0, 3}})},
        {"no value", wire::header(wire::cpp, wire::loadLibrary)},
        {"second value",
         wire::join({wire::header(wire::cpp, wire::loadLibrary), wire::text(loadable), wire::int32(1)})},
        {"integer", wire::join({wire::header(wire::cpp, wire::loadLibrary), wire::int32(5)})},
        {"other command type", wire::join({wire::header(wire::cpp, wire::invokeStaticMethod), wire::text(loadable)})},
    };
    auto receiver = newReceiver();
    // Each request has at least a full header. Shorter ones could not be compared, because the
    // receiver and the interpreter name themselves in that error.
    for (const auto& [name, request] : cases) {
        wire::Bytes message = request;
        EXPECT_EQ(outcomeOf([&] { return receiver->SendCommand(message.data(), static_cast<int>(message.size())); }),
                  outcomeOf([&] { return Interpreter().Process(request); }))
            << name;
    }
}

TEST(Receiver, EachCallMakesASeparateReceiver) {
    auto first = newReceiver();
    auto second = newReceiver();
    ASSERT_NE(first.get(), second.get());
    // Destroying one receiver must leave the other usable, which would not hold if both calls had
    // handed out one shared object.
    first.reset();
    wire::Bytes request = wire::join({wire::header(wire::cpp, wire::loadLibrary), wire::text("/nonexistent.so")});
    EXPECT_EQ(second->SendCommand(request.data(), static_cast<int>(request.size())), wire::answer("failed"));
}
