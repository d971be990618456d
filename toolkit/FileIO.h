#pragma once
// Checked file access (learning a file's size) and file streams.
#include <windows.h>

#include <cstdint>
#include <string>

#include "Handles.h"

namespace vcl {

// A file variable for checked access: open an existing file with record size 1
// asking for read and write access while letting others read and write, take
// its size, close. Every step raises EInOutError with the system's code.
// A file still open when the variable goes away is closed then.
class TFile {
public:
    TFile() = default;
    TFile(const TFile&) = delete;
    TFile& operator=(const TFile&) = delete;

    void Assign(const std::wstring& name) { name_ = name; }
    void Reset();               // open; raises EInOutError
    std::int32_t Size() const;  // raises EInOutError(103) when not open
    void Close();               // raises EInOutError(103) when not open
    bool IsOpen() const noexcept { return static_cast<bool>(handle_); }
    const std::wstring& Name() const noexcept { return name_; }

private:
    std::wstring name_;
    FileHandle handle_;
};

// The Pascal-style calls the program's code is written with.
inline void AssignFile(TFile& f, const std::wstring& name) {
    f.Assign(name);
}
inline void Reset(TFile& f) {
    f.Reset();
}
inline std::int32_t FileSize(const TFile& f) {
    return f.Size();
}
inline void CloseFile(TFile& f) {
    f.Close();
}

enum TFileMode { fmCreate, fmOpenRead, fmOpenReadShareDenyWrite, fmOpenReadWrite };

// A file opened as a stream. fmCreate creates or truncates for reading and
// writing with no sharing ("Cannot create file ..."); the open modes raise
// "Cannot open file ...". Both texts carry the full path and the system's reason.
class TFileStream {
public:
    TFileStream(const std::wstring& fileName, TFileMode mode);
    // Writes everything, going on after a partial write; a write that fails or
    // makes no progress raises EWriteError ("Stream write error").
    void WriteBuffer(const void* data, std::size_t count);
    std::uint64_t Size() const;
    std::size_t Read(void* buffer, std::size_t count);
    HANDLE Handle() const noexcept { return handle_.get(); }

private:
    FileHandle handle_;
};

}  // namespace vcl
