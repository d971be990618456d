// Lets the fault tests catch an installation that swaps in a patcher's output
// cut short, empty, of the other build's size, or still being written.
// A patcher that misbehaves on purpose, run from a batch file in the game's
// data folder in place of the real one:
//
//   fault_patcher OUTPUT SIZE SHARING MILLISECONDS
//
// writes OUTPUT of SIZE bytes, "STUB-OUTPUT" at its start, spread evenly over
// MILLISECONDS, so that it can still be writing when the installer's wait
// ends. SHARING says how the output is held while it is written:
//   exclusive  others may read it, nothing else (what most programs do)
//   shared     others may read, write, rename and delete it
//   presized   as shared, and the file has its full size from the start
// A SIZE smaller than the real output's is a truncated output, 0 an empty one.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    if (argc != 5) return 2;
    const std::wstring output = argv[1];
    const std::int64_t size = _wcstoi64(argv[2], nullptr, 10);
    const std::wstring sharing = argv[3];
    const DWORD milliseconds = static_cast<DWORD>(_wtoi(argv[4]));
    const bool presized = sharing == L"presized";
    const DWORD share =
        sharing == L"exclusive" ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

    HANDLE file =
        CreateFileW(output.c_str(), GENERIC_WRITE, share, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    if (presized) {
        LARGE_INTEGER end;
        end.QuadPart = size;
        SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
        end.QuadPart = 0;
        SetFilePointerEx(file, end, nullptr, FILE_BEGIN);
    }

    // Twenty even steps with a pause after each: a slow writer, still at it
    // for a while after the first bytes appear.
    constexpr int kSteps = 20;
    const std::int64_t step = size / kSteps + 1;
    const std::string tag = "STUB-OUTPUT";
    std::vector<char> chunk(std::max(static_cast<size_t>(step), tag.size()), '\x5A');
    std::copy(tag.begin(), tag.end(), chunk.begin());
    for (std::int64_t at = 0; at < size;) {
        const DWORD n = static_cast<DWORD>(size - at < step ? size - at : step);
        DWORD written = 0;
        if (!WriteFile(file, chunk.data(), n, &written, nullptr) || written != n) {
            CloseHandle(file);
            return 1;
        }
        if (at == 0) std::fill(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(tag.size()), '\x5A');
        at += n;
        if (milliseconds) Sleep(milliseconds / kSteps);
    }
    CloseHandle(file);
    return 0;
}
