// The test programs' entry: the application object the program's code expects,
// and the helper modes the tests start this program in.
#include <windows.h>

#include <gtest/gtest.h>

#include "Application.h"
#include "TestKit.h"

namespace {

// GoogleTest marks a run that ends before its tests do with the file named in
// TEST_PREMATURE_EXIT_FILE (the Wine harness checks it), read as the run
// starts. The programs the tests start, this one among them in its helper and
// child modes, must not inherit it: a child ended on purpose would leave the
// file, and one ending normally would remove this run's.
class ChildrenWithoutExitFile : public testing::Environment {
public:
    void SetUp() override { SetEnvironmentVariableW(L"TEST_PREMATURE_EXIT_FILE", nullptr); }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int exitCode = 0;
    if (testkit::RunHelperMode(argc, argv, exitCode)) return exitCode;
    vcl::TApplication application;
    application.Initialize();
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new ChildrenWithoutExitFile);
    return RUN_ALL_TESTS();
}
