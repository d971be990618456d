// What every Wine test shares (the box watcher, throwaway folders, game folders): see TestKit.h.
#include "TestKit.h"

#include <algorithm>
#include <cstdio>

#include "Application.h"
#include "QDE_cz_info.h"
#include "QDE_cz_instalace.h"
#include "QDE_cz_uvodni.h"
#include "SysUtils.h"

namespace testkit {

// ---- Modal boxes ----------------------------------------------------------------

std::wstring WindowText(HWND window) {
    // Text past 4095 characters is cut. A window with no text gives an empty string, since the
    // buffer starts empty.
    wchar_t buffer[4096] = L"";
    GetWindowTextW(window, buffer, 4096);
    return buffer;
}

// Class names longer than 63 characters are cut; the names compared in this file are shorter.
std::wstring ClassOf(HWND window) {
    wchar_t name[64] = L"";
    GetClassNameW(window, name, 64);
    return name;
}

std::string Utf8(const std::wstring& text) {
    return vcl::WideToUtf8(text);
}

// Looks up the wine_get_version export of ntdll. Only Wine provides it, so on Windows the result
// is an empty string.
std::string WineVersion() {
    using Version = const char*(CDECL*)();
    const auto version = reinterpret_cast<Version>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")));
    return version ? version() : "";
}

namespace {

// Passed through EnumWindows' LPARAM: the process to match in, the dialogs found out.
struct Found {
    DWORD processId;
    std::vector<HWND> dialogs;
};

// Keeps visible top-level windows of the system dialog class "#32770" that belong to the process.
// Returning TRUE lets the enumeration go on through every window.
BOOL CALLBACK CollectDialogs(HWND window, LPARAM param) {
    auto* found = reinterpret_cast<Found*>(param);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == found->processId && IsWindowVisible(window) && ClassOf(window) == L"#32770")
        found->dialogs.push_back(window);
    return TRUE;
}

// The key goes to the control with focus in the dialog's thread, where a keyboard would send it;
// the dialog itself gets it only when no focus is known. An lParam of 1 is one press; 0xC0000001
// also sets the previous-state and transition bits of a release.
void PostKey(HWND dialog, WPARAM key) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    HWND target = dialog;
    if (GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info) && info.hwndFocus) target = info.hwndFocus;
    PostMessageW(target, WM_KEYDOWN, key, 1);
    PostMessageW(target, WM_KEYUP, key, 0xC0000001);
}

// Posts the command a button press sends. The control handle is null when the dialog has no such
// button, and the message is posted anyway.
void Click(HWND dialog, int id) {
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}
}  // namespace

// The caption comes from the dialog and the rest from its visible children. Buttons are collected
// with their left edge on screen. An icon-style static sets icon, and the static with control id
// 0xFFFF gives the text; if there are several, the last one read wins.
SeenBox ReadBox(HWND dialog) {
    SeenBox box;
    box.caption = WindowText(dialog);
    struct Button {
        int x;
        std::wstring text;
    };
    std::vector<Button> buttons;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child)) continue;
        const std::wstring cls = ClassOf(child);
        const LONG style = GetWindowLongW(child, GWL_STYLE);
        // Window class names are not case-sensitive, so they are compared that way.
        if (_wcsicmp(cls.c_str(), L"Button") == 0) {
            RECT r{};
            GetWindowRect(child, &r);
            buttons.push_back({r.left, WindowText(child)});
        } else if (_wcsicmp(cls.c_str(), L"Static") == 0) {
            if ((style & SS_TYPEMASK) == SS_ICON)
                box.icon = true;
            else if (GetDlgCtrlID(child) == 0xFFFF)
                box.text = WindowText(child);
        }
    }
    // Sorting by screen x puts the buttons in reading order, left to right. Buttons at the same x
    // have no fixed order, since std::sort is not stable.
    std::sort(buttons.begin(), buttons.end(), [](const Button& a, const Button& b) { return a.x < b.x; });
    for (const Button& b : buttons) box.buttons.push_back(b.text);
    return box;
}

