// Catches theme music that does not reach the sound device as the track's own
// decoded sound (pieces missing, repeated or out of order, another rate or
// format), that goes on reaching it while paused or does not come back on
// resume, a player that loads the media graph (quartz, mciqtz32,
// winegstreamer) instead of the system's MP3 codec, and an installer that does
// not end when closed after its track. ctest runs it with GStreamer's plugins
// hidden and the default sound device writing into a file (the harness's
// QDE_HARNESS_GSTREAMER and QDE_HARNESS_SOUND); the oracle is the codec itself,
// asked to decode the whole file in one piece here, apart from the player's
// streaming.
#include <gtest/gtest.h>

#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <msacm.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

#include "Remote.h"
#include "TestKit.h"

namespace {

std::wstring SinkPath() {
    wchar_t unix[MAX_PATH] = L"";
    if (!GetEnvironmentVariableW(L"QDE_SOUND_SINK", unix, MAX_PATH)) return L"";
    std::wstring path = L"Z:";
    for (const wchar_t* c = unix; *c; ++c) path += *c == L'/' ? L'\\' : *c;
    return path;
}

// The theme as the codec decodes it in one go: MPEG-1 Layer III, 128 kbit/s,
// 44.1 kHz, stereo, into 16-bit PCM.
std::string DecodeWhole(const std::string& mp3) {
    MPEGLAYER3WAVEFORMAT in{};
    in.wfx = {WAVE_FORMAT_MPEGLAYER3, 2, 44100, 128000 / 8, 1, 0, MPEGLAYER3_WFX_EXTRA_BYTES};
    in.wID = MPEGLAYER3_ID_MPEG;
    in.fdwFlags = MPEGLAYER3_FLAG_PADDING_ISO;
    in.nBlockSize = 417;
    in.nFramesPerBlock = 1;
    in.nCodecDelay = 1393;
    WAVEFORMATEX out{WAVE_FORMAT_PCM, 2, 44100, 44100 * 4, 4, 16, 0};
    HACMSTREAM stream = nullptr;
    if (acmStreamOpen(&stream, nullptr, &in.wfx, &out, nullptr, 0, 0, 0) != 0) return "";
    std::string source = mp3;
    std::string pcm;
    // Room for all of it (ten times the usual ratio), so it comes in one call.
    std::string all(source.size() * 12, '\0');
    ACMSTREAMHEADER header{};
    header.cbStruct = sizeof header;
    header.pbSrc = reinterpret_cast<LPBYTE>(source.data());
    header.cbSrcLength = static_cast<DWORD>(source.size());
    header.pbDst = reinterpret_cast<LPBYTE>(all.data());
    header.cbDstLength = static_cast<DWORD>(all.size());
    if (acmStreamPrepareHeader(stream, &header, 0) == 0) {
        if (acmStreamConvert(stream, &header, ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END) == 0)
            pcm.assign(all.data(), header.cbDstLengthUsed);
        acmStreamUnprepareHeader(stream, &header, 0);
    }
    acmStreamClose(stream, 0);
    return pcm;
}

// The sound without its silent sample frames: what the device adds while it
// waits (before the start, while paused) is silence.
std::string Audible(const std::string& pcm) {
    std::string s;
    s.reserve(pcm.size());
    for (std::size_t i = 0; i + 4 <= pcm.size(); i += 4)
        if (pcm[i] || pcm[i + 1] || pcm[i + 2] || pcm[i + 3]) s.append(pcm, i, 4);
    return s;
}

std::set<std::wstring> ModulesOf(DWORD pid) {
    std::set<std::wstring> names;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, pid);
    if (snapshot == INVALID_HANDLE_VALUE) return names;
    MODULEENTRY32W module{};
    module.dwSize = sizeof module;
    for (BOOL more = Module32FirstW(snapshot, &module); more; more = Module32NextW(snapshot, &module)) {
        std::wstring name = module.szModule;
        CharLowerBuffW(name.data(), static_cast<DWORD>(name.size()));
        names.insert(name);
    }
    CloseHandle(snapshot);
    return names;
}

