#pragma once
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace vcl {

// The system's text for an error code, without its trailing line break and
// full stop (the error box adds the stop back).
std::wstring SysErrorMessage(DWORD code);

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

// Raises EOSError with the system's text for `code`.
[[noreturn]] void RaiseLastOSError(DWORD code);

bool FileExists(const std::wstring& path);       // a file, not a folder
bool DirectoryExists(const std::wstring& path);  // a folder

// A file's size in bytes by its attributes, without opening it (so also of a
// file another process holds); nothing for a missing file or a folder.
std::optional<std::int64_t> FileSizeOf(const std::wstring& path);

// The full path of a file name (relative names against the working folder).
std::wstring ExpandFileName(const std::wstring& fileName);

// Lower case by the system's rules (CharLowerBuffW), Czech letters included.
void LowerCaseInPlace(std::wstring& text);

// The module (exe) this code runs in: payloads and pictures are its resources.
HINSTANCE MainInstance();

}  // namespace vcl
