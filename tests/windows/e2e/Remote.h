#pragma once
// Driving the real installer from outside, as a person would: its windows are
// found by class and caption, buttons pressed by their text, text typed into
// fields as key strokes, message boxes read and answered. Everything goes
// through real window messages to another process.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "TestKit.h"

namespace remote {

// A variable of this process's environment; empty when unset or longer than 4 KiB.
std::wstring EnvironmentValue(const wchar_t* name);

// The test user's Unix home as Wine shows it to Windows programs
// ("\??\Z:\tmp\qde-harness.x\home"), by its Windows path through the Z: drive.
std::wstring HomeWindows();

// Polls `condition` every 20 ms until it holds (true) or the time is up (false).
bool WaitUntil(const std::function<bool()>& condition, DWORD timeoutMs = 10000);

class App {
public:
    // Starts the program with the given working folder; `environment` entries
    // ("NAME=value") are added to this process's environment for it.
    App(const std::wstring& exe, const std::wstring& workDir, const std::vector<std::wstring>& environment = {});
    ~App();  // a program still running is ended: only the one this object started
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    DWORD Pid() const { return pid_; }
    bool Running() const;
    bool WaitExit(DWORD timeoutMs);

    // A visible top-level window of this process.
    HWND WaitWindow(const wchar_t* windowClass, DWORD timeoutMs = 30000) const;
    HWND Window(const wchar_t* windowClass) const;

    // The next message or error box of this process, read (not answered).
    HWND WaitBox(DWORD timeoutMs = 60000);
    // Reads the next box, answers it, and waits until it has gone.
    testkit::SeenBox Answer(const testkit::Answer& answer, DWORD timeoutMs = 60000);

private:
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
    std::vector<HWND> answered_;
};

// After the player has closed it: the program ends within `timeoutMs`, its
// theme stopped and closed on the way, on every Wine and on Windows.
::testing::AssertionResult EndsAfterClosing(App& app, DWORD timeoutMs = 15000);

// A road's opening steps in the main window `main`: "Rozpoznání verze hry",
// its box answered with OK, "Instalace češtiny" once that is enabled, and the
// installation window it opens; with `pressInstall`, "Instalovat" in it too.
// The box as read, and the installation window (nullptr when it did not open).
struct Opening {
    testkit::SeenBox recognition;
    HWND form3 = nullptr;
};
Opening OpenInstallation(App& app, HWND main, bool pressInstall = false);

// A file that lies beside this program (the harness stages them there).
std::wstring Beside(const wchar_t* name);

// Controls of another process.
HWND Child(HWND parent, const wchar_t* windowClass, const std::wstring& text = L"", int index = 0);
void PressButton(HWND button);                       // as a click: it returns at once
void TypeText(HWND edit, const std::wstring& text);  // key strokes, after selecting all
void PressEnter(HWND control);
std::wstring Text(HWND window);
std::wstring StatusPanel(HWND statusBar, int index);  // text of another process's status bar
int ProgressPosition(HWND bar);
int ProgressMax(HWND bar);
bool Enabled(HWND window);
bool Visible(HWND window);

// A picture of the whole screen, as a 24-bit BMP file.
bool SaveScreen(const std::wstring& bmpPath);

// Installs what a player has: the Steam uninstall entry (64-bit view) and the
// game folder with files of the exact sizes (sparse).
struct SampleGame {
    SampleGame(const std::wstring& folder, std::int64_t assetSize = 58648744, bool registered = true);
    ~SampleGame();
    std::wstring folder;  // without a trailing backslash, as Steam writes it
    std::wstring Data() const { return folder + L"\\QD_Embers_Data\\"; }
    bool registered;
};

}  // namespace remote
