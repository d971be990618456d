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

// Every function handed to Win32 to call back goes through Callback(), which
// compiles only for a noexcept one. On the 64-bit build the tests run, an
// exception could unwind through user32 and reach a catch that the shipped
// 32-bit program never gets to; noexcept ends it the same way on both builds,
// and each callback's own guard is what keeps it from getting that far.
template <typename R, typename... Args>
constexpr auto Callback(R(CALLBACK* function)(Args...) noexcept) noexcept {
    return function;
}

}  // namespace vcl
