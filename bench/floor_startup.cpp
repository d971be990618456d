// The floor of the installer's start-up: only the part of its work nobody can
// skip, done the shortest way Win32 allows, and nothing else. It creates a
// window, writes the eight payloads straight from the mapped resources into the
// temporary folder, loads the read-me into a RichEdit control (straight from
// its resource), creates a status bar, opens and plays the theme music through
// MCI, and only then shows the window, as the installer does. It quits when the
// window is closed.
//
// It embeds the installer's own payloads.rc and manifest, so the bytes, the
// common-controls version and the DPI awareness are the installer's.
#include <windows.h>
#include <commctrl.h>
#include <mmsystem.h>
#include <richedit.h>

#include "BenchPayloads.h"

namespace {

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

struct Block {
    const void* data = nullptr;
    DWORD size = 0;
};

Block FindPayload(const wchar_t* name) {
    HRSRC info = FindResourceW(nullptr, name, L"EXEFILE");
    HGLOBAL loaded = info ? LoadResource(nullptr, info) : nullptr;
    return {loaded ? LockResource(loaded) : nullptr, info ? SizeofResource(nullptr, info) : 0};
}

bool WriteWhole(const wchar_t* path, const Block& block) {
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, block.data, block.size, &written, nullptr) && written == block.size;
    return CloseHandle(file) && ok;
}

struct Reading {
    const BYTE* next;
    DWORD left;
};

DWORD CALLBACK StreamFromMemory(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* got) {
    auto* reading = reinterpret_cast<Reading*>(cookie);
    const DWORD count = reading->left < static_cast<DWORD>(wanted) ? reading->left : static_cast<DWORD>(wanted);
    CopyMemory(buffer, reading->next, count);
    reading->next += count;
    reading->left -= count;
    *got = static_cast<LONG>(count);
    return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES};
    InitCommonControlsEx(&controls);

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = WindowProc;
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
    const Block rtf = FindPayload(qde::kReadmePayload);
    Reading reading{static_cast<const BYTE*>(rtf.data), rtf.size};
    EDITSTREAM stream{};
    stream.dwCookie = reinterpret_cast<DWORD_PTR>(&reading);
    stream.pfnCallback = StreamFromMemory;
    SendMessageW(readMe, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
    if (stream.dwError != 0) return 1;

    CreateWindowExW(0, STATUSCLASSNAMEW, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, window, nullptr, instance, nullptr);

    wchar_t music[MAX_PATH * 2] = {};
    lstrcpyW(music, temp);
    lstrcatW(music, qde::kMusicFile);
    MCI_OPEN_PARMSW open{};
    open.dwCallback = reinterpret_cast<DWORD_PTR>(window);
    open.lpstrElementName = music;
    if (mciSendCommandW(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_WAIT, reinterpret_cast<DWORD_PTR>(&open)) != 0) return 1;
    MCI_PLAY_PARMS play{};
    play.dwCallback = reinterpret_cast<DWORD_PTR>(window);
    mciSendCommandW(open.wDeviceID, MCI_PLAY, MCI_NOTIFY | MCI_FROM, reinterpret_cast<DWORD_PTR>(&play));

    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    MCI_GENERIC_PARMS close{};
    mciSendCommandW(open.wDeviceID, MCI_CLOSE, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&close));
    return 0;
}
