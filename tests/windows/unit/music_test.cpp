// Catches theme music that plays an older, longer file's tail instead of the
// one written afresh at start, does not start with the main window, is not
// paused and resumed by the player's one button (or reacts after the track's
// end), stops while the window's thread is blocked, is reported more than once
// or not at all when its file cannot be written or opened (or plays a file
// that is no MP3), fails on an ID3v2 tag in front of the audio, and a player
// that keeps its file open, or does not end, when the window closes.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <string>

#include "Dispatch.h"
#include "IntroKit.h"
#include "QDE_cz_info.h"
#include "QDE_cz_instalace.h"
#include "QDE_cz_uvodni.h"
#include "ResourceStream.h"

using introkit::StartedProgram;
using introkit::Utf8;
using testkit::Answer;

namespace {

std::string Payload(const wchar_t* name) {
    vcl::TResourceStream stream(GetModuleHandleW(nullptr), name, L"EXEFILE");
    return std::string(static_cast<const char*>(stream.Memory()), stream.Size());
}

unsigned long Position() {
    return Form1->MediaPlayer1->Position();
}

// Waits, with the window's messages handled, until the music has played past `ms`.
bool PositionPasses(unsigned long ms, DWORD timeoutMs = 10000) {
    const DWORD start = GetTickCount();
    while (Position() <= ms) {
        if (GetTickCount() - start > timeoutMs) return false;
        testkit::Pump(20);
    }
    return true;
}

// The first `bytes` of the theme: a short track that ends within a second or two.
std::string ShortTrack(std::size_t bytes = 24000) {
    return Payload(L"QDE_mp3").substr(0, bytes);
}

// An ID3v2.3 tag of `size` bytes of frames, with bytes in it that look like
// the start of an MPEG frame.
std::string Id3Tag(std::size_t size) {
    std::string tag = "ID3";
    tag += '\x03';
    tag += '\x00';
    tag += '\x00';
    for (int shift = 21; shift >= 0; shift -= 7) tag += static_cast<char>((size >> shift) & 0x7F);
    std::string body = "TIT2";
    while (body.size() < size) body += "\xFF\xFB\x90\x64 Quill Dawn ";
    body.resize(size);
    return tag + body;
}

// Whether a file can be opened with no sharing at all: nobody holds it.
bool NobodyHolds(const std::wstring& file) {
    HANDLE h = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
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
    ASSERT_TRUE(player->IsOpen());
    EXPECT_EQ(player->Mode(), vcl::mpPlaying);
    program.ShowMainWindow();
    // The harness's null device takes sound several times faster than it
    // would be heard, and under emulation on a busy machine the window shows
    // seconds after the start (8 s of the track gone by then, measured): a
    // start from the beginning is told by a wide margin, not a tight one.
    const unsigned long first = Position();
    EXPECT_LT(first, 30000u) << "from the beginning";
    EXPECT_TRUE(PositionPasses(first)) << "the position moves on";
    EXPECT_EQ(player->Mode(), vcl::mpPlaying);

    // Pressed: paused, the position stands still (once what the output was
    // already playing has gone).
    introkit::Click(button);
    EXPECT_EQ(player->Mode(), vcl::mpPaused);
    testkit::Pump(300);
    const unsigned long paused = Position();
    testkit::Pump(500);
    EXPECT_NEAR(static_cast<double>(Position()), static_cast<double>(paused), 50.0);

    // Pressed again: resumed where it stopped, not from the start (a start
    // counts the position from 0 again). How fast it then moves is the
    // device's and the machine's business: the harness's null device takes
    // sound faster than it would be heard, emulation decodes slower.
    introkit::Click(button);
    EXPECT_EQ(player->Mode(), vcl::mpPlaying);
    EXPECT_TRUE(PositionPasses(paused)) << "resumed";
    const unsigned long resumed = Position();

    // While a secondary window disables the main window, the music goes on.
    SendMessageW(Form1->Button3->Handle(), BM_CLICK, 0, 0);
    testkit::Pump(30);
    ASSERT_FALSE(IsWindowEnabled(Form1->Handle()));
    EXPECT_TRUE(PositionPasses(resumed));
    EXPECT_EQ(player->Mode(), vcl::mpPlaying);
    Form2->Close();

    EXPECT_TRUE(program.Boxes().empty());
}

TEST(Music, GoesOnWhileTheWindowsThreadIsBlocked) {
    StartedProgram program;
    program.Start();
    program.ShowMainWindow();
    const unsigned long before = Position();
    // Blocked for longer than the 2 s of sound handed to the output ahead of
    // time: a player fed from this thread would have played at most those 2 s
    // when it ends. (Under emulation on a busy machine the codec decodes at
    // about half the speed of the sound; hence 8 s for a margin of 1 s.)
    Sleep(8000);
    const unsigned long after = Position();
    EXPECT_GE(after - before, 3000u) << "from " << before << " ms to " << after << " ms";
    EXPECT_EQ(Form1->MediaPlayer1->Mode(), vcl::mpPlaying);
}

TEST(Music, AfterTheEndOfTheTrackTheButtonDoesNothing) {
    StartedProgram program;
    program.Start();
    program.ShowMainWindow();
    vcl::TMediaPlayer* player = Form1->MediaPlayer1;

    // A short track, with an ID3v2 tag in front of it as many MP3 files have,
    // played as the start plays the theme.
    const std::wstring tagged = program.temp / L"short.mp3";
    testkit::WriteFileBytes(tagged, Id3Tag(3000) + ShortTrack());
    player->FileName = tagged;
    vcl::GuardedVoid([&] {
        player->Open();
        player->Play();
    });
    ASSERT_TRUE(player->IsOpen());
    EXPECT_EQ(player->Mode(), vcl::mpPlaying);
    ASSERT_TRUE(WaitForMode(vcl::mpStopped, 15000)) << "the track ends";
    EXPECT_GE(Position(), 1000u) << "the whole short track was heard";

    const unsigned long end = Position();
    introkit::Click(player->Handle());
    EXPECT_EQ(player->Mode(), vcl::mpStopped);
    testkit::Pump(500);
    EXPECT_EQ(player->Mode(), vcl::mpStopped) << "nothing starts it again";
    EXPECT_EQ(Position(), end) << "and it stays silent";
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
    EXPECT_FALSE(player->IsOpen());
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

// No sound output at all (a machine without a sound card, or with its driver
// gone): one box at start-up that says so in words, and the window then works
// without music. ctest runs this once more with every sound driver of Wine's
// turned off (Music.WithNoSoundDevice); where a device answers it is skipped.
TEST(Music, WithNoSoundDeviceTheWindowWorksWithoutMusic) {
    const auto devices =
        reinterpret_cast<UINT(WINAPI*)()>(GetProcAddress(LoadLibraryW(L"winmm.dll"), "waveOutGetNumDevs"));
    ASSERT_NE(devices, nullptr);
    if (devices() != 0) GTEST_SKIP() << "a sound device answers here; ctest's Music.WithNoSoundDevice has none";
    StartedProgram program;
    program.Start({Answer::Ok});

    const auto boxes = program.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(L"sound output"), std::wstring::npos) << Utf8(boxes[0].text);
    EXPECT_TRUE(boxes[0].icon);
    EXPECT_FALSE(Form1->MediaPlayer1->IsOpen());
    EXPECT_EQ(Form1->MediaPlayer1->Mode(), vcl::mpNotReady);

    program.ShowMainWindow();
    EXPECT_TRUE(IsWindowVisible(Form1->Handle()));
    SendMessageW(Form1->Button3->Handle(), BM_CLICK, 0, 0);
    testkit::Pump(30);
    EXPECT_TRUE(IsWindowVisible(Form2->Handle()));
    Form2->Close();
    EXPECT_EQ(program.Boxes().size(), 1u);
}

TEST(Music, APlayerThatCannotOpenItsFileSaysWhy) {
    StartedProgram program;
    program.Start();
    program.ShowMainWindow();
    vcl::TMediaPlayer* player = Form1->MediaPlayer1;

    // Plain text, so no byte pattern can pass for an MPEG frame header (0xFF 0xEx).
    std::string text;
    while (text.size() < 64 * 1024) text += "Toto neni zvukovy soubor, jen text misto hudby. ";
    const std::string theme = Payload(L"QDE_mp3");
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"zero bytes", ""},
        {"text, not MP3", text},
        {"one frame header and nothing after it", theme.substr(0, 4)},
        {"an ID3v2 tag and no audio", Id3Tag(2000)},
        {"the theme with its frame headers' sync bytes gone",
         [&] {
             std::string s = theme.substr(0, 200000);
             for (std::size_t i = 0; i + 1 < s.size(); ++i)
                 if (static_cast<unsigned char>(s[i]) == 0xFF) s[i] = 0x7F;
             return s;
         }()},
    };
    std::size_t boxes = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring damaged = program.temp / L"damaged.mp3";
        testkit::WriteFileBytes(damaged, c.bytes);
        // The program's own watcher records and closes every box: a second
        // watcher in the same process would race it for each one.
        player->FileName = damaged;
        vcl::GuardedVoid([&] {
            player->Open();
            player->Play();
        });
        const auto seen = program.Boxes();
        ASSERT_EQ(seen.size(), ++boxes);
        EXPECT_TRUE(seen.back().icon);
        // Words a player can read, not a bare number.
        EXPECT_NE(seen.back().text.find(L"MP3"), std::wstring::npos) << Utf8(seen.back().text);
        EXPECT_EQ(seen.back().text.back(), L'.');
        EXPECT_FALSE(player->IsOpen());
        EXPECT_EQ(player->Mode(), vcl::mpNotReady) << "nothing plays";
        EXPECT_TRUE(NobodyHolds(damaged)) << "the file is not left open";
    }

    // Pressing the button now: the platform's error, and nothing else.
    introkit::Click(player->Handle());
    {
        const auto seen = program.Boxes();
        ASSERT_EQ(seen.size(), boxes + 1);
        EXPECT_EQ(seen.back().text, L"No MCI device open.");
        EXPECT_EQ(seen.back().caption, L"qde_tests");
        EXPECT_TRUE(seen.back().icon);
    }
    EXPECT_TRUE(IsWindowEnabled(Form1->Handle()));
    EXPECT_FALSE(player->IsOpen());
}

