// The close soak, a tool and not a test (scripts/soak runs it): starts the
// installer that lies beside it again and again, lets its theme play for a
// random time (in some rounds paused first), closes it through its close box,
// and counts the rounds that ended, hung or ended with an exception code.
//   qde_soak.exe ROUNDS [MAX_MS]   MAX_MS: the longest time before closing (8000)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// What the enumeration callbacks look for (a process id and a window class) and, once found, the
// window; window stays null while nothing matches.
struct Found {
    DWORD pid;
    const wchar_t* cls;
    HWND window;
};

// Returning FALSE stops EnumWindows at the first visible top-level window of the started process
// whose class matches, so a later window of that class is never taken.
BOOL CALLBACK FindWindowOf(HWND window, LPARAM param) {
    auto* f = reinterpret_cast<Found*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    wchar_t cls[64] = L"";
    GetClassNameW(window, cls, 64);
    if (pid == f->pid && IsWindowVisible(window) && lstrcmpW(cls, f->cls) == 0) {
        f->window = window;
        return FALSE;
    }
    return TRUE;
}

// Matches on class alone, so pid is ignored here; the first matching child in enumeration order
// wins.
BOOL CALLBACK FindChild(HWND window, LPARAM param) {
    auto* f = reinterpret_cast<Found*>(param);
    wchar_t cls[64] = L"";
    GetClassNameW(window, cls, 64);
    if (lstrcmpW(cls, f->cls) == 0) {
        f->window = window;
        return FALSE;
    }
    return TRUE;
}

// Keeps the folder of this executable, backslash included, and appends name: "C:\t\qde_soak.exe"
// gives "C:\t\" + name. With no backslash, npos + 1 wraps to 0 and only name is returned.
std::wstring Beside(const wchar_t* name) {
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring s = path;
    return s.substr(0, s.find_last_of(L'\\') + 1) + name;
}

}  // namespace

// Exit code 2 means the installer could not be started; 1 means a round hung, crashed or showed no
// window; 0 means every round ended cleanly.
int wmain(int argc, wchar_t** argv) {
    const int rounds = argc > 1 ? _wtoi(argv[1]) : 10;
    const DWORD maxMs = argc > 2 ? static_cast<DWORD>(_wtoi(argv[2])) : 8000;
    std::srand(GetTickCount());
    const std::wstring exe = Beside(L"QDE_cz_v12.exe");
    int ended = 0, hung = 0, crashed = 0, noWindow = 0;
    DWORD longest = 0;
    for (int round = 1; round <= rounds; ++round) {
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        std::wstring command = L"\"" + exe + L"\"";
        // The path is quoted as the first token of the command line so spaces in it survive; the
        // command buffer must be writable for CreateProcessW.
        if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
            std::printf("round %d: cannot start the installer (error %lu)\n", round, GetLastError());
            return 2;
        }
        CloseHandle(pi.hThread);
        Found main{pi.dwProcessId, L"TForm1", nullptr};
        // Up to 1500 tries with 20 ms sleeps, about 30 s, for the main window to appear.
        for (int i = 0; i < 1500 && !main.window; ++i) {
            EnumWindows(&FindWindowOf, reinterpret_cast<LPARAM>(&main));
            if (!main.window) Sleep(20);
        }
        // The wait falls in 0..maxMs inclusive: with maxMs 8000 and rand 12345, 12345 % 8001 gives
        // 4344 ms.
        const DWORD wait = static_cast<DWORD>(std::rand()) % (maxMs + 1);
        // About one round in three clicks the player before closing.
        const bool pause = std::rand() % 3 == 0;
        const char* how = "playing";
        if (!main.window) {
            ++noWindow;
            how = "no main window";
        } else {
            Sleep(wait);
            Found player{0, L"TMediaPlayer", nullptr};
            EnumChildWindows(main.window, &FindChild, reinterpret_cast<LPARAM>(&player));
            if (pause && player.window) {
                PostMessageW(player.window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
                PostMessageW(player.window, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
                Sleep(200);
                how = "paused";
            }
        }
        // The close box: what the window's caption button sends.
        const DWORD closed = GetTickCount();
        if (main.window) PostMessageW(main.window, WM_SYSCOMMAND, SC_CLOSE, 0);
        const DWORD result = WaitForSingleObject(pi.hProcess, 20000);
        // Unsigned subtraction stays correct across a tick counter wrap.
        const DWORD took = GetTickCount() - closed;
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        if (result != WAIT_OBJECT_0) {
            ++hung;
            std::printf("round %d: closed after %lu ms (%s): did NOT end in 20 s\n", round, wait, how);
            // The hung process is killed and waited for, so the next round does not start beside
            // it.
            TerminateProcess(pi.hProcess, 1);
            WaitForSingleObject(pi.hProcess, 10000);
        } else if (code != 0) {
            ++crashed;
            std::printf("round %d: closed after %lu ms (%s): ended with code 0x%08lx\n", round, wait, how, code);
        } else {
            ++ended;
            // The longest time is taken only from rounds that ended with code 0.
            if (took > longest) longest = took;
            std::printf("round %d: closed after %lu ms (%s): ended in %lu ms\n", round, wait, how, took);
        }
        std::fflush(stdout);
        CloseHandle(pi.hProcess);
    }
    std::printf(
        "soak: %d rounds: %d ended (the longest end %lu ms), %d hung, %d ended with an exception code, %d "
        "showed no window\n",
        rounds, ended, longest, hung, crashed, noWindow);
    return hung || crashed || noWindow ? 1 : 0;
}
