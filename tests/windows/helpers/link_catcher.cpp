// Lets the information window's tests catch a link that opens another page
// than its own fixed address.
// Stands in for the web browser in the tests of the information window's
// links: registered as the program that opens web addresses, it appends the
// arguments it was started with (after the log file's name) as one line to
// that log, in UTF-8, and ends.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    std::wstring line;
    for (int i = 2; i < argc; ++i) line += (i > 2 ? L"\t" : L"") + std::wstring(argv[i]);
    line += L"\n";
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), bytes.data(), n, nullptr, nullptr);
    HANDLE log = CreateFileW(argv[1], FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    const BOOL ok = WriteFile(log, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(log);
    return ok ? 0 : 1;
}