TEST(Music, ACutOffFilePlaysWhatItHasAndEndsSilently) {
    StartedProgram program;
    program.Start();
    program.ShowMainWindow();
    vcl::TMediaPlayer* player = Form1->MediaPlayer1;
    const std::wstring cut = program.temp / L"cut.mp3";
    testkit::WriteFileBytes(cut, ShortTrack(5000));  // a dozen frames, the last one cut in half
    player->FileName = cut;
    vcl::GuardedVoid([&] {
        player->Open();
        player->Play();
    });
    EXPECT_TRUE(WaitForMode(vcl::mpStopped, 15000));
    EXPECT_TRUE(program.Boxes().empty());
}

TEST(Music, TheWindowsEndStopsTheMusicAndLetsGoOfItsFile) {
    for (const bool paused : {false, true}) {
        SCOPED_TRACE(paused ? "paused" : "playing");
        StartedProgram program;
        program.Start();
        program.ShowMainWindow();
        const std::wstring track = program.temp / L"QDE_MainTheme.mp3";
        ASSERT_TRUE(Form1->MediaPlayer1->IsOpen());
        EXPECT_FALSE(NobodyHolds(track)) << "held while playing";
        testkit::Pump(300);
        if (paused) introkit::Click(Form1->MediaPlayer1->Handle());
        const DWORD start = GetTickCount();
        program.Stop();
        EXPECT_LT(GetTickCount() - start, 10000u) << "the end does not wait for the track";
        EXPECT_TRUE(NobodyHolds(track)) << "the file, and with it the player, is closed";
    }
}
