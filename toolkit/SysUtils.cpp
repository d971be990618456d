/*
 * Thin wrappers over Win32: the system's error texts and the exception built from them, UTF-8 to
 * UTF-16 conversion both ways, file and folder tests by attributes, full paths, lower case and the
 * program's module handle. Each function stands alone and none keeps state between calls.
 */
#include "SysUtils.h"

#include "ErrorTexts.h"
#include "Exceptions.h"
#include "NumberFormat.h"

namespace vcl {

std::wstring SysErrorMessage(DWORD code) {
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text itself, which is why it is
    // freed with LocalFree below. Language 0 lets the system choose. An unknown code gives length
    // 0 and so an empty string.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
    if (buffer) LocalFree(buffer);
    return qde::TrimSystemMessage(text);
}

std::wstring Utf8ToWide(const std::string& text) {
    if (text.empty()) return {};
    // The first call only measures and the second fills. The length is passed explicitly, so no
    // terminator is counted and n is exactly the number of wide characters.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string WideToUtf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

void RaiseLastOSError(DWORD code) {
    std::wstring text = SysErrorMessage(code);
    // Used when the system has no text for the code, so the exception never carries an empty
    // message.
    if (text.empty()) text = L"A call to an OS function failed (error " + qde::IntegerText(code) + L")";
    throw EOSError(code, text);
}

bool FileExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool DirectoryExists(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::int64_t> FileSizeOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    // The two 32-bit halves are joined: high 1 and low 0 give 4294967296 bytes.
    return static_cast<std::int64_t>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

std::wstring ExpandFileName(const std::wstring& fileName) {
    // Asked with no buffer, the call returns the size needed including the terminator. Filled, it
    // returns the length without it, so a length of at least needed means the result no longer
    // fits. On that case, as on any failure, the name is returned unchanged.
    const DWORD needed = GetFullPathNameW(fileName.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return fileName;
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(fileName.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return fileName;
    full.resize(length);
    return full;
}

void LowerCaseInPlace(std::wstring& text) {
    if (!text.empty()) CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
}

HINSTANCE MainInstance() {
    // A null module name gives the handle of the exe itself, even when this runs inside a DLL.
    return GetModuleHandleW(nullptr);
}

}  // namespace vcl