HWND PlayerOf(HWND main) {
    return FindWindowExW(main, nullptr, L"TMediaPlayer", nullptr);
}

// A click, sent: when it returns, the program has handled it (paused or
// resumed its output), however busy the machine.
void Press(HWND player) {
    SendMessageW(player, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    SendMessageW(player, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
}

// What the player may have handed the output and the device not yet taken
// when it pauses: its eight quarter-second buffers (two seconds of 16-bit
// stereo at 44.1 kHz), and as much again for what the sound system buffers
// on its way to the device.
constexpr std::size_t kQueuedBytes = 2 * 44100 * 4;
constexpr std::size_t kDeviceBufferBytes = kQueuedBytes;
// The stream Wine's wave output keeps for the device: winmm asks for 100 ms.
constexpr std::size_t kPauseStreamBytes = 44100 * 4 / 10;

}  // namespace

TEST(MusicOutput, TheThemeReachesTheSoundDevicePausesResumesAndEnds) {
    const std::wstring sink = SinkPath();
    if (sink.empty()) GTEST_SKIP() << "needs the harness's sound file (QDE_HARNESS_SOUND=file)";
    testkit::TempFolder downloads(L"downloads");
    testkit::TempFolder temp(L"temp");
    remote::App app(remote::Beside(L"QDE_cz_v12.exe"), downloads.Path(),
                    {L"TMP=" + temp.Path(), L"TEMP=" + temp.Path()});
    HWND main = app.WaitWindow(L"TForm1");
    if (!main)
        if (HWND box = app.WaitBox(1000)) FAIL() << "the start shows: " << testkit::Utf8(testkit::ReadBox(box).text);
    ASSERT_TRUE(main) << "the installer starts";
    HWND player = PlayerOf(main);
    ASSERT_TRUE(player);
    EXPECT_EQ(app.WaitBox(300), nullptr) << "no error box: the music opened";

    // The codec and the wave output, nothing of the media graph.
    const std::set<std::wstring> modules = ModulesOf(app.Pid());
    ASSERT_FALSE(modules.empty());
    for (const wchar_t* graph : {L"quartz.dll", L"mciqtz32.dll", L"winegstreamer.dll", L"devenum.dll"})
        EXPECT_EQ(modules.count(graph), 0u) << testkit::Utf8(graph) << " is loaded";
    for (const wchar_t* needed : {L"msacm32.dll", L"l3codeca.acm", L"winmm.dll"})
        EXPECT_EQ(modules.count(needed), 1u) << testkit::Utf8(needed) << " is not loaded";

    // Sound reaches the device; pressed, it stops coming; pressed again, it
    // comes again. (A paused output may go on giving the device silence.)
    // Paused, the device gets at most what the output held at the pause,
    // whenever it comes: judged by bytes, not by the clock, as under
    // emulation on a busy machine it comes in bursts seconds late. Six
    // seconds paused: a pause that lets the music go on gives more than that.
    const auto audible = [&] { return Audible(testkit::ReadFileBytes(sink)).size(); };
    ASSERT_TRUE(remote::WaitUntil([&] { return audible() > 0; })) << "no sound reached the device";
    Press(player);
    const std::size_t atPause = audible();
    std::size_t paused = atPause;
    for (const DWORD pressed = GetTickCount(); GetTickCount() - pressed < 6000;) {
        Sleep(250);
        paused = std::max(paused, audible());
    }
    std::printf("after the pause the device got %zu audible bytes more (the output held %zu at most)\n",
                paused - atPause, kQueuedBytes);
    EXPECT_LE(paused - atPause, kQueuedBytes + kDeviceBufferBytes) << "sound goes on reaching the device while paused";
    Press(player);
    EXPECT_TRUE(remote::WaitUntil([&] { return audible() > paused; }, 30000)) << "resumed";

    // The track to its end. The device is then given silence for as long as
    // the output stays open, so the end is where the audible sound stops. The
    // file the device writes lags behind what it was given by up to its own
    // buffer, which it writes out when more comes or when it is closed; on a
    // busy machine the output may go quiet before the last of the track has
    // been pushed through. So the sound stops coming within that buffer of
    // the track's length, and the whole track is judged on the file as the
    // closed device leaves it.
    const std::string decoded = DecodeWhole(testkit::ReadFileBytes(temp / L"QDE_MainTheme.mp3"));
    ASSERT_GT(decoded.size(), 70u * 44100 * 4) << "the oracle decoded about 75 s";
    const std::string audibleDecoded = Audible(decoded);
    const DWORD start = GetTickCount();
    std::string audibleHeard;
    std::size_t heardBytes = 0;
    DWORD quietSince = GetTickCount();
    while (GetTickCount() - start < 240000) {
        Sleep(1000);
        const std::string heard = testkit::ReadFileBytes(sink);
        std::string audible = Audible(heard);
        if (audible.size() != audibleHeard.size()) quietSince = GetTickCount();
        audibleHeard.swap(audible);
        heardBytes = heard.size();
        if (audibleHeard.size() + kDeviceBufferBytes >= audibleDecoded.size() && GetTickCount() - quietSince >= 5000)
            break;
    }
    std::printf(
        "sound reaching the device: %zu bytes (%zu audible) in %lu s; the track decoded: %zu bytes (%zu "
        "audible)\n",
        heardBytes, audibleHeard.size(), (GetTickCount() - start) / 1000, decoded.size(), audibleDecoded.size());
    PostMessageW(main, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_TRUE(remote::EndsAfterClosing(app));
    const std::size_t whileOpen = audibleHeard.size();
    audibleHeard = Audible(testkit::ReadFileBytes(sink));
    std::printf("audible bytes in the device's file: %zu while the output was open, %zu once it was closed\n",
                whileOpen, audibleHeard.size());

    // The whole track, in order, nothing repeated or added. One thing the
    // sound system itself may do: Wine stops its stream at a pause, and part
    // of what the stream still held for the device then (winmm asks for a
    // buffer of 100 ms) can be lost on the way to it. On a busy machine one
    // stretch of 1,400 bytes went missing a few milliseconds after the pause
    // (Wine 8): not a whole buffer of the program's (it hands over only whole
    // quarter seconds, 44,100 bytes, and the last piece), and starting inside
    // one, so lost after the program had handed it over. So one stretch of at
    // most that 100 ms may be missing, where the pause came, and nowhere
    // else; a buffer of the program's lost is more than that.
    const std::size_t common = std::min(audibleHeard.size(), audibleDecoded.size());
    const auto differ = std::mismatch(audibleHeard.begin(), audibleHeard.begin() + common, audibleDecoded.begin());
    const std::size_t parted = static_cast<std::size_t>(differ.first - audibleHeard.begin());
    ASSERT_LE(audibleHeard.size(), audibleDecoded.size()) << "more sound than the track; alike up to audible byte "
                                                          << parted << ", paused at " << atPause << ".." << paused;
    const std::size_t missing = audibleDecoded.size() - audibleHeard.size();
    std::printf("audible bytes missing: %zu, from audible byte %zu (paused at %zu..%zu)\n", missing, parted, atPause,
                paused);
    if (missing == 0) {
        EXPECT_EQ(parted, common) << "the sound differs from the decoded track from audible byte " << parted
                                  << " (paused at " << atPause << ".." << paused << ")";
        return;
    }
    EXPECT_LE(missing, kPauseStreamBytes) << "sound lost from audible byte " << parted;
    EXPECT_TRUE(parted >= atPause && parted <= paused + kQueuedBytes + kDeviceBufferBytes)
        << "sound lost at audible byte " << parted << ", not where the pause came (" << atPause << ".." << paused
        << ")";
    EXPECT_TRUE(
        std::equal(audibleHeard.begin() + parted, audibleHeard.end(), audibleDecoded.begin() + parted + missing))
        << "after the " << missing << " bytes lost at " << parted << " the sound is not the rest of the track";
}
