#pragma once
#include <string>

namespace qde {

// Lower-cases a text in place: the system's own rules (Czech letters included).
using LowerCaseFn = void (*)(std::wstring& text);

// The application title before any message has set one: the program file's
// name without its folder, cut before its first ".", every character after the
// first in lower case (SETUP.EXE and Setup.Full.exe both give "Setup").
std::wstring TitleFromProgramPath(const std::wstring& path, LowerCaseFn lowerCase);

}  // namespace qde
