// Driving the real installer from another process (the end-to-end tests, the
// demo's player, the gallery); the ways it finds windows and boxes are in Remote.h.
#include "Remote.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdio>

namespace remote {

// GetEnvironmentVariableW returns 0 when the variable is unset, or the size it needs (at least
// 4096) when the value does not fit, so both cases give an empty string.
std::wstring EnvironmentValue(const wchar_t* name) {
    wchar_t value[4096];
    const DWORD length = GetEnvironmentVariableW(name, value, 4096);
    return length && length < 4096 ? std::wstring(value, length) : std::wstring();
}

std::wstring HomeWindows() {
    std::wstring home = EnvironmentValue(L"WINEHOMEDIR");
    if (home.compare(0, 4, L"\\??\\") == 0) home.erase(0, 4);
    return home;
}

bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (!condition()) {
        // Unsigned DWORD subtraction keeps the elapsed time right even when GetTickCount wraps
        // past zero.
        if (GetTickCount() - start > timeoutMs) return false;
        Sleep(20);
    }
    return true;
}

using testkit::ClassOf;

std::wstring Beside(const wchar_t* name) {
    wchar_t self[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    // Keeps this program's folder with its trailing backslash and appends the name; with no
    // backslash in the path, find_last_of gives npos, npos + 1 is 0, and only the name is
    // returned.
    return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

namespace {
struct Search {
    DWORD pid;
    const wchar_t* windowClass;
    std::vector<HWND> found;
};

BOOL CALLBACK Collect(HWND window, LPARAM param) {
    auto* s = reinterpret_cast<Search*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    // Returning TRUE keeps the enumeration going, so every visible top-level window of the process
    // with that exact class is collected.
    if (pid == s->pid && IsWindowVisible(window) && ClassOf(window) == s->windowClass) s->found.push_back(window);
    return TRUE;
}
}  // namespace

App::App(const std::wstring& exe, const std::wstring& workDir, const std::vector<std::wstring>& environment) {
    // The child's environment: ours, plus the given entries.
    std::vector<std::pair<std::wstring, std::wstring>> saved;
    for (const std::wstring& entry : environment) {
        const auto eq = entry.find(L'=');
        const std::wstring name = entry.substr(0, eq);
        wchar_t old[32768] = L"";
        const DWORD n = GetEnvironmentVariableW(name.c_str(), old, 32768);
        // A single NUL marks a variable that was unset, so the restore below can delete it rather
        // than set it empty.
        saved.emplace_back(name, n ? std::wstring(old) : std::wstring(1, L'\0'));
        SetEnvironmentVariableW(name.c_str(), entry.substr(eq + 1).c_str());
    }
    // Quoting makes a path with spaces one argument; CreateProcessW may write into the command
    // line, so it gets the string's own buffer.
    std::wstring command = L"\"" + exe + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, workDir.c_str(), &si, &pi)) {
        process_ = pi.hProcess;
        pid_ = pi.dwProcessId;
        CloseHandle(pi.hThread);
        // Waits up to 30 s for the child to reach an idle message loop before the caller starts
        // looking for its windows.
        WaitForInputIdle(process_, 30000);
    } else {
        std::fprintf(stderr, "cannot start %ls: error %lu\n", exe.c_str(), GetLastError());
    }
    // Restored only after CreateProcessW, since the child is given a copy of this process's
    // environment as it is at that call.
    for (const auto& [name, value] : saved)
        SetEnvironmentVariableW(name.c_str(), value == std::wstring(1, L'\0') ? nullptr : value.c_str());
}

App::~App() {
    if (!process_) return;
    // A program that has already ended is not terminated again; its handle is still closed.
    if (Running()) {
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, 10000);
    }
    CloseHandle(process_);
}

