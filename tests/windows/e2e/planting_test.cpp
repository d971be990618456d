// Catches a DLL-planting hole: the installer, started from a downloads folder
// where any DLL may lie beside it, loading a planted winmm.dll or msacm32.dll
// (the music's wave output and MP3 codec manager) from there instead of the
// system's. With Windows' search order for them
// (WINEDLLOVERRIDES=winmm,msacm32=n,b makes Wine behave so), statically
// imported ones would come from that folder, as the control program shows.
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

TEST(DllPlanting, APlantedWinmmOrMsacm32BesideTheInstallerIsNeverLoaded) {
    testkit::TempFolder downloads(L"downloads");
    testkit::TempFolder temp(L"temp");
    Place(L"QDE_cz_v12.exe", downloads.Path());
    Place(L"winmm.dll", downloads.Path());
    Place(L"msacm32.dll", downloads.Path());
    Place(L"static_winmm.exe", downloads.Path());
    const std::wstring marks[] = {downloads / L"planted-winmm-was-loaded.txt",
                                  downloads / L"planted-msacm32-was-loaded.txt"};
    const std::vector<std::wstring> env = {L"TMP=" + temp.Path(), L"TEMP=" + temp.Path()};

    {  // The control: this search order really does pick the planted DLLs.
        remote::App control(downloads / L"static_winmm.exe", downloads.Path(), env);
        EXPECT_TRUE(control.WaitExit(30000));
    }
    for (const std::wstring& mark : marks) {
        ASSERT_TRUE(testkit::Exists(mark))
            << testkit::Utf8(mark) << ": the override must reproduce Windows' order, or this test proves nothing";
        DeleteFileW(mark.c_str());
    }

    remote::App app(downloads / L"QDE_cz_v12.exe", downloads.Path(), env);
    HWND main = app.WaitWindow(L"TForm1");
    ASSERT_TRUE(main) << "the installer starts";
    Sleep(1000);
    for (const std::wstring& mark : marks) EXPECT_FALSE(testkit::Exists(mark)) << "loaded: " << testkit::Utf8(mark);
    // The music still opened from the system's DLLs: no error box came up.
    EXPECT_EQ(app.WaitBox(1000), nullptr);
    PostMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(remote::EndsAfterClosing(app));
}
