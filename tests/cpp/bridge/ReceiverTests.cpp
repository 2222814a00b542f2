#include <gtest/gtest.h>

#include <memory>

#include "QuorvelCppException.h"
#include "TestSupport.h"
#include "WireBytes.h"
#include "core/protocol/CommandDeserializer.h"
#include "core/receiver/QuorvelCppRuntime.h"

using QuorvelNS::Cpp::Core::Interfaces::ICppReceiver;

namespace {

std::unique_ptr<ICppReceiver> newReceiver() {
    return std::unique_ptr<ICppReceiver>(CreateCppReceiver());
}

// A LoadLibrary request whose single value is `depth` nested commands, the innermost of
// the given type holding `innermostValue`.
wire::Bytes nestedLoads(int depth, unsigned char innermostType, const wire::Bytes& innermostValue) {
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
    const std::vector<unsigned char> expected{0x31, 0x30};
    EXPECT_EQ(receiver->HeartBeat(nullptr, 0), expected);
    EXPECT_EQ(receiver->HeartBeat(nullptr, 99), expected);
    EXPECT_EQ(receiver->HeartBeat(junk, -1), expected);
}

TEST(Receiver, CarriesOutARequestFromTheCallersBuffer) {
    auto receiver = newReceiver();
    wire::Bytes request = wire::join({wire::header(wire::cpp, wire::loadLibrary, 0, 1, 5), wire::text(QUORVEL_FIXTURE_LOADABLE)});
    const wire::Bytes original = request;
    EXPECT_EQ(receiver->SendCommand(request.data(), static_cast<int>(request.size())),
              wire::answer("Successfully loaded library", 1, 5));
    EXPECT_EQ(request, original);
}

TEST(Receiver, RefusesInvalidBuffers) {
    auto receiver = newReceiver();
    unsigned char shortMessage[10] = {wire::cpp};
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
        try {
            receiver->SendCommand(request.bytes, request.length);
            ADD_FAILURE() << "no exception for length " << request.length;
        } catch (const QuorvelCppException& error) {
            EXPECT_STREQ(error.what(), request.message);
        }
    }
}

TEST(Receiver, CarriesOutEveryRequestTheDecoderAcceptsOnASmallThreadStack) {
    // Hosts call from threads with small stacks (musl's default is 128 KiB): the deepest
    // nesting the decoder accepts and names of any length must fit in 64 KiB.
    constexpr size_t stackBytes = 64 * 1024;
    constexpr int deepest = QuorvelNS::Cpp::Core::Protocol::CommandDeserializer::MaxNestingDepth;
    const std::string hugeName(1 << 20, 'x');
    const struct {
        const char* name;
        wire::Bytes request;
        std::string answerOrError;
    } cases[] = {
        {"deepest nesting", nestedLoads(deepest, wire::loadLibrary, wire::text("/nonexistent/lib.so")), "failed"},
        // The innermost command loads the library; each level above then names no library.
        {"deepest nesting, innermost loads", nestedLoads(deepest, wire::loadLibrary, wire::text(QUORVEL_FIXTURE_LOADABLE)),
         "failed"},
        {"deepest nesting, innermost fails", nestedLoads(deepest, wire::invokeStaticMethod, wire::int32(1)),
         "Handler not found"},
        {"name of a MiB without '/'", nestedLoads(0, wire::loadLibrary, wire::text(hugeName)), "failed"},
        {"path of a MiB", nestedLoads(0, wire::loadLibrary, wire::text("/" + hugeName)), "failed"},
    };
    auto receiver = newReceiver();
    for (const auto& [name, request, answerOrError] : cases) {
        wire::Bytes message = request;
        wire::Bytes response;
        std::string error;
        QuorvelTest::RunOnStackOf(stackBytes, [&] {
            error = QuorvelTest::ErrorOf([&] { response = receiver->SendCommand(message.data(), static_cast<int>(message.size())); });
        });
        if (error == "<no exception>") {
            EXPECT_EQ(response, wire::answer(answerOrError)) << name;
        } else {
            EXPECT_EQ(error, answerOrError) << name;
        }
    }
}

TEST(Receiver, EachCallMakesASeparateReceiver) {
    auto first = newReceiver();
    auto second = newReceiver();
    ASSERT_NE(first.get(), second.get());
    first.reset();
    wire::Bytes request = wire::join({wire::header(wire::cpp, wire::loadLibrary), wire::text("/nonexistent.so")});
    EXPECT_EQ(second->SendCommand(request.data(), static_cast<int>(request.size())), wire::answer("failed"));
}
