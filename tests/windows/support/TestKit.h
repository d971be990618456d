#pragma once
// What the Wine tests share: a watcher that reads and answers the program's
// modal boxes from another thread (as a person would), throwaway folders, game
// folders with files of exact sizes, uninstall keys, and files held open by
// another process.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testkit {

// ---- Modal boxes --------------------------------------------------------------

struct SeenBox {
    std::wstring caption;
    std::wstring text;                  // the static text (id 0xFFFF)
    std::vector<std::wstring> buttons;  // push button captions, left to right
    bool icon = false;                  // an icon is shown (the error box)
    bool answered = false;              // false: nobody expected it; closed by the watcher
};

// How to answer one box.
struct Answer {
    enum Kind { Ok, Yes, No, Escape, Enter, Close, OpenFile, Cancel, Call };
    Answer(Kind k) : kind(k) {}  // NOLINT: a bare kind reads best in answer lists
    Answer(Kind k, std::wstring p) : kind(k), path(std::move(p)) {}
    Answer(Kind k, std::function<void(HWND)> f) : kind(k), call(std::move(f)) {}
    static Answer Typed(const std::wstring& p) { return {OpenFile, p}; }
    static Answer Inspect(std::function<void(HWND)> f) { return {Call, std::move(f)}; }

    Kind kind;
    std::wstring path;               // OpenFile: typed into the file name box
    std::function<void(HWND)> call;  // Call: runs on the watcher thread, then presses OK
};

// Watches the dialogs (#32770) of one process, records each and answers them in
// order. Boxes beyond the answers are recorded as unexpected and closed, so a
// test fails instead of hanging.
class DialogWatcher {
public:
    explicit DialogWatcher(std::vector<Answer> answers, DWORD processId = GetCurrentProcessId());
    ~DialogWatcher();
    DialogWatcher(const DialogWatcher&) = delete;
    DialogWatcher& operator=(const DialogWatcher&) = delete;

    std::vector<SeenBox> Seen();
    // Waits until `count` boxes have been seen (for boxes of another process).
    bool WaitFor(size_t count, DWORD timeoutMs = 60000);

private:
    void Loop();
    std::vector<Answer> answers_;
    DWORD processId_;
    std::mutex mutex_;
    std::vector<SeenBox> seen_;
    std::vector<HWND> handled_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

SeenBox ReadBox(HWND dialog);
void Press(HWND dialog, const Answer& answer);
std::wstring WindowText(HWND window);
std::wstring ClassOf(HWND window);
std::string Utf8(const std::wstring& text);
// The Wine this runs on ("8.0", "10.0"), as its ntdll says; empty on Windows.
std::string WineVersion();

// ---- Files and folders --------------------------------------------------------

// A fresh folder below the real temporary folder, removed with its contents at
// the end. As the process's temporary folder (TMP/TEMP) it makes GetTempPathW
// answer with it.
class TempFolder {
public:
    explicit TempFolder(const std::wstring& name = L"", bool makeProcessTemp = false);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::wstring& Path() const { return path_; }  // ends in a backslash
    std::wstring operator/(const std::wstring& tail) const { return path_ + tail; }

private:
    std::wstring path_;
    bool processTemp_;
    std::wstring oldTmp_, oldTemp_;
};

void RemoveTree(const std::wstring& path);
// A file of exactly `size` bytes (sparse on Wine: nothing is written).
void MakeFileOfSize(const std::wstring& path, std::int64_t size);
void WriteFileBytes(const std::wstring& path, const std::string& bytes);
std::string ReadFileBytes(const std::wstring& path);
std::int64_t FileSizeOf(const std::wstring& path);  // -1 when missing
bool Exists(const std::wstring& path);
void MakeFolder(const std::wstring& path);
std::vector<std::wstring> ListFolder(const std::wstring& folder);  // names, sorted
void SetReadOnly(const std::wstring& path, bool readOnly);

// A game folder: QD_Embers.exe and QD_Embers_Data\resources.assets of given sizes.
struct GameFolder {
    explicit GameFolder(const std::wstring& root, std::int64_t exeSize = 20789248, std::int64_t assetSize = -1);
    std::wstring root;  // ends in a backslash
    std::wstring Data() const { return root + L"QD_Embers_Data\\"; }
};

// The Steam uninstall entry in the 64-bit (or 32-bit) view, removed at the end.
class UninstallKey {
public:
    enum View { View64, View32 };
    UninstallKey(View view = View64);
    ~UninstallKey();
    void SetString(const std::wstring& value, DWORD type = REG_SZ);
    void SetDword(DWORD value);

private:
    REGSAM view_;
};

// Starts `command` with `input` as its standard input and its standard output
// on a pipe, and returns once it has said its one character there ('R': it
// holds its file; 'E': it could not) or ended without a word (said stays 0).
// The process handle, null when it did not start, is the caller's to close.
struct ReadyChild {
    HANDLE process = nullptr;
    char said = 0;
};
ReadyChild StartAndAwaitReady(std::wstring command, HANDLE input);

// A file held open by another process (this test program, started again with
// --hold-file PATH SHARE), until the object goes away.
class HeldFile {
public:
    HeldFile(const std::wstring& path, DWORD shareMode);
    ~HeldFile();

private:
    HANDLE process_ = nullptr;
    HANDLE input_ = nullptr;
};

// The entry of such a helper process; returns true when the command line asked for it.
bool RunHelperMode(int argc, wchar_t** argv, int& exitCode);

// Runs the program's creation of its three windows, in order, for tests that
// need the real windows (Form1, Form2, Form3), and frees them afterwards.
struct ProgramWindows {
    ProgramWindows();
    ~ProgramWindows();
};

// Pumps messages for a while (window updates, posted messages).
void Pump(DWORD milliseconds = 50);

// The three windows created as at start-up, with their payloads written into a
// temporary folder of their own and the process run from an empty working
// folder. Files can be placed in both before Start() or Launch(). With Start(),
// every modal box shown from then on is recorded and boxes beyond the answers
// are closed; Launch() leaves the boxes to a watcher of the test's own.
class StartedProgram {
public:
    StartedProgram();
    ~StartedProgram();
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    void Start(std::vector<Answer> answers = {});
    void Launch();
    void ShowMainWindow();  // as the running application does
    void Stop();            // the end of the program: every window destroyed
    std::vector<SeenBox> Boxes();

    TempFolder temp{L"temp", true};
    TempFolder work{L"work"};

private:
    std::wstring oldDirectory_;
    std::unique_ptr<DialogWatcher> watcher_;
    std::unique_ptr<ProgramWindows> windows_;
};

}  // namespace testkit
