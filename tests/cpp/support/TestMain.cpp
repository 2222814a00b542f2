// main of the C++ test programs: QuorvelCppException messages are recorded instead of
// going to the daily error log, so tests neither write log files nor pause.
#include <gtest/gtest.h>

#include "QuorvelErrorSink.h"
#include "TestSupport.h"

int main(int argc, char** argv) {
    SetQuorvelErrorSink(QuorvelTest::RecordError);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
