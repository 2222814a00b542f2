/*
 * Exercises the two-step exchange with the native core: a send returns a negative error code or
 * the length of a waiting response, and a read then copies that response out and discards it.
 * Requests are built byte by byte, so the expected codes and lengths do not depend on the bridge's
 * own codec. The waiting response belongs to the thread that sent the request.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <thread>

#include "NativeCoreFixture.h"

namespace {

// The stand-in native core, called as the transmitters call it.
class Standin : public NativeCoreFixture {
protected:
    Standin() : NativeCoreFixture(QUORVEL_STANDIN_PATH) {}
};

const wire::Bytes loadRequest =
    wire::join({wire::header(wire::cpp, wire::loadLibrary), wire::text(QUORVEL_FIXTURE_LOADABLE)});
const wire::Bytes loadAnswer = wire::answer("Successfully loaded library");

}  // namespace

TEST_F(Standin, AnswersWithErrorCodes) {
    // One byte short of the 11-byte header, so it is refused with the same -1 as a null message.
    unsigned char shortMessage[10] = {wire::cpp};
    EXPECT_EQ(sendCommand(nullptr, 11), -1);
    EXPECT_EQ(sendCommand(shortMessage, 10), -1);
    EXPECT_EQ(send(wire::join({wire::header(42, wire::loadLibrary), wire::text("x")})), -2);
    EXPECT_EQ(send(wire::join({wire::header(wire::cpp, wire::invokeStaticMethod), wire::text("x")})), -4);
    EXPECT_EQ(readResponse(nullptr, 4), -1);
}

TEST_F(Standin, ReadResponseCopiesWhatFitsAndForgetsTheResponse) {
    ASSERT_EQ(send(loadRequest), static_cast<int>(loadAnswer.size()));
    wire::Bytes head(5);
    EXPECT_EQ(readResponse(head.data(), 5), 5);
    EXPECT_EQ(head, wire::Bytes(loadAnswer.begin(), loadAnswer.begin() + 5));
    // The unread rest is dropped with the first read: a second read gets 0, not the next 5 bytes.
    EXPECT_EQ(readResponse(head.data(), 5), 0);

    ASSERT_EQ(send(loadRequest), static_cast<int>(loadAnswer.size()));
    // The load answer above is left unread on purpose. If the failed send kept it, the read below
    // would return 5.
    EXPECT_EQ(send(wire::join({wire::header(42, wire::loadLibrary), wire::text("x")})), -2);
    EXPECT_EQ(readResponse(head.data(), 5), 0) << "a failed request leaves no response waiting";
}

TEST_F(Standin, EachThreadReadsItsOwnResponse) {
    ASSERT_EQ(send(loadRequest), static_cast<int>(loadAnswer.size()));
    // Differs from every result expected of a read, so 0 afterwards shows that the other thread
    // did read and found nothing.
    int readByOtherThread = -99;
    std::thread other([&] {
        unsigned char buffer[64];
        readByOtherThread = readResponse(buffer, sizeof buffer);
    });
    other.join();
    EXPECT_EQ(readByOtherThread, 0);

    wire::Bytes response(loadAnswer.size());
    EXPECT_EQ(readResponse(response.data(), static_cast<int>(response.size())), static_cast<int>(loadAnswer.size()));
    EXPECT_EQ(response, loadAnswer);
}
