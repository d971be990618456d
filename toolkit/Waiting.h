#pragma once
// Waiting on the one user-interface thread for something outside the program
// (another process) while its windows stay alive: they repaint, sent messages
// are answered and the system never takes the program for hung, but no window
// takes a click or a key and none closes.
#include <windows.h>

#include <optional>
#include <vector>

#include "Application.h"

namespace vcl {

// The messages that are a player's input: keys, clicks and the frame's mouse
// messages, as ranges of message numbers. Nothing of these reaches a window
// while the program waits.
constexpr UINT kInputMessageRanges[][2] = {
    {WM_KEYFIRST, WM_KEYLAST}, {WM_MOUSEFIRST, WM_MOUSELAST}, {WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK}};

// For its lifetime every visible window of the thread is disabled and closing
// a form does nothing; afterwards each window is enabled as it was, and the
// focus goes back where it was.
class TInputClosed {
public:
    TInputClosed();
    ~TInputClosed();
    TInputClosed(const TInputClosed&) = delete;
    TInputClosed& operator=(const TInputClosed&) = delete;

    // True while one exists: a form's close (Alt+F4, its close box, the
    // taskbar's, a WM_CLOSE from elsewhere) is refused.
    static bool Active() noexcept;

private:
    HWND focus_;
    std::optional<TaskWindowsDisabler> disabler_;
};

// Handles the thread's messages until one of `handles` is signalled (its index
// is returned) or `milliseconds` have passed (nothing is returned). Input is
// dropped unread, a close from elsewhere too; everything else is dispatched. A
// WM_QUIT met here is posted again for the event loop. At most
// MAXIMUM_WAIT_OBJECTS - 1 handles.
std::optional<std::size_t> WaitWithWindowsAlive(const std::vector<HANDLE>& handles, DWORD milliseconds);

}  // namespace vcl
