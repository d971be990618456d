// Catches a DLL-planting hole: the installer, started from a downloads folder
// where any DLL may lie beside it, loading a planted winmm.dll from there
// instead of the system's. With Windows' search order for winmm
// (WINEDLLOVERRIDES=winmm=n,b makes Wine behave so), a statically imported
// winmm would come from that folder, as the control program shows.
// Wine reads the override from the Unix environment a process starts with, so
// ctest hands it to the harness (QDE_HARNESS_DLLOVERRIDES) for this whole test.
#include <gtest/gtest.h>

#include "Remote.h"
#include "TestKit.h"

namespace {

void Place(const wchar_t* name, const std::wstring& folder) {
    ASSERT_TRUE(CopyFileW(remote::Beside(name).c_str(), (folder + name).c_str(), FALSE)) << "missing " << name;
}
}  // namespace

TEST(DllPlanting, APlantedWinmmBesideTheInstallerIsNeverLoaded) {
    testkit::TempFolder downloads(L"downloads");
    testkit::TempFolder temp(L"temp");
    Place(L"QDE_cz_v12.exe", downloads.Path());
    Place(L"winmm.dll", downloads.Path());
    Place(L"static_winmm.exe", downloads.Path());
    const std::wstring mark = downloads / L"planted-winmm-was-loaded.txt";
    const std::vector<std::wstring> env = {L"TMP=" + temp.Path(), L"TEMP=" + temp.Path()};

    {  // The control: this search order really does pick the planted DLL.
        remote::App control(downloads / L"static_winmm.exe", downloads.Path(), env);
        EXPECT_TRUE(control.WaitExit(30000));
    }
    ASSERT_TRUE(testkit::Exists(mark)) << "the override must reproduce Windows' order, or this test proves nothing";
    DeleteFileW(mark.c_str());

    remote::App app(downloads / L"QDE_cz_v12.exe", downloads.Path(), env);
    HWND main = app.WaitWindow(L"TForm1");
    ASSERT_TRUE(main) << "the installer starts";
    Sleep(500);
    EXPECT_FALSE(testkit::Exists(mark)) << "the planted winmm.dll was loaded";
    // The music still opened from the system's winmm: no error box came up.
    EXPECT_EQ(app.WaitBox(1000), nullptr);
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(remote::EndsAfterClosing(app));
}
