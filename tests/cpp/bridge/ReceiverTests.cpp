#include <gtest/gtest.h>

#include <memory>

#include "QuorvelCppException.h"
#include "WireBytes.h"
#include "core/receiver/QuorvelCppRuntime.h"

using QuorvelNS::Cpp::Core::Interfaces::ICppReceiver;

namespace {

std::unique_ptr<ICppReceiver> newReceiver() {
    return std::unique_ptr<ICppReceiver>(CreateCppReceiver());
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

TEST(Receiver, EachCallMakesASeparateReceiver) {
    auto first = newReceiver();
    auto second = newReceiver();
    ASSERT_NE(first.get(), second.get());
    first.reset();
    wire::Bytes request = wire::join({wire::header(wire::cpp, wire::loadLibrary), wire::text("/nonexistent.so")});
    EXPECT_EQ(second->SendCommand(request.data(), static_cast<int>(request.size())), wire::answer("failed"));
}
