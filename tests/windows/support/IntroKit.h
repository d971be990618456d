#pragma once
// What the tests of the main window, its music and the information window
// share: the program started as at start-up in throwaway folders, a control's
// place and font as the system reports them, the mouse and keyboard as a
// person uses them, and the media control interface asked directly.
#include <windows.h>
#include <mmsystem.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "TestKit.h"

namespace introkit {

using testkit::StartedProgram;

using testkit::Utf8;

// A child window's place in its parent's client area.
struct Place {
    int left, top, width, height;
};
bool operator==(const Place& a, const Place& b);
std::ostream& operator<<(std::ostream& out, const Place& p);
Place PlaceOf(HWND window);
RECT RectInParent(HWND window);
// The font the control draws with (WM_GETFONT; the system font when it has none).
LOGFONTW FontOf(HWND window);

// The mouse's road: button down and up in the middle of the control.
void Click(HWND window);
// Characters as the keyboard sends them after translation.
void Type(HWND window, const std::wstring& text);
// A key pressed and released, posted to the focused window and pumped.
void PressKey(WPARAM key);

// How many lines of text the control draws (into a bitmap of its own).
int TextLines(HWND window);

}  // namespace introkit