// Every action is posted except the file name text, so Press returns before the dialog reacts.
void Press(HWND dialog, const Answer& answer) {
    switch (answer.kind) {
        case Answer::Ok: Click(dialog, IDOK); break;
        case Answer::Yes: Click(dialog, IDYES); break;
        case Answer::No: Click(dialog, IDNO); break;
        case Answer::Cancel: Click(dialog, IDCANCEL); break;
        case Answer::Escape: PostKey(dialog, VK_ESCAPE); break;
        case Answer::Enter: PostKey(dialog, VK_RETURN); break;
        case Answer::Close: PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); break;
        case Answer::OpenFile: {
            // The file name box of the open dialog (edt1 or cmb13, by style).
            for (int id : {0x480, 0x47c})
                if (HWND box = GetDlgItem(dialog, id))
                    SendMessageW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(answer.path.c_str()));
            // The name is sent, not posted, so it is in place before the posted OK arrives.
            Click(dialog, IDOK);
            break;
        }
        // The test's function sees the dialog first, then OK is posted. When no function is set,
        // only OK is pressed.
        case Answer::Call:
            if (answer.call) answer.call(dialog);
            Click(dialog, IDOK);
            break;
    }
}

// The thread starts Loop as soon as thread_ is built. Everything Loop touches must therefore be
// declared, and so constructed, before thread_.
DialogWatcher::DialogWatcher(std::vector<Answer> answers, DWORD processId)
    : answers_(std::move(answers)), processId_(processId), thread_([this] { Loop(); }) {}

// Loop checks stop_ only at the start of a round. The join can therefore wait for a whole round,
// including up to about 2 s of settling for each new dialog.
DialogWatcher::~DialogWatcher() {
    stop_ = true;
    thread_.join();
}

// Each round, every 20 ms, takes the dialogs of the process and handles each new one once. Dialogs
// get the answers in the order they appear. Dialogs beyond the list are recorded as unanswered and
// closed.
void DialogWatcher::Loop() {
    size_t next = 0;
    while (!stop_) {
        Found found{processId_, {}};
        EnumWindows(&CollectDialogs, reinterpret_cast<LPARAM>(&found));
        for (HWND dialog : found.dialogs) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // This continue moves on to the next dialog; leaving the block releases the lock.
                if (std::find(handled_.begin(), handled_.end(), dialog) != handled_.end()) continue;
                handled_.push_back(dialog);
            }
            // A person looks first: read it once it is complete (caption, text
            // and buttons in place) and no longer changing.
            SeenBox box = ReadBox(dialog);
            // Reads up to 100 times, 20 ms apart, about 2 s in all. It stops early once a read has
            // a caption and a button and equals the read before it. A box that never settles is
            // recorded as last read.
            for (int tries = 0; tries < 100; ++tries) {
                Sleep(20);
                SeenBox again = ReadBox(dialog);
                const bool complete = !again.buttons.empty() && !again.caption.empty();
                const bool settled = again.caption == box.caption && again.text == box.text &&
                                     again.buttons == box.buttons && again.icon == box.icon;
                box = std::move(again);
                if (complete && settled) break;
            }
            // With two answers, the third dialog finds next == 2, so expected is false and it is
            // closed through the system menu.
            const bool expected = next < answers_.size();
            box.answered = expected;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                seen_.push_back(box);
            }
            // The answer is given outside the lock, so Seen callers are not held up while the
            // dialog reacts.
            if (expected)
                Press(dialog, answers_[next++]);
            else
                PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Handles of windows that no longer exist are dropped. A box still open after its
            // answer stays listed, so it is not answered twice.
            handled_.erase(std::remove_if(handled_.begin(), handled_.end(), [](HWND w) { return !IsWindow(w); }),
                           handled_.end());
        }
        Sleep(20);
    }
}

// A copy is returned under the lock, so the caller can look at it while the thread keeps
// appending.
std::vector<SeenBox> DialogWatcher::Seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

// Polls every 20 ms. A timeout of 0 returns false even for a count of 0, since the loop never
// runs.
bool DialogWatcher::WaitFor(size_t count, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
        if (Seen().size() >= count) return true;
        Sleep(20);
    }
    return false;
}

