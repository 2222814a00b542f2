// A copy of the core in an installation of its own: lib/ holds a fake Go bridge (it echoes a
// request, and answers {NULL, 0} to InvokeStaticMethod), no C++ bridge and no transport. The
// core is opened through a link in another folder that points to the Go core's file name,
// itself a link: bridges and transport are found from the real file's folder only.
#include <gtest/gtest.h>

#include "NativeCoreLibrary.h"

namespace {

const NativeCoreLibrary& core() {
    static const NativeCoreLibrary library(QUORVEL_ROUTE_LINK);
    return library;
}

}  // namespace

TEST(OwnInstallation, RuntimeOneGoesToTheGoBridgeBesideTheRealFile) {
    const Bytes request = Request(goRuntime, loadLibrary, "plugin.so");
    const auto exchange = core().Send(request);
    EXPECT_EQ(exchange.code, static_cast<int>(request.size()));
    EXPECT_EQ(exchange.response, request);
}

TEST(OwnInstallation, FailuresOfThisInstallation) {
    struct Case {
        const char* what;
        Bytes message;
        int code;
        const char* text;
    };
    const Case cases[] = {
        {"the Go bridge answers {NULL, 0}", Request(goRuntime, invokeStaticMethod, "f"), -4, "Go bridge failed"},
        {"no C++ bridge", Request(cppRuntime, loadLibrary, "x"), -3, "C++ bridge could not be loaded"},
        {"no transport", Request(cppRuntime, loadLibrary, "x", Loopback(1)), -9,
         "remote transport could not be loaded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (int attempt = 0; attempt < 2; ++attempt) {  // a failed load fails again, and nothing crashes
            const auto exchange = core().Send(c.message);
            EXPECT_EQ(exchange.code, c.code);
            EXPECT_NE(exchange.error.find(c.text), std::string::npos) << exchange.error;
        }
    }
}
