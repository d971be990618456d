// The demo's player, a tool and not a test: prepares a sample game in the
// prefix and walks the typical installation through the real installer,
// printing every message it shows and saving a picture at each step. It fails
// the demo when the installer does not start, the result is not the success
// message, or a step's picture could not be saved.
//   qde_player.exe prepare                 sample game + Steam entry, then exit
//   qde_player.exe road [SHOTS]            the whole road, headless, with the
//                                          installer that lies beside this program
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <string>

#include "Remote.h"
#include "TestKit.h"

namespace {

const wchar_t kGame[] = L"C:\\Program Files (x86)\\Steam\\steamapps\\common\\Quill Dawn - Embers";
std::wstring g_shots;
bool g_shotMissing = false;  // a picture that could not be saved fails the road

void Say(const std::wstring& text) {
    const std::string utf8 = [&] {
        const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string s(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, s.data(), n, nullptr, nullptr);
        return s;
    }();
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "\n", 1, &written, nullptr);
}

void Shot(const wchar_t* name) {
    if (g_shots.empty()) return;
    Sleep(400);
    const std::wstring path = g_shots + name + L".bmp";
    if (!remote::SaveScreen(path)) {
        Say(L"could not save the picture " + path);
        g_shotMissing = true;
    }
}

testkit::SeenBox Answer(remote::App& app, const wchar_t* shot, DWORD timeout = 120000) {
    HWND box = app.WaitBox(timeout);
    if (box) Shot(shot);
    testkit::SeenBox seen = app.Answer(testkit::Answer::Ok, 5000);
    std::wstring text = seen.text;
    for (size_t at; (at = text.find(L"\r\n")) != std::wstring::npos;) text.replace(at, 2, L"\n    ");
    Say(L"  [" + seen.caption + L"]\n    " + text);
    return seen;
}

bool WaitUntil(bool (*condition)(HWND), HWND window, DWORD timeoutMs = 10000) {
    const DWORD start = GetTickCount();
    while (!condition(window)) {
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(20);
    }
    return true;
}

int Road(const std::wstring& installer) {
    remote::App app(installer, L"C:\\users\\Public");
    HWND main = app.WaitWindow(L"TForm1");
    if (!main) {
        Say(L"the installer did not start");
        return 1;
    }
    Say(L"Main window: " + remote::Text(main));
    Shot(L"1-main-window");
    Say(L"> Rozpoznání verze hry");
    remote::PressButton(remote::Child(main, L"Button", L"Rozpoznání verze hry"));
    Answer(app, L"2-recognition");
    HWND install = remote::Child(main, L"Button", L"Instalace češtiny");
    WaitUntil(remote::Enabled, install);
    Say(L"> Instalace češtiny");
    remote::PressButton(install);
    HWND form3 = app.WaitWindow(L"TForm3");
    Say(L"Installation window, path: " + remote::Text(remote::Child(form3, L"Edit")));
    Shot(L"3-install-window");
    Say(L"> Instalovat");
    remote::PressButton(remote::Child(form3, L"Button", L"Instalovat"));
    Answer(app, L"4-notice");
    Say(L"  (the fixed 30-second wait)");
    const testkit::SeenBox result = Answer(app, L"5-result");
    HWND status = remote::Child(main, STATUSCLASSNAMEW);
    Sleep(300);
    Say(L"Status panel 4: " + remote::StatusPanel(status, 4));
    Say(L"> Zpět");
    remote::PressButton(remote::Child(form3, L"Button", L"Zpět"));
    WaitUntil(remote::Enabled, main);
    Shot(L"6-main-window-after");
    Say(L"> Info o češtině...");
    remote::PressButton(remote::Child(main, L"Button", L"Info o češtině..."));
    HWND form2 = app.WaitWindow(L"TForm2");
    Shot(L"7-info-window");
    remote::PressButton(remote::Child(form2, L"Button", L"Zavřít"));
    WaitUntil(remote::Enabled, main);
    Say(L"Data folder afterwards:");
    for (const std::wstring& name : testkit::ListFolder(std::wstring(kGame) + L"\\QD_Embers_Data"))
        Say(L"    " + name + L"  " +
            std::to_wstring(testkit::FileSizeOf(std::wstring(kGame) + L"\\QD_Embers_Data\\" + name)) + L" B");
    PostMessageW(main, WM_CLOSE, 0, 0);
    app.WaitExit(15000);
    return result.caption == L"Čeština byla instalována." && !g_shotMissing ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"prepare" || mode == L"road") {
        // The sample game stays in the prefix: the demo's prefix is thrown away.
        auto* game = new remote::SampleGame(kGame);
        (void)game;
        Say(L"Sample game: " + std::wstring(kGame) + L" (Steam uninstall entry set)");
        if (mode == L"prepare") return 0;
        if (argc > 2) {
            g_shots = argv[2];
            if (g_shots.back() != L'\\') g_shots += L'\\';
        }
        return Road(remote::Beside(L"QDE_cz_v12.exe"));
    }
    std::fprintf(stderr, "usage: qde_player prepare | road [SHOT_FOLDER]\n");
    return 2;
}
