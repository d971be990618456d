#pragma once
// The one place where an escaped exception becomes the error box.
//
// With the 32-bit MinGW compiler a C++ exception cannot unwind through user32
// (it unwinds with DWARF tables, user32 has none): thrown in a window procedure
// and caught outside, it ends the process. So every window, dialog and subclass
// procedure runs its work through Guarded(): the failing handler stops at its
// failing statement, the error box is shown, and the program goes on.
#include <windows.h>

namespace vcl {

class Exception;

// Shows the error box for whatever is being handled; never throws.
void ReportCurrentException() noexcept;

template <typename F>
auto Guarded(F&& work, decltype(work()) onError) noexcept -> decltype(work()) {
    try {
        return work();
    } catch (...) {
        ReportCurrentException();
        return onError;
    }
}

template <typename F>
void GuardedVoid(F&& work) noexcept {
    try {
        work();
    } catch (...) {
        ReportCurrentException();
    }
}

}  // namespace vcl
