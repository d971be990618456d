// Catches windows that are not drawn at the screen's scale when the system's
// DPI is set before the program starts (client sizes, controls, fonts), text
// cut at some scale, and a DPI change that does not go by the design and back
// exactly. Each DPI is a child process of this program (the system's DPI is
// read when a process starts), on a screen large enough for 250 %; the checks
// themselves are in scale_checks.cpp.
#include <gtest/gtest.h>

#include <string>

#include "ScaleKit.h"
#include "TestKit.h"

namespace {

// On a Wine that gives a per-monitor-aware program the system's DPI only
// through the desktop's own start, the child sees 96 (see
// docs/wine/differences.md); anywhere else that is a failure.
void ExpectRanAt(int dpi, int code) {
    if (code == scalekit::kDpiNotTaken && testkit::WineVersion().rfind("10.", 0) == 0)
        GTEST_SKIP() << "Wine " << testkit::WineVersion() << " did not give the program the system's DPI " << dpi;
    EXPECT_EQ(code, 0) << "the checks at " << dpi << " DPI (their output is above)";
}

}  // namespace

TEST(Scale, EveryWindowAtEverySystemDpiIsItsDesignScaledWithNoTextCut) {
    // Wine 10 gives a per-monitor-aware program 96 DPI whatever the system's
    // is (docs/wine/differences.md).
    if (testkit::WineVersion().rfind("10.", 0) == 0)
        GTEST_SKIP() << "the table runs on Wine 8 (Wine " << testkit::WineVersion() << " gives no system DPI)";
    for (const int dpi : {96, 120, 144, 168, 192, 240}) {
        SCOPED_TRACE("system DPI " + std::to_string(dpi));
        ExpectRanAt(dpi, scalekit::RunAtSystemDpi(dpi, L"AtSystemDpi.*"));
        if (IsSkipped()) return;
    }
}
