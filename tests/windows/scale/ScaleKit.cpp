// The scale tests' kit: see ScaleKit.h.
#include "ScaleKit.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace scalekit {

namespace {
constexpr wchar_t kDesktopKey[] = L"Control Panel\\Desktop";
constexpr wchar_t kAskedVariable[] = L"QDE_SCALE_DPI";

// HKCU\Control Panel\Desktop\LogPixels for as long as it lives; what was
// there before (or nothing) afterwards.
class LogPixels {
public:
    // RegCreateKeyExW opens Desktop, or creates it if it is missing. The old value is recorded
    // only when it can be read into a DWORD, and the new one is written unconditionally.
    explicit LogPixels(DWORD dpi) {
        RegCreateKeyExW(HKEY_CURRENT_USER, kDesktopKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_, nullptr);
        DWORD size = sizeof old_;
        had_ = RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&old_), &size) ==
               ERROR_SUCCESS;
        RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
    }
    ~LogPixels() {
        // Without a readable earlier value, the value is deleted rather than left at the test DPI.
        if (had_)
            RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old_), sizeof old_);
        else
            RegDeleteValueW(key_, L"LogPixels");
        RegCloseKey(key_);
    }
    LogPixels(const LogPixels&) = delete;
    LogPixels& operator=(const LogPixels&) = delete;

private:
    HKEY key_ = nullptr;
    DWORD old_ = 0;
    bool had_ = false;
};
// Wine 10 gives each display source the DPI its desktop process had when it
// enumerated the displays, kept in the source's `Dpi` value, and a
// per-monitor-aware program takes its monitors' DPI from there, not from
// LogPixels. Sets that value of every source for as long as it lives, and
// gives the old ones back afterwards; where there are no such sources (Wine 8,
// Windows) it does nothing.
class SourcesDpi {
public:
    explicit SourcesDpi(DWORD dpi) {
        HKEY video = nullptr;
        // Without the Video key, changed_ stays empty and the destructor does nothing.
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kVideoKey, 0, KEY_READ, &video) != ERROR_SUCCESS) return;
        wchar_t gpu[256];
        for (DWORD i = 0;; ++i) {
            // RegEnumKeyExW overwrites length with the returned name's length, so it is reset to
            // the buffer size before each call.
            DWORD length = 256;
            if (RegEnumKeyExW(video, i, gpu, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
            HKEY sources = nullptr;
            if (RegOpenKeyExW(video, (std::wstring(gpu) + L"\\Sources").c_str(), 0, KEY_READ, &sources) !=
                ERROR_SUCCESS)
                continue;
            wchar_t name[256];
            for (DWORD j = 0;; ++j) {
                DWORD nameLength = 256;
                if (RegEnumKeyExW(sources, j, name, &nameLength, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                    break;
                HKEY source = nullptr;
                if (RegOpenKeyExW(sources, name, 0, KEY_READ | KEY_WRITE, &source) != ERROR_SUCCESS) continue;
                DWORD old = 0, size = sizeof old, type = 0;
                // A source is changed only when it already holds a REG_DWORD Dpi and the write
                // succeeds. Its key stays open in changed_ so the destructor can restore that
                // value through it.
                if (RegQueryValueExW(source, L"Dpi", nullptr, &type, reinterpret_cast<BYTE*>(&old), &size) ==
                        ERROR_SUCCESS &&
                    type == REG_DWORD &&
                    RegSetValueExW(source, L"Dpi", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi) ==
                        ERROR_SUCCESS) {
                    changed_.push_back({source, old});
                } else {
                    RegCloseKey(source);
                }
            }
            // Closing the parent key leaves the per-source handles kept in changed_ usable.
            RegCloseKey(sources);
        }
        RegCloseKey(video);
    }
    ~SourcesDpi() {
        for (const Changed& c : changed_) {
            RegSetValueExW(c.key, L"Dpi", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&c.old), sizeof c.old);
            RegCloseKey(c.key);
        }
    }
    SourcesDpi(const SourcesDpi&) = delete;
    SourcesDpi& operator=(const SourcesDpi&) = delete;

private:
    static constexpr wchar_t kVideoKey[] =
        L"System\\CurrentControlSet\\Hardware Profiles\\Current\\System\\CurrentControlSet\\Control\\Video";
    struct Changed {
        HKEY key;
        DWORD old;
    };
    std::vector<Changed> changed_;
};
}  // namespace

// The LogPixels setting is made before SourcesDpi, so both are in place while the child starts and
// runs; they are undone in reverse order when this function returns, on every path, including a
// failed start or a timed-out child.
int RunAtSystemDpi(int dpi, const std::wstring& filter) {
    const LogPixels setting(static_cast<DWORD>(dpi));
    const SourcesDpi sources(static_cast<DWORD>(dpi));
    wchar_t self[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The child is this same executable, limited by the filter, for example L"OnASmallScreen.*".
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=" + filter;
    // With a null environment argument, CreateProcessW copies this process's environment, so the
    // child sees the variable. Clearing it right after the call makes AskedDpi in this parent
    // return 0 again.
    SetEnvironmentVariableW(kAskedVariable, std::to_wstring(dpi).c_str());
    // Flushing first makes this process's buffered output appear before the child's, because both
    // write to the same inherited handles.
    std::fflush(stdout);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    // bInheritHandles is TRUE so the child can write to the standard handles placed in si.
    const BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    SetEnvironmentVariableW(kAskedVariable, nullptr);
    if (!started) return -1;
    CloseHandle(pi.hThread);
    // Only a hung child meets this; ctest's own limit is the one that counts.
    DWORD code = 1;
    if (WaitForSingleObject(pi.hProcess, 10 * 60 * 1000) == WAIT_OBJECT_0)
        GetExitCodeProcess(pi.hProcess, &code);
    else
        TerminateProcess(pi.hProcess, 1);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

int AskedDpi() {
    wchar_t value[16] = L"";
    // A missing variable yields 0, and so does text that wcstol cannot read as a number.
    if (!GetEnvironmentVariableW(kAskedVariable, value, 16)) return 0;
    return static_cast<int>(std::wcstol(value, nullptr, 10));
}

int SystemDpiOf(HWND window) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    // GetDpiForWindow is looked up at run time so the program still loads where user32 lacks it.
    // In that case the screen DC's LOGPIXELSY is used instead.
    const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow) return static_cast<int>(getDpiForWindow(window));
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi;
}

}  // namespace scalekit