// ---- Files and folders ------------------------------------------------------------

namespace {
// GetTempPathW follows TMP and TEMP as they are at the call. A TempFolder that redirected them
// makes later folders nest inside it.
std::wstring RealTemp() {
    wchar_t buffer[MAX_PATH + 1] = L"";
    GetTempPathW(MAX_PATH, buffer);
    return buffer;
}
// 32768 characters is the largest an environment value can be. An unset variable and an empty one
// both give an empty string.
std::wstring Env(const wchar_t* name) {
    wchar_t buffer[32768] = L"";
    const DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
    return n ? std::wstring(buffer) : std::wstring();
}
}  // namespace

// The counter is shared by every TempFolder in the process and is not guarded by a lock. Process
// id 52, third folder, name "work" gives "<temp>qdetest-52-3-work\".
TempFolder::TempFolder(const std::wstring& name, bool makeProcessTemp) : processTemp_(makeProcessTemp) {
    // Wine reuses process ids soon, and a folder an earlier test could not
    // remove (its working folder, a file still held) may carry this name: the
    // folder is one this test makes, never one it finds.
    static int counter = 0;
    const std::wstring base = RealTemp();
    MakeFolder(base);
    for (;;) {
        path_ = base + L"qdetest-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter) +
                (name.empty() ? L"" : L"-" + name) + L"\\";
        // A name that already exists moves on to the next counter. Any other error is printed and
        // ends the loop, leaving path_ naming a folder that was not made.
        if (CreateDirectoryW(path_.c_str(), nullptr)) break;
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            std::fprintf(stderr, "cannot create %ls (%lu)\n", path_.c_str(), GetLastError());
            break;
        }
    }
    // TMP and TEMP point here until destruction, and processes started meanwhile inherit them.
    if (processTemp_) {
        oldTmp_ = Env(L"TMP");
        oldTemp_ = Env(L"TEMP");
        SetEnvironmentVariableW(L"TMP", path_.c_str());
        SetEnvironmentVariableW(L"TEMP", path_.c_str());
    }
}

TempFolder::~TempFolder() {
    if (processTemp_) {
        // An empty saved value removes the variable instead of restoring it.
        SetEnvironmentVariableW(L"TMP", oldTmp_.empty() ? nullptr : oldTmp_.c_str());
        SetEnvironmentVariableW(L"TEMP", oldTemp_.empty() ? nullptr : oldTemp_.c_str());
    }
    RemoveTree(path_);
}

// Works for paths with or without a trailing backslash. Attributes are cleared before each delete,
// so read-only files go too. Failures are ignored, and the last RemoveDirectoryW fails if anything
// is left.
void RemoveTree(const std::wstring& path) {
    std::wstring folder = path;
    if (!folder.empty() && folder.back() == L'\\') folder.pop_back();
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring full = folder + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveTree(full);
            else {
                SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(full.c_str());
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

// Creates each prefix that ends at a backslash, and the full path. Prefixes of three characters or
// fewer, such as "C:\", are skipped. "C:\a\b" creates "C:\a\" and then "C:\a\b"; errors, including
// already existing, are ignored.
void MakeFolder(const std::wstring& path) {
    std::wstring partial;
    for (size_t i = 0; i < path.size(); ++i) {
        partial += path[i];
        if ((path[i] == L'\\' || i + 1 == path.size()) && partial.size() > 3)
            CreateDirectoryW(partial.c_str(), nullptr);
    }
}

// Replaces any existing file, then sets its end at size. A size of 0 leaves an empty file.
void MakeFileOfSize(const std::wstring& path, std::int64_t size) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "cannot create %ls (%lu)\n", path.c_str(), GetLastError());
        return;
    }
    LARGE_INTEGER at;
    at.QuadPart = size;
    SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    SetEndOfFile(h);
    CloseHandle(h);
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

