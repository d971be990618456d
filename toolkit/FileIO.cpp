/*
 * Wraps Win32 handles in FileHandle owners for two uses. TFile follows Assign, Reset, Size, Close;
 * each failure raises EInOutError with the system's error code, and Size or Close on a closed
 * variable raises code 103. TFileStream opens in its constructor and raises stream exceptions
 * whose text adds SysErrorMessage.
 */
#include "FileIO.h"

#include "Exceptions.h"
#include "SysUtils.h"

namespace vcl {

void TFile::Reset() {
    // Calling Reset again on an open file closes the earlier handle first.
    if (handle_) handle_.reset();
    HANDLE h = CreateFileW(name_.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw EInOutError(static_cast<int>(GetLastError()));
    handle_.reset(h);
}

std::int32_t TFile::Size() const {
    if (!handle_) throw EInOutError(103);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle_.get(), &size)) throw EInOutError(static_cast<int>(GetLastError()));
    // A signed 32-bit count, as the sizes the program compares against are.
    return static_cast<std::int32_t>(size.QuadPart);
}

void TFile::Close() {
    if (!handle_) throw EInOutError(103);
    // The handle is released before CloseHandle, so a close that fails and throws still leaves the
    // variable closed, and the owner never closes the handle a second time.
    HANDLE h = handle_.release();
    if (!CloseHandle(h)) throw EInOutError(static_cast<int>(GetLastError()));
}

TFileStream::TFileStream(const std::wstring& fileName, TFileMode mode) {
    HANDLE h = INVALID_HANDLE_VALUE;
    switch (mode) {
        // The errors name the file by its full path, also when it was opened by a
        // bare name in the working folder.
        case fmCreate:
            h = CreateFileW(fileName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h == INVALID_HANDLE_VALUE) {
                // The code is saved before ExpandFileName and SysErrorMessage run, since either
                // could change the last error.
                const DWORD code = GetLastError();
                throw EFCreateError(L"Cannot create file \"" + ExpandFileName(fileName) + L"\". " +
                                    SysErrorMessage(code));
            }
            break;
        case fmOpenRead:
        case fmOpenReadShareDenyWrite:
        case fmOpenReadWrite: {
            const DWORD access = mode == fmOpenReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
            // fmOpenRead lets others read and write, fmOpenReadShareDenyWrite lets them only read,
            // and fmOpenReadWrite lets them do neither.
            const DWORD share = mode == fmOpenRead                 ? FILE_SHARE_READ | FILE_SHARE_WRITE
                                : mode == fmOpenReadShareDenyWrite ? FILE_SHARE_READ
                                                                   : 0;
            h = CreateFileW(fileName.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h == INVALID_HANDLE_VALUE) {
                const DWORD code = GetLastError();
                throw EFOpenError(L"Cannot open file \"" + ExpandFileName(fileName) + L"\". " + SysErrorMessage(code));
            }
            break;
        }
    }
    handle_.reset(h);
}

void TFileStream::WriteBuffer(const void* data, std::size_t count) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (count > 0) {
        // Each WriteFile count is kept to at most 1 GiB, within its DWORD. For example, 3 GiB goes
        // out as three writes.
        const DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
        DWORD written = 0;
        // A successful write of zero bytes would loop forever, so it counts as a failure.
        if (!WriteFile(handle_.get(), bytes, chunk, &written, nullptr) || written == 0)
            throw EWriteError(L"Stream write error");
        bytes += written;
        count -= written;
    }
}

std::uint64_t TFileStream::Size() const {
    LARGE_INTEGER size{};
    GetFileSizeEx(handle_.get(), &size);
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
    DWORD read = 0;
    // At end of file ReadFile succeeds with fewer bytes than asked, and zero means the end, not an
    // error.
    if (!ReadFile(handle_.get(), buffer, static_cast<DWORD>(count), &read, nullptr))
        throw EStreamError(L"Stream read error");
    return read;
}

}  // namespace vcl
