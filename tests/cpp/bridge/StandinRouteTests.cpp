// The stand-in native core in an installation of its own: lib/ holds a stand-in for the
// Go bridge and no C++ bridge. The core is opened through a link in another folder that
// points to the Go core's file name, itself a link: the bridges are found from the real
// file's folder only.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "NativeCoreFixture.h"

namespace {

class StandinRoutes : public NativeCoreFixture {
protected:
    StandinRoutes() : NativeCoreFixture(QUORVEL_ROUTE_LINK) {}
};

constexpr unsigned char goRuntime = 1;

}  // namespace

TEST_F(StandinRoutes, RuntimeOneGoesToTheGoBridge) {
    const wire::Bytes request = wire::join({wire::header(goRuntime, wire::loadLibrary), wire::text("plugin.so")});
    ASSERT_EQ(send(request), static_cast<int>(request.size()));
    wire::Bytes response(request.size());
    EXPECT_EQ(readResponse(response.data(), static_cast<int>(response.size())), static_cast<int>(request.size()));
    EXPECT_EQ(response, request);
}

TEST_F(StandinRoutes, ANullGoAnswerIsABridgeFailure) {
    EXPECT_EQ(send(wire::join({wire::header(goRuntime, wire::invokeStaticMethod), wire::text("f")})), -4);
}

TEST_F(StandinRoutes, AMissingBridgeCannotBeLoaded) {
    EXPECT_EQ(send(wire::join({wire::header(wire::cpp, wire::loadLibrary), wire::text("x")})), -3);
}
