// The floor of the installer's start-up: only the part of its work nobody can
// skip, done the shortest way Win32 allows, and nothing else. It creates a
// window, writes the eight payloads straight from the mapped resources into the
// temporary folder, loads the read-me into a RichEdit control (straight from
// its resource), creates a status bar, starts the theme music the way the
// installer plays it (the system's MP3 codec and the wave output: the first two
// seconds decoded and handed to the output, as much as the installer queues),
// and only then shows the window, as the installer does. It quits when the
// window is closed.
//
// It embeds the installer's own payloads.rc and manifest, so the bytes, the
// common-controls version and the DPI awareness are the installer's.
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include "BenchPayloads.h"
#include "FloorKit.h"

using namespace bench;

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = bench::kFloorClass;
    RegisterClassExW(&windowClass);
    HWND window =
        CreateWindowExW(0, bench::kFloorClass, L"floor", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                        CW_USEDEFAULT, CW_USEDEFAULT, 800, 450, nullptr, nullptr, instance, nullptr);
    if (!window) return 1;

    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) return 1;
    for (const bench::Payload& payload : bench::kPayloads) {
        wchar_t path[MAX_PATH * 2] = {};
        lstrcpyW(path, temp);
        lstrcatW(path, payload.file);
        const Block block = FindPayload(payload.resource);
        if (!block.data || !WriteWhole(path, block)) return 1;
    }

    if (!LoadLibraryExW(L"riched20.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return 1;
    HWND readMe = CreateWindowExW(0, RICHEDIT_CLASSW, L"", WS_CHILD | WS_VSCROLL | ES_MULTILINE | ES_READONLY, 30, 155,
                                  540, 286, window, nullptr, instance, nullptr);
    if (!StreamReadme(readMe)) return 1;

    CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, window, nullptr, instance, nullptr);

    Theme theme;
    if (!StartTheme(FindPayload(qde::kMusicPayload), theme)) return 1;

    return ShowAndRun(window, theme);
}
