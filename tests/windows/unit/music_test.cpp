// Catches theme music that plays an older, longer file's tail instead of the
// one written afresh at start, does not start with the main window, is not
// paused and resumed by the player's one button (or reacts after the track's
// end), is reported more than once or not at all when its file cannot be
// written or opened, and an MCI device left open when the window closes.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <mmsystem.h>

#include <string>

#include "Dispatch.h"
#include "IntroKit.h"
#include "QDE_cz_info.h"
#include "QDE_cz_instalace.h"
#include "QDE_cz_uvodni.h"
#include "ResourceStream.h"

using introkit::MciStatus;
using introkit::StartedProgram;
using introkit::Utf8;
using testkit::Answer;

namespace {

std::string Payload(const wchar_t* name) {
    vcl::TResourceStream stream(GetModuleHandleW(nullptr), name, L"EXEFILE");
    return std::string(static_cast<const char*>(stream.Memory()), stream.Size());
}

DWORD_PTR Position() {
    return MciStatus(Form1->MediaPlayer1->DeviceID(), MCI_STATUS_POSITION);
}

// Waits, with the window's messages handled, until the player reaches a mode.
bool WaitForMode(vcl::TMPModes mode, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (Form1->MediaPlayer1->Mode() != mode) {
        if (GetTickCount() - start > timeoutMs) return false;
        testkit::Pump(20);
    }
    return true;
}

// The hint the player's tooltip holds for it.
struct HintSearch {
    HWND player;
    std::wstring text;
};

BOOL CALLBACK ReadHint(HWND window, LPARAM param) {
    auto* s = reinterpret_cast<HintSearch*>(param);
    wchar_t cls[64] = L"";
    GetClassNameW(window, cls, 64);
    if (_wcsicmp(cls, TOOLTIPS_CLASSW) != 0) return TRUE;
    wchar_t text[512] = L"";
    TOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = s->player;
    tool.uId = reinterpret_cast<UINT_PTR>(s->player);
    tool.lpszText = text;
    SendMessageW(window, TTM_GETTEXTW, 512, reinterpret_cast<LPARAM>(&tool));
    if (text[0]) s->text = text;
    return TRUE;
}

std::wstring HintOf(HWND player) {
    HintSearch search{player, {}};
    EnumThreadWindows(GetCurrentThreadId(), &ReadHint, reinterpret_cast<LPARAM>(&search));
    return search.text;
}

}  // namespace

