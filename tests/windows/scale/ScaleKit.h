#pragma once
// The scale tests' kit: this test program run again as a child with the
// system's DPI set (a process reads it when it starts), and what the children
// check the windows against.
#include <windows.h>

#include <string>

namespace scalekit {

// The child's exit code when the system did not give it the DPI asked for.
constexpr int kDpiNotTaken = 77;

// Runs this program again, the system's DPI set to `dpi` for it (LogPixels,
// and on Wine 10 the display sources' DPI; restored afterwards), with the gtest filter `filter`; its output joins ours.
// Returns its exit code.
int RunAtSystemDpi(int dpi, const std::wstring& filter);

// In a child: the DPI its parent set (0 when not started as one).
int AskedDpi();

// The DPI the system gives the window (GetDpiForWindow; where it is missing,
// the screen's).
int SystemDpiOf(HWND window);

}  // namespace scalekit