// Reads in 64 KiB pieces until a read returns nothing. A missing file and an empty one both give
// an empty string.
std::string ReadFileBytes(const std::wstring& path) {
    HANDLE h =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string bytes;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(h, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
    CloseHandle(h);
    return bytes;
}

// Gives -1 for a missing path or a folder; otherwise the two halves of the size are joined.
std::int64_t FileSizeOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
    return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// True for folders as well as files.
bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Returns the names without "." and "..", sorted by plain character order, so the order is
// case-sensitive. A missing folder gives an empty list.
std::vector<std::wstring> ListFolder(const std::wstring& folder) {
    std::vector<std::wstring> names;
    std::wstring base = folder;
    if (!base.empty() && base.back() != L'\\') base += L'\\';
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((base + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(find, &data));
    FindClose(find);
    std::sort(names.begin(), names.end());
    return names;
}

void SetReadOnly(const std::wstring& path, bool readOnly) {
    // All other attributes are replaced, not just the read-only bit.
    SetFileAttributesW(path.c_str(), readOnly ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL);
}

// A negative size skips that file, so a test can make a folder without the executable or without
// the assets. The data folder is always made.
GameFolder::GameFolder(const std::wstring& folder, std::int64_t exeSize, std::int64_t assetSize) : root(folder) {
    if (!root.empty() && root.back() != L'\\') root += L'\\';
    MakeFolder(root + L"QD_Embers_Data\\");
    if (exeSize >= 0) MakeFileOfSize(root + L"QD_Embers.exe", exeSize);
    if (assetSize >= 0) MakeFileOfSize(Data() + L"resources.assets", assetSize);
}

// ---- Registry -------------------------------------------------------------------

namespace {
constexpr wchar_t kUninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Steam App 792164";
}

// The key is made in the chosen registry view, 64-bit or 32-bit, and the view flag is kept for
// every later access. A failure is ignored.
UninstallKey::UninstallKey(View view) : view_(view == View64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUninstall, 0, nullptr, 0, KEY_ALL_ACCESS | view_, nullptr, &key, nullptr);
    if (key) RegCloseKey(key);
}

// RegDeleteKeyExW removes only a key without subkeys.
UninstallKey::~UninstallKey() {
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kUninstall, view_, 0);
}

// The byte count includes the closing null: "D:\G" is 4 characters, so 10 bytes are written. The
// type is the caller's, so other string types can be stored under the same name.
void UninstallKey::SetString(const std::wstring& value, DWORD type) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstall, 0, KEY_SET_VALUE | view_, &key) != ERROR_SUCCESS) return;
    RegSetValueExW(key, L"InstallLocation", 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// Stores the same value name as a DWORD.
void UninstallKey::SetDword(DWORD value) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUninstall, 0, KEY_SET_VALUE | view_, &key) != ERROR_SUCCESS) return;
    RegSetValueExW(key, L"InstallLocation", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

// ---- A file held by another process -----------------------------------------------

ReadyChild StartAndAwaitReady(std::wstring command, HANDLE input) {
    // The child gets the given input and a pipe as its output. This returns once the child has
    // written its first byte or has ended.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE outRead = nullptr, outWrite = nullptr;
    ReadyChild child;
    if (!CreatePipe(&outRead, &outWrite, &inherit, 0)) return child;
    // The child gets only the write end.
    SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = input;
    si.hStdOutput = outWrite;
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    // CreateProcessW may change the command line, so it gets a writable copy held by this call.
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        child.process = pi.hProcess;
        CloseHandle(pi.hThread);
    }
    // Only the child's copy of the write end is left: the read ends when it
    // has spoken or has gone.
    CloseHandle(outWrite);
    DWORD read = 0;
    // When the start failed, said keeps its initial value and process stays null.
    if (child.process) ReadFile(outRead, &child.said, 1, &read, nullptr);
    CloseHandle(outRead);
    return child;
}

