// Lets the fault tests catch a swap that gives up at a rename refused for a
// moment, or loses the game's own file, while another program holds the file.
// A stand-in for a virus scanner or an indexer that looks at a file it has just
// seen appear:
//
//   scanner FILE MILLISECONDS
//
// opens FILE for reading, letting others read and write it but not rename or
// delete it, as such programs do, says "R" on standard output once it holds
// the file ("E" when it could not open it), reads it through, and lets go
// MILLISECONDS after it took hold.
#include <windows.h>

#include <cstdlib>
#include <vector>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    const DWORD milliseconds = static_cast<DWORD>(_wtoi(argv[2]));
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    const DWORD start = GetTickCount();
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), file == INVALID_HANDLE_VALUE ? "E" : "R", 1, &written, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;

    std::vector<char> buffer(1 << 20);
    DWORD read = 0;
    while (GetTickCount() - start < milliseconds &&
           ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) && read > 0) {
    }
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed < milliseconds) Sleep(milliseconds - elapsed);
    CloseHandle(file);
    return 0;
}
