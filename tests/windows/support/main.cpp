// The test programs' entry: the application object the program's code expects,
// and the helper modes the tests start this program in.
#include <gtest/gtest.h>

#include "Application.h"
#include "TestKit.h"

int wmain(int argc, wchar_t** argv) {
    int exitCode = 0;
    if (testkit::RunHelperMode(argc, argv, exitCode)) return exitCode;
    vcl::TApplication application;
    application.Initialize();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
