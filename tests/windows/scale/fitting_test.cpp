// Catches a window drawn larger than the screen can hold at 200 % on a
// 1024 x 768 screen (the harness's own), or smaller than the largest scale that
// fits. The child's checks are in scale_checks.cpp.
#include <gtest/gtest.h>

#include "ScaleKit.h"
#include "TestKit.h"

TEST(Fitting, OnASmallScreenAt200PercentEachWindowTakesTheLargestScaleThatFits) {
    const int code = scalekit::RunAtSystemDpi(192, L"OnASmallScreen.*");
    if (code == scalekit::kDpiNotTaken && testkit::WineVersion().rfind("10.", 0) == 0)
        GTEST_SKIP() << "Wine " << testkit::WineVersion() << " did not give the program the system's DPI 192";
    EXPECT_EQ(code, 0) << "the checks at 192 DPI (their output is above)";
}
