#pragma once
// Texts the player sees when something fails. Kept free of Win32 so they build
// natively too (sanitizer runs) and are one table, not strings spread around.
#include <string>

namespace qde {

// Text of the I/O error raised by checked file access, by system error code.
std::wstring InOutErrorText(int code);

// The error box appends a full stop unless the text is empty or its last
// character sorts at or below '.' (so ".", "!", ")", "-", a blank stay as they are).
std::wstring ErrorBoxText(const std::wstring& message);

// System message texts arrive with a trailing line break and a full stop;
// both are cut, along with any other trailing control characters and blanks.
std::wstring TrimSystemMessage(const std::wstring& text);

}  // namespace qde