bool App::Running() const {
    // A zero wait answers at once: WAIT_TIMEOUT means the process has not yet ended.
    return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

bool App::WaitExit(DWORD timeoutMs) {
    return process_ && WaitForSingleObject(process_, timeoutMs) == WAIT_OBJECT_0;
}

::testing::AssertionResult EndsAfterClosing(App& app, DWORD timeoutMs) {
    if (app.WaitExit(timeoutMs)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the program did not end within " << timeoutMs << " ms of being closed";
}

HWND App::Window(const wchar_t* windowClass) const {
    Search s{pid_, windowClass, {}};
    EnumWindows(&Collect, reinterpret_cast<LPARAM>(&s));
    // The first matching window in enumeration order, or nullptr when there is none.
    return s.found.empty() ? nullptr : s.found.front();
}

HWND App::WaitWindow(const wchar_t* windowClass, DWORD timeoutMs) const {
    const DWORD start = GetTickCount();
    do {
        if (HWND w = Window(windowClass)) return w;
        Sleep(20);
    } while (GetTickCount() - start < timeoutMs && Running());
    return nullptr;
}

HWND App::WaitBox(DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    do {
        // "#32770" is the system dialog class that message boxes use.
        Search s{pid_, L"#32770", {}};
        EnumWindows(&Collect, reinterpret_cast<LPARAM>(&s));
        for (HWND box : s.found)
            if (std::find(answered_.begin(), answered_.end(), box) == answered_.end()) {
                // As a person would, look before pressing: once caption and
                // buttons are in place.
                for (int tries = 0; tries < 100; ++tries) {
                    const testkit::SeenBox seen = testkit::ReadBox(box);
                    if (!seen.caption.empty() && !seen.buttons.empty()) break;
                    Sleep(20);
                }
                Sleep(50);
                return box;
            }
        Sleep(20);
    } while (GetTickCount() - start < timeoutMs && Running());
    return nullptr;
}

testkit::SeenBox App::Answer(const testkit::Answer& answer, DWORD timeoutMs) {
    HWND box = WaitBox(timeoutMs);
    if (!box) return {};
    testkit::SeenBox seen = testkit::ReadBox(box);
    seen.answered = true;
    // Recorded before pressing, so a box that is still closing is not returned by WaitBox as the
    // next one.
    answered_.push_back(box);
    testkit::Press(box, answer);
    const DWORD start = GetTickCount();
    while (IsWindow(box) && IsWindowVisible(box) && GetTickCount() - start < 10000) Sleep(20);
    // Only destroyed handles are dropped, so the list stays short, while a box still up after 10 s
    // stays marked and is not answered twice.
    answered_.erase(std::remove_if(answered_.begin(), answered_.end(), [](HWND w) { return !IsWindow(w); }),
                    answered_.end());
    return seen;
}

namespace {
struct ChildSearch {
    const wchar_t* cls;
    const std::wstring* text;
    int index;
    HWND found;
};

BOOL CALLBACK MatchChild(HWND child, LPARAM param) {
    auto* f = reinterpret_cast<ChildSearch*>(param);
    // The class is compared case-insensitively, and an empty text matches any child.
    if (_wcsicmp(ClassOf(child).c_str(), f->cls) != 0) return TRUE;
    if (!f->text->empty() && Text(child) != *f->text) return TRUE;
    // Counts down the matching children, so index 0 is the first match and index 2 the third;
    // returning FALSE stops the enumeration there.
    if (f->index-- > 0) return TRUE;
    f->found = child;
    return FALSE;
}
}  // namespace

HWND Child(HWND parent, const wchar_t* windowClass, const std::wstring& text, int index) {
    ChildSearch search{windowClass, &text, index, nullptr};
    EnumChildWindows(parent, &MatchChild, reinterpret_cast<LPARAM>(&search));
    // nullptr when fewer than index + 1 children match; EnumChildWindows walks descendants too,
    // not only direct children.
    return search.found;
}

void PressButton(HWND button) {
    // Posted, not sent, so a click that opens a modal box does not block this process.
    PostMessageW(button, BM_CLICK, 0, 0);
}

Opening OpenInstallation(App& app, HWND main, bool pressInstall) {
    Opening opening;
    PressButton(Child(main, L"Button", L"Rozpoznání verze hry"));
    opening.recognition = app.Answer(testkit::Answer::Ok);
    HWND install = Child(main, L"Button", L"Instalace češtiny");
    // If the button was not found, Enabled(nullptr) stays false, and after WaitUntil's 10 s the
    // opening is returned with no installation window.
    if (!WaitUntil([&] { return Enabled(install); })) return opening;
    PressButton(install);
    opening.form3 = app.WaitWindow(L"TForm3");
    if (opening.form3 && pressInstall) PressButton(Child(opening.form3, L"Button", L"Instalovat"));
    return opening;
}

void TypeText(HWND edit, const std::wstring& text) {
    // Selecting everything first means the backspace below clears the old text before the new
    // characters arrive.
    SendMessageW(edit, EM_SETSEL, 0, -1);
    PostMessageW(edit, WM_CHAR, VK_BACK, 1);
    for (wchar_t c : text) PostMessageW(edit, WM_CHAR, c, 1);
    // Let the keys arrive before the caller looks.
    DWORD_PTR result = 0;
    // Returns once the edit's thread has handled a sent message, or after 5 s if it is busy or
    // hung.
    SendMessageTimeoutW(edit, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
}

void PressEnter(HWND control) {
    // Key down and up only: the program's own TranslateMessage makes the WM_CHAR.
    PostMessageW(control, WM_KEYDOWN, VK_RETURN, 0x001C0001);
    PostMessageW(control, WM_KEYUP, VK_RETURN, 0xC01C0001);
}

std::wstring Text(HWND window) {
    // GetWindowText does not ask another process's window; WM_GETTEXT does
    // (the system carries the text across).
    const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    // One extra character for the terminating NUL that WM_GETTEXT writes.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT copied = SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    // The string is cut to the count actually copied; a zero or negative result gives an empty
    // string.
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return text;
}

std::wstring StatusPanel(HWND statusBar, int index) {
    // SB_GETTEXTW carries a pointer: the buffer must live in the other process.
    DWORD pid = 0;
    GetWindowThreadProcessId(statusBar, &pid);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!process) return L"(cannot open process)";
    const size_t bytes = 1024 * sizeof(wchar_t);
    void* remoteBuffer = VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT, PAGE_READWRITE);
    std::wstring text;
    if (remoteBuffer) {
        const LRESULT info =
            SendMessageW(statusBar, SB_GETTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(remoteBuffer));
        std::vector<wchar_t> local(1024, L'\0');
        SIZE_T read = 0;
        ReadProcessMemory(process, remoteBuffer, local.data(), bytes, &read);
        // LOWORD of SB_GETTEXTW's result is the text length; it is capped at 1023 characters so it
        // stays within the 1024-character buffer.
        text.assign(local.data(), std::min<size_t>(LOWORD(info), 1023));
        VirtualFreeEx(process, remoteBuffer, 0, MEM_RELEASE);
    }
    CloseHandle(process);
    return text;
}

int ProgressPosition(HWND bar) {
    return static_cast<int>(SendMessageW(bar, PBM_GETPOS, 0, 0));
}
int ProgressMax(HWND bar) {
    // With wParam FALSE, PBM_GETRANGE returns the high limit of the range.
    return static_cast<int>(SendMessageW(bar, PBM_GETRANGE, FALSE, 0));
}
bool Enabled(HWND window) {
    return IsWindowEnabled(window) != FALSE;
}
bool Visible(HWND window) {
    return IsWindowVisible(window) != FALSE;
}

bool SaveScreen(const std::wstring& bmpPath) {
    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = height;  // bottom-up, as BMP files are
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY | CAPTUREBLT);
    // Completes the pending BitBlt before the DIB bits are read directly.
    GdiFlush();
    // Each row is padded to a multiple of 4 bytes: a width of 1366 gives 4098 bytes, rounded up to
    // 4100.
    const DWORD stride = ((width * 3 + 3) / 4) * 4;
    const DWORD imageSize = stride * height;
    BITMAPFILEHEADER file{};
    // The type field that BMP readers check first.
    file.bfType = 0x4D42;
    // The pixels start just after the two headers, 14 + 40 = 54 bytes in.
    file.bfOffBits = sizeof file + sizeof bmi.bmiHeader;
    file.bfSize = file.bfOffBits + imageSize;
    bmi.bmiHeader.biSizeImage = imageSize;
    bool ok = false;
    HANDLE out = CreateFileW(bmpPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (out != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        ok = WriteFile(out, &file, sizeof file, &written, nullptr) &&
             WriteFile(out, &bmi.bmiHeader, sizeof bmi.bmiHeader, &written, nullptr) &&
             WriteFile(out, bits, imageSize, &written, nullptr);
        CloseHandle(out);
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return ok;
}

namespace {
// The uninstall key the installer is given, under HKEY_LOCAL_MACHINE.
constexpr wchar_t kUninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Steam App 792164";
}

SampleGame::SampleGame(const std::wstring& path, std::int64_t assetSize, bool registerIt)
    : folder(path), registered(registerIt) {
    testkit::GameFolder game(folder, 20789248, assetSize);
    // Marks in the game's own asset file, to tell its bytes from a patched file's.
    if (assetSize > 0) {
        // OPEN_EXISTING without truncation overwrites only the file's first bytes, so its size
        // stays as made.
        HANDLE h =
            CreateFileW((Data() + L"resources.assets").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        // sizeof includes the terminating NUL, so 16 bytes are written.
        const char mark[] = "GAME-OWN-ASSETS";
        DWORD written = 0;
        WriteFile(h, mark, sizeof mark, &written, nullptr);
        CloseHandle(h);
    }
    if (registered) {
        HKEY key = nullptr;
        // KEY_WOW64_64KEY writes to the 64-bit registry view even from a 32-bit test.
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUninstall, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key,
                        nullptr);
        // A REG_SZ size counts the terminating NUL, hence size + 1 characters.
        RegSetValueExW(key, L"InstallLocation", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
}

SampleGame::~SampleGame() {
    // The key is deleted only when this object created it; the folder is removed either way.
    if (registered) RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kUninstall, KEY_WOW64_64KEY, 0);
    testkit::RemoveTree(folder);
}

}  // namespace remote
