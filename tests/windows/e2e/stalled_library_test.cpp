// Catches a recognition that waits on a Steam library that does not answer (a
// network share whose server is gone): a window that freezes meanwhile, an
// answer that comes only when the file system does (here after 60 s), a copy
// of the game elsewhere that is then missed, and a program that cannot end
// while a look-up still hangs. The real QDE_cz_v12.exe; the test user's
// ~/.local/share/Steam, the first of the home's Steam folders the search
// tries, is a file system whose every look-up sleeps for 60 s
// (tests/wine/with-stalled-library, which runs this program).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>

#include "Remote.h"
#include "SteamLibraries.h"
#include "TestKit.h"

using namespace remote;
using testkit::Answer;
using testkit::SeenBox;

namespace {

constexpr wchar_t kSuccess[] = L"Rozpoznání verze hry - úspěšné!";

}  // namespace

// The game in Flatpak's Steam, which the search tries after the stalled
// folder: found, and said, within the deadline and a second; the window answers
// while the search waits; the program ends at once when closed.
TEST(StalledLibrary, RecognitionAnswersInTimeWithWhatItFoundElsewhere) {
    ASSERT_FALSE(EnvironmentValue(L"QDE_STALLED_LIBRARY").empty()) << "run through tests/wine/with-stalled-library";
    const std::wstring home = HomeWindows();
    ASSERT_FALSE(home.empty());
    // The stalled folder answers that it is there; a name in it does not answer.
    ASSERT_NE(GetFileAttributesW((home + L"\\.local\\share\\Steam").c_str()), INVALID_FILE_ATTRIBUTES);

    const std::wstring flatpak = home + L"\\.var\\app\\com.valvesoftware.Steam";
    const std::wstring root = flatpak + L"\\.local\\share\\Steam";
    const std::wstring game = root + L"\\steamapps\\common\\Quill Dawn - Embers";
    testkit::TempFolder base(L"stalled");
    testkit::MakeFolder(base / L"Temp\\");
    testkit::MakeFolder(root + L"\\steamapps\\common\\");
    testkit::WriteFileBytes(
        root + L"\\steamapps\\appmanifest_792164.acf",
        "\"AppState\"\n{\n\t\"appid\"\t\t\"792164\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t"
        "\"Quill Dawn - Embers\"\n}\n");
    testkit::GameFolder folder(game);
    struct Cleanup {
        std::wstring folder;
        ~Cleanup() { testkit::RemoveTree(folder); }
    } cleanup{home + L"\\.var"};

    App app(Beside(L"QDE_cz_v12.exe"), base.Path(), {L"TMP=" + base / L"Temp", L"TEMP=" + base / L"Temp"});
    HWND window = app.WaitWindow(L"TForm1");
    ASSERT_TRUE(window);
    HWND recognise = Child(window, L"Button", L"Rozpoznání verze hry");
    HWND install = Child(window, L"Button", L"Instalace češtiny");
    ASSERT_TRUE(recognise && install);

    // What a recognition takes here without any search, from the press to
    // the box (the uninstall entry leads to the game): the box's own making and
    // this test's polling, seconds under emulation on a busy machine. The
    // search's second is measured on top of it.
    ULONGLONG latency = 0;
    {
        testkit::UninstallKey entry;
        entry.SetString(game);
        const ULONGLONG pressed = GetTickCount64();
        PressButton(recognise);
        ASSERT_TRUE(app.WaitBox(30000));
        latency = GetTickCount64() - pressed;
        EXPECT_EQ(app.Answer(Answer::Ok).caption, kSuccess);
    }

    const ULONGLONG pressed = GetTickCount64();
    PressButton(recognise);
    // A second in, the search still waits for the stalled library (no box
    // yet), and the window answers what is sent to it.
    Sleep(1000);
    EXPECT_FALSE(app.WaitBox(0)) << "the search did not wait: is the stalled library there?";
    DWORD_PTR result = 0;
    const ULONGLONG asked = GetTickCount64();
    EXPECT_TRUE(SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result));
    EXPECT_LT(GetTickCount64() - asked, 1000u);

    HWND box = app.WaitBox(30000);
    const ULONGLONG answered = GetTickCount64() - pressed;
    ASSERT_TRUE(box);
    std::printf("the recognition answered %llu ms after the press (deadline %lu ms; without a search %llu ms)\n",
                answered, static_cast<unsigned long>(qde::kSearchDeadlineMs), latency);
    EXPECT_LT(answered, qde::kSearchDeadlineMs + 1000u + latency)
        << "the recognition answered after " << answered << " ms";
    const SeenBox seen = app.Answer(Answer::Ok);
    EXPECT_EQ(seen.caption, kSuccess);
    ASSERT_TRUE(WaitUntil([&] { return Enabled(install); }));
    PressButton(install);
    HWND form3 = app.WaitWindow(L"TForm3");
    ASSERT_TRUE(form3);
    EXPECT_EQ(Text(Child(form3, L"Edit")), game + L"\\");

    // A worker still sits in the look-up (for a minute yet): the program ends all the same.
    const ULONGLONG closing = GetTickCount64();
    PostMessageW(window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(EndsAfterClosing(app, 15000));
    std::printf("the program ended %llu ms after it was closed\n", GetTickCount64() - closing);
}
