// Where the installer's start-up time goes: the program entry's steps timed one
// by one in a fresh process (the first use of each system DLL is part of a step,
// as in the real start), then the pieces the windows are built from timed alone.
// A diagnostic for performance work, run a few times in fresh processes:
//
//   startup_phases.exe [music-first]   (through the Wine bench)
// With music-first, the theme is opened and played through MCI before the
// windows are made, which shows how much of the first window is the music.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "Application.h"
#include "Forms.h"
#include "Jpeg.h"
#include "MPlayer.h"
#include "Payloads.h"
#include "GameData.h"
#include "QDE_cz_info.h"
#include "QDE_cz_instalace.h"
#include "QDE_cz_uvodni.h"
#include "SystemDlls.h"
#include "BenchKit.h"

namespace {

using bench::Now;

class Stopwatch {
public:
    void Lap(const char* what) {
        const double now = Now();
        std::printf("  %-52s %8.2f ms\n", what, (now - last_) * 1000);
        last_ = now;
    }

private:
    double last_ = Now();
};

void DecodeResource(const wchar_t* name) {
    HRSRC info = FindResourceW(nullptr, name, MAKEINTRESOURCEW(10));  // RCDATA
    vcl::DecodeJpeg(LockResource(LoadResource(nullptr, info)), SizeofResource(nullptr, info));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const bool musicFirst = argc > 1 && std::wstring(argv[1]) == L"music-first";
    std::printf("the program entry, step by step\n");
    vcl::HardenDllSearch();
    Stopwatch watch;
    vcl::TApplication application;
    vcl::Application->Initialize();
    vcl::Application->MainFormOnTaskBar = true;
    watch.Lap("Initialize (common controls, title, icon)");
    std::unique_ptr<vcl::TForm> host;  // goes before the application
    if (musicFirst) {
        host = std::make_unique<vcl::TForm>(
            vcl::TFormDesign{L"PhasesHost", L"", 100, 100, vcl::TBorderStyle::Single, false, COLOR_BTNFACE});
        watch.Lap("a plain form");
        auto* player = host->Make<vcl::TMediaPlayer>(host.get(), RECT{0, 0, 30, 30});
        player->FileName = qde::GetTempDirectory() + L"phases.mp3";
        qde::ExtractRes(L"EXEFILE", qde::kMusicPayload, player->FileName);
        watch.Lap("media player, music written");
        player->Open();
        watch.Lap("MCI open");
        player->Play();
        watch.Lap("MCI play");
    }
    // As CreateForm does, with the window's construction and its creation
    // handler timed apart. A control's window (and a picture's decoding) is
    // made when the form is first shown or when the handler needs it.
    auto form1 = std::make_unique<TForm1>();
    Form1 = form1.get();
    watch.Lap("Form1: window, control objects");
    form1->DoCreate();
    watch.Lap("Form1: creation handler (music; the player made)");
    auto form2 = std::make_unique<TForm2>();
    Form2 = form2.get();
    watch.Lap("Form2: window, control objects (riched20)");
    form2->DoCreate();
    watch.Lap("Form2: creation handler (read-me; 2 RichEdits made)");
    auto form3 = std::make_unique<TForm3>();
    Form3 = form3.get();
    watch.Lap("Form3: window, control objects");
    form3->DoCreate();
    watch.Lap("Form3: creation handler (patchers)");
    form1->Show();
    watch.Lap("main window shown (its controls, picture made)");
    vcl::Application->ProcessMessages();
    watch.Lap("first messages handled (painting)");
    // What drawing at another scale costs: the main window to 144 DPI and back
    // (WM_DPICHANGED; window, controls, fonts, status panels from the design,
    // the picture filtered to its new size when painted).
    for (const int dpi : {144, 96}) {
        RECT place{};
        GetWindowRect(form1->Handle(), &place);
        SendMessageW(form1->Handle(), 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(dpi, dpi),
                     reinterpret_cast<LPARAM>(&place));
        UpdateWindow(form1->Handle());
        RedrawWindow(form1->Handle(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        vcl::Application->ProcessMessages();
        watch.Lap(dpi == 144 ? "main window rescaled to 144 DPI and painted" : "and back to 96 DPI, painted");
    }

    std::printf("the pieces alone, again (DLLs loaded, caches warm)\n");
    DecodeResource(L"INTRO_JPG");
    watch.Lap("decode intro.jpg");
    DecodeResource(L"INSTALL_JPG");
    watch.Lap("decode install.jpg");
    DecodeResource(L"LOGO_JPG");
    watch.Lap("decode logo.jpg");
    const std::wstring temp = qde::GetTempDirectory();
    qde::ExtractRes(L"EXEFILE", qde::kMusicPayload, temp + L"phases.mp3");
    watch.Lap("write the music (1.2 MB)");
    for (const qde::Patcher& patcher : qde::kPatchers)
        qde::ExtractRes(L"EXEFILE", patcher.archivePayload, temp + L"phases.tmp");
    for (const qde::Patcher& patcher : qde::kPatchers)
        qde::ExtractRes(L"EXEFILE", patcher.batchPayload, temp + L"phases.tmp");
    qde::ExtractRes(L"EXEFILE", qde::kReadmePayload, temp + L"phases.tmp");
    watch.Lap("write the other seven payloads");
    DeleteFileW((temp + L"phases.mp3").c_str());
    DeleteFileW((temp + L"phases.tmp").c_str());
    form3.reset();
    form2.reset();
    form1.reset();
    host.reset();
    watch.Lap("free the forms");
    return 0;
}