TEST(Music, PlaysFromTheStartAndTheOneButtonPausesAndResumes) {
    StartedProgram program;
    const std::wstring track = program.temp / L"QDE_MainTheme.mp3";
    testkit::WriteFileBytes(track, std::string(3 * 1024 * 1024, 'x'));  // an older, longer file
    program.Start();
    EXPECT_EQ(testkit::ReadFileBytes(track), Payload(L"QDE_mp3")) << "written afresh, the old file's tail gone";

    vcl::TMediaPlayer* player = Form1->MediaPlayer1;
    HWND button = player->Handle();
    EXPECT_EQ(player->FileName, track);
    EXPECT_EQ(player->VisibleButtons(), vcl::TButtonSet{vcl::btPause});
    const RECT r = introkit::RectInParent(button);
    EXPECT_EQ(r.left, 766);
    EXPECT_EQ(r.top, 368);
    EXPECT_EQ(r.right - r.left, 29);
    EXPECT_EQ(r.bottom - r.top, 30);
    // The hint's tooltip is made when the pointer first comes over the player.
    EXPECT_EQ(HintOf(button), L"");
    SendMessageW(button, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    const std::wstring hint = HintOf(button);
    EXPECT_NE(hint.find(L"Quill Dawn"), std::wstring::npos) << Utf8(hint);
    EXPECT_EQ(hint.find(L'\n'), std::wstring::npos) << "one line";

    // Already playing when the window is first shown, from the beginning, and
    // really moving on (on the harness: into a null sound device).
    ASSERT_NE(player->DeviceID(), 0u);
    EXPECT_EQ(player->Mode(), vcl::mpPlaying);
    program.ShowMainWindow();
    const DWORD_PTR first = Position();
    EXPECT_LT(first, 5000u) << "from the beginning";
    testkit::Pump(700);
    const DWORD_PTR playing = Position();
    EXPECT_GT(playing, first) << "the position moves on";
    EXPECT_EQ(player->Mode(), vcl::mpPlaying);

    // Pressed: paused, the position stands still.
    introkit::Click(button);
    EXPECT_EQ(player->Mode(), vcl::mpPaused);
    const DWORD_PTR paused = Position();
    testkit::Pump(500);
    EXPECT_NEAR(static_cast<double>(Position()), static_cast<double>(paused), 50.0);

    // Pressed again: resumed where it stopped, not from the start.
    introkit::Click(button);
    EXPECT_EQ(player->Mode(), vcl::mpPlaying);
    testkit::Pump(500);
    const DWORD_PTR resumed = Position();
    EXPECT_GT(resumed, paused);
    EXPECT_LT(resumed, paused + 2000);

    // While a secondary window disables the main window, the music goes on.
    SendMessageW(Form1->Button3->Handle(), BM_CLICK, 0, 0);
    testkit::Pump(30);
    ASSERT_FALSE(IsWindowEnabled(Form1->Handle()));
    testkit::Pump(500);
    EXPECT_EQ(player->Mode(), vcl::mpPlaying);
    EXPECT_GT(Position(), resumed);
    Form2->Close();

    EXPECT_TRUE(program.Boxes().empty());
}

TEST(Music, AfterTheEndOfTheTrackTheButtonDoesNothing) {
    StartedProgram program;
    program.Start();
    program.ShowMainWindow();
    vcl::TMediaPlayer* player = Form1->MediaPlayer1;
    const UINT device = player->DeviceID();
    ASSERT_NE(device, 0u);

    // Straight to the last moments of the track, reporting to the player as its own start does.
    const DWORD_PTR length = MciStatus(device, MCI_STATUS_LENGTH);
    ASSERT_GT(length, 60000u) << "about 75 seconds";
    MCI_PLAY_PARMS play{};
    play.dwCallback = reinterpret_cast<DWORD_PTR>(player->Handle());
    play.dwFrom = static_cast<DWORD>(length - 400);
    ASSERT_EQ(introkit::Mci(device, MCI_PLAY, MCI_FROM | MCI_NOTIFY, &play), 0u);
    ASSERT_TRUE(WaitForMode(vcl::mpStopped, 10000)) << "the track ends";

    introkit::Click(player->Handle());
    EXPECT_EQ(player->Mode(), vcl::mpStopped);
    testkit::Pump(500);
    EXPECT_EQ(player->Mode(), vcl::mpStopped) << "nothing starts it again";
    EXPECT_TRUE(program.Boxes().empty()) << "and nothing is reported";
}

TEST(Music, AFileThatCannotBeWrittenIsReportedOnceBeforeTheWindowShows) {
    StartedProgram program;
    const std::wstring track = program.temp / L"QDE_MainTheme.mp3";
    testkit::WriteFileBytes(track, "old");
    testkit::HeldFile held(track, FILE_SHARE_READ);
    program.Start({Answer::Ok});

    // One error box during start-up, with the program's initial title.
    const auto boxes = program.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(IsWindowVisible(Form1->Handle())) << "reported before the main window shows";
    EXPECT_EQ(boxes[0].caption, L"qde_tests");
    EXPECT_TRUE(boxes[0].icon);
    const std::wstring prefix = L"Cannot create file \"" + track + L"\". ";
    EXPECT_EQ(boxes[0].text.rfind(prefix, 0), 0u) << Utf8(boxes[0].text);
    EXPECT_GT(boxes[0].text.size(), prefix.size() + 1) << "the system's reason follows";
    EXPECT_EQ(boxes[0].text.back(), L'.');

    // The player keeps its stored settings and is neither opened nor started;
    // the rest of start-up went on.
    vcl::TMediaPlayer* player = Form1->MediaPlayer1;
    EXPECT_EQ(player->DeviceID(), 0u);
    EXPECT_EQ(player->Mode(), vcl::mpNotReady);
    EXPECT_TRUE(player->FileName.empty());
    EXPECT_EQ(player->VisibleButtons().size(), 9u);
    EXPECT_EQ(player->Width(), 253);
    ASSERT_NE(Form3, nullptr);
    EXPECT_FALSE(Form2->RichEdit1->Text().empty()) << "the information window loaded its read-me";

    // The window works without music: shown, and its buttons answer.
    program.ShowMainWindow();
    EXPECT_TRUE(IsWindowVisible(Form1->Handle()));
    SendMessageW(Form1->Button3->Handle(), BM_CLICK, 0, 0);
    testkit::Pump(30);
    EXPECT_TRUE(IsWindowVisible(Form2->Handle()));
    Form2->Close();
    EXPECT_EQ(program.Boxes().size(), 1u);
}

TEST(Music, APlayerThatCannotOpenItsFileReportsTheDevicesText) {
    StartedProgram program;
    program.Start();
    program.ShowMainWindow();
    vcl::TMediaPlayer* player = Form1->MediaPlayer1;

    // A damaged file, opened through the player in a handler as the start does.
    const std::wstring damaged = program.temp / L"damaged.mp3";
    // Plain text, so no byte pattern can pass for an MPEG frame header (0xFF 0xEx):
    // a decoder that hunts for frames must give up, every time.
    std::string garbage;
    while (garbage.size() < 64 * 1024) garbage += "Toto neni zvukovy soubor, jen text misto hudby. ";
    testkit::WriteFileBytes(damaged, garbage);
    // The program's own watcher records and closes every box: a second watcher
    // in the same process would race it for each one.
    player->FileName = damaged;
    vcl::GuardedVoid([&] {
        player->Open();
        player->Play();
    });
    {
        const auto seen = program.Boxes();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(seen[0].icon);
        // The device's own words, not a bare number.
        EXPECT_GT(seen[0].text.size(), 20u) << Utf8(seen[0].text);
        EXPECT_EQ(seen[0].text.find(L"MCI error"), std::wstring::npos) << Utf8(seen[0].text);
        EXPECT_EQ(seen[0].text.back(), L'.');
    }
    EXPECT_EQ(player->DeviceID(), 0u);
    EXPECT_EQ(player->Mode(), vcl::mpNotReady) << "nothing plays";

    // Pressing the button now: the platform's error, and nothing else.
    introkit::Click(player->Handle());
    {
        const auto seen = program.Boxes();
        ASSERT_EQ(seen.size(), 2u);
        EXPECT_EQ(seen[1].text, L"No MCI device open.");
        EXPECT_EQ(seen[1].caption, L"qde_tests");
        EXPECT_TRUE(seen[1].icon);
    }
    EXPECT_TRUE(IsWindowEnabled(Form1->Handle()));
    EXPECT_EQ(player->DeviceID(), 0u);
}

TEST(Music, TheDeviceIsClosedWithTheWindow) {
    StartedProgram program;
    program.Start();
    const UINT device = Form1->MediaPlayer1->DeviceID();
    ASSERT_NE(device, 0u);
    ASSERT_EQ(MciStatus(device, MCI_STATUS_MODE), static_cast<DWORD_PTR>(MCI_MODE_PLAY));
    program.Stop();
    EXPECT_EQ(MciStatus(device, MCI_STATUS_MODE), ~DWORD_PTR{0}) << "the device is gone";
    MCI_SYSINFO_PARMSW info{};
    DWORD open = 99;
    info.lpstrReturn = reinterpret_cast<LPWSTR>(&open);
    info.dwRetSize = sizeof open;
    info.wDeviceType = MCI_ALL_DEVICE_ID;
    EXPECT_EQ(introkit::Mci(MCI_ALL_DEVICE_ID, MCI_SYSINFO, MCI_SYSINFO_QUANTITY | MCI_SYSINFO_OPEN, &info), 0u);
    EXPECT_EQ(open, 0u) << "no device is left open";
}