// Starts this same executable in helper mode with the path and the share mode. Its input is a
// pipe, and the write end is kept here.
HeldFile::HeldFile(const std::wstring& path, DWORD shareMode) {
    wchar_t self[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The helper holds the file until its standard input ends.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    CreatePipe(&readEnd, &writeEnd, &inherit, 0);
    // The child must not inherit the write end. If it held its own input open, closing input_
    // would never end its read loop.
    SetHandleInformation(writeEnd, HANDLE_FLAG_INHERIT, 0);
    process_ =
        StartAndAwaitReady(
            L"\"" + std::wstring(self) + L"\" --hold-file \"" + path + L"\" " + std::to_wstring(shareMode), readEnd)
            .process;
    CloseHandle(readEnd);
    input_ = writeEnd;
}

// Closing the input ends the helper's read loop. It is then given up to 10 s to exit.
HeldFile::~HeldFile() {
    if (input_) CloseHandle(input_);  // end of input: the helper lets go and exits
    if (process_) {
        WaitForSingleObject(process_, 10000);
        CloseHandle(process_);
    }
}

// Returns true when the arguments select the helper. It opens the file for reading and writing, or
// for reading alone if that fails. It writes "R" when it holds the file and "E" when it does not,
// then blocks until its input ends. The exit code is 0 either way.
bool RunHelperMode(int argc, wchar_t** argv, int& exitCode) {
    if (argc >= 4 && std::wstring(argv[1]) == L"--hold-file") {
        const DWORD share = static_cast<DWORD>(_wtoi(argv[3]));
        HANDLE h = CreateFileW(argv[2], GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            h = CreateFileW(argv[2], GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), h == INVALID_HANDLE_VALUE ? "E" : "R", 1, &written, nullptr);
        char c;
        DWORD read = 0;
        while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &read, nullptr) && read > 0) {
        }
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        exitCode = 0;
        return true;
    }
    return false;
}

// ---- The program's windows ----------------------------------------------------------

ProgramWindows::ProgramWindows() {
    vcl::Application->MainFormOnTaskBar = true;
    vcl::Application->CreateForm(Form1);
    vcl::Application->CreateForm(Form2);
    vcl::Application->CreateForm(Form3);
}

ProgramWindows::~ProgramWindows() {
    vcl::Application->FreeForms();
    // The globals are cleared after the forms are freed, so later code cannot reach freed forms
    // through them.
    Form1 = nullptr;
    Form2 = nullptr;
    Form3 = nullptr;
}

// The current folder becomes the throwaway work folder until destruction.
StartedProgram::StartedProgram() {
    wchar_t current[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, current);
    oldDirectory_ = current;
    SetCurrentDirectoryW(work.Path().c_str());
    // Whatever an earlier test in this process showed, the title is the program's own again.
    vcl::Application->Title = L"qde_tests";
}

StartedProgram::~StartedProgram() {
    // The forms are freed while the watcher still runs, so a box raised during closing is still
    // handled.
    windows_.reset();
    watcher_.reset();
    // Drop what a confirmed quit left behind, so the next program in this
    // process starts with an empty queue.
    MSG quit;
    // Any number of pending WM_QUIT messages are removed.
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    SetCurrentDirectoryW(oldDirectory_.c_str());
}

void StartedProgram::Start(std::vector<Answer> answers) {
    // The watcher exists before the forms are created, so boxes raised during creation are seen.
    watcher_ = std::make_unique<DialogWatcher>(std::move(answers));
    Launch();
}

void StartedProgram::Launch() {
    windows_ = std::make_unique<ProgramWindows>();
}

void StartedProgram::ShowMainWindow() {
    vcl::Application->MainForm->Show();
    // Pumping lets the window show and handle its first messages before the test looks at it.
    Pump(30);
}

void StartedProgram::Stop() {
    // Only the forms go; the watcher and its records stay.
    windows_.reset();
}

std::vector<SeenBox> StartedProgram::Boxes() {
    // Empty when Start was never called.
    return watcher_ ? watcher_->Seen() : std::vector<SeenBox>{};
}

// Processes messages at least once, even for 0 ms, and every 5 ms until the time is up.
void Pump(DWORD milliseconds) {
    const DWORD start = GetTickCount();
    do {
        vcl::Application->ProcessMessages();
        Sleep(5);
    } while (GetTickCount() - start < milliseconds);
}

}  // namespace testkit
