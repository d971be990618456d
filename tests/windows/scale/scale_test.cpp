// Catches windows that are not drawn at the screen's scale when the system's
// DPI is set before the program starts (client sizes, controls, fonts), text
// cut at some scale, and a DPI change that does not go by the design and back
// exactly. Each DPI is a child process of this program (the system's DPI is
// read when a process starts), on a screen large enough for 250 %; the checks
// themselves are in scale_checks.cpp.
#include <gtest/gtest.h>

#include <string>

#include "ScaleKit.h"

TEST(Scale, EveryWindowAtEverySystemDpiIsItsDesignScaledWithNoTextCut) {
    for (const int dpi : {96, 120, 144, 168, 192, 240}) {
        SCOPED_TRACE("system DPI " + std::to_string(dpi));
        EXPECT_EQ(scalekit::RunAtSystemDpi(dpi, L"AtSystemDpi.*"), 0)
            << "the checks at " << dpi << " DPI (their output is above; " << scalekit::kDpiNotTaken
            << ": the system did not give the program that DPI)";
    }
}
