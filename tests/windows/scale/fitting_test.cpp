// Catches a window drawn larger than the screen can hold at 200 % on a
// 1024 x 768 screen (the harness's own), or smaller than the largest scale that
// fits. The child's checks are in scale_checks.cpp.
#include <gtest/gtest.h>

#include "ScaleKit.h"

TEST(Fitting, OnASmallScreenAt200PercentEachWindowTakesTheLargestScaleThatFits) {
    EXPECT_EQ(scalekit::RunAtSystemDpi(192, L"OnASmallScreen.*"), 0)
        << "the checks at 192 DPI (their output is above; " << scalekit::kDpiNotTaken
        << ": the system did not give the program that DPI)";
}
