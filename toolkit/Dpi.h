#pragma once
// The screen's scale as the system reports it. The per-monitor calls exist from
// Windows 10 (1607) on and not in every Wine: each is looked up at run time, and
// where one is missing the system-wide DPI stands in for the monitor's, so the
// program still starts and draws at the one scale such a system has.
#include <windows.h>

namespace vcl {

// The DPI of the screen as a whole (LOGPIXELSY), 96..480.
int SystemDpi() noexcept;
// The DPI of the monitor the window is on, 96..480.
int WindowDpi(HWND window) noexcept;
// The outer rectangle of a window whose client area is `client`, at `dpi`.
RECT OuterRectForDpi(RECT client, DWORD style, DWORD exStyle, int dpi) noexcept;
// The work area of the monitor that holds most of `rect` (the nearest one).
RECT WorkAreaFor(const RECT& rect) noexcept;
// The system's status-bar font, its height for `dpi`.
LOGFONTW StatusFontForDpi(int dpi) noexcept;
// The system's message-box font, its height for `dpi`.
LOGFONTW MessageFontForDpi(int dpi) noexcept;

}  // namespace vcl
