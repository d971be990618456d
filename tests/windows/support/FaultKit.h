#pragma once
// What the fault tests need beyond TestKit: folders that refuse writing, a
// small disk that really fills up, whole-file fingerprints to find the game's
// own bytes wherever a run left them, and the helper programs beside the test
// program.
//
// Under Wine a full disk can't be faked from inside a Windows program, and a
// read-only attribute does not stop writes into a folder. Wine does turn a
// folder's access list into the Unix permissions of that folder, and it starts
// Unix programs as well as Windows ones; the test user can mount a small tmpfs
// in a user and mount namespace of its own and reach it through /proc. Those
// two are what these helpers build on.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "TestKit.h"

namespace testkit {

bool UnderWine();
// The Unix path Wine maps a Windows path to (empty when not under Wine).
std::string UnixPath(const std::wstring& path);
// Starts a Unix program. Wine gives no process handle for it: callers wait for
// its effect instead. False when it could not be started.
bool StartUnixProgram(const std::vector<std::string>& argv);

// A whole file's size and CRC-32: the same bytes wherever they are.
struct Fingerprint {
    std::int64_t size = -1;  // -1: no such file
    std::uint32_t crc = 0;
    bool operator==(const Fingerprint& o) const { return size == o.size && crc == o.crc; }
    bool operator!=(const Fingerprint& o) const { return !(*this == o); }
};
Fingerprint FingerprintOf(const std::wstring& path);

// A folder in which nothing can be created, renamed or deleted, until the
// object goes away: its access list denies everyone adding or removing
// entries (Wine makes that the folder's Unix mode r-x).
class UnwritableFolder {
public:
    explicit UnwritableFolder(const std::wstring& folder);
    ~UnwritableFolder();
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;
    bool Applied() const { return applied_; }

private:
    std::wstring folder_;
    bool applied_ = false;
};

// A disk of its own of `bytes` bytes: a tmpfs that a Unix helper mounts in a
// user and mount namespace and keeps until the object goes away. Its root is
// reached from here as Z:\proc\<pid>\cwd\. Ready() is false, with the reason in
// Why(), where that can't be had (not under Wine, no user namespaces).
class SmallDisk {
public:
    explicit SmallDisk(std::int64_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Ready() const { return !path_.empty(); }
    const std::string& Why() const { return why_; }
    const std::wstring& Path() const { return path_; }  // ends in a backslash
    std::string UnixRoot() const;                       // the same root as a Unix path
    // Fills the disk with a file at its root until no more than `leaveFree`
    // bytes (rounded to whole pages) are free.
    void Fill(std::int64_t leaveFree);

private:
    TempFolder control_;
    std::wstring path_;
    std::string pid_;
    std::string why_;
};

// A Unix symbolic link `link` (a Windows path) to `unixTarget`; false when it
// did not appear.
bool MakeUnixLink(const std::wstring& link, const std::string& unixTarget);
// Removes such a link again (Wine's DeleteFile follows it).
bool RemoveUnixLink(const std::wstring& link);

// This test program run again, for the tests that `filter` selects, as a
// separate Wine process started from a Unix shell that ignores SIGXFSZ: there
// a lowered limit on file size makes a write fail (with a system error, as a
// full disk does) instead of ending the process. `parameter` reaches the child
// through ChildParameter().
struct ChildRun {
    bool finished = false;
    int exitCode = -1;
    std::string output;  // what the child printed
};
ChildRun RunTestsInChild(const std::string& filter, const std::wstring& parameter, DWORD capMs = 120000);
// The same, started as a Windows child of this process, with no Unix shell
// between (so also where 32-bit code is emulated); no limit can be set there.
ChildRun RunTestsInWindowsChild(const std::string& filter, const std::wstring& parameter, DWORD capMs = 120000);
// In such a child: the parameter it was given; empty in any other process.
std::wstring ChildParameter();
// In such a child: no file this process writes may grow past `bytes` (-1: no
// limit). False when the limit could not be set.
bool LimitFileSize(std::int64_t bytes);

// A helper program built beside the test program (tests/windows/helpers/).
std::wstring HelperProgram(const std::wstring& name);

// Starts the stand-in scanner (tests/windows/helpers/scanner.cpp) on `path` and returns
// once it holds the file, which it lets go of `milliseconds` later by itself;
// false when it could not take hold. It runs on as a child of this process.
bool StartScanner(const std::wstring& path, DWORD milliseconds);

// The system's text for an error code as the program shows it: no line break,
// no trailing full stop or blank.
std::wstring SystemReason(DWORD code);

}  // namespace testkit
