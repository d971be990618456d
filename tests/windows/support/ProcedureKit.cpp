// The recording presenter and wait of the installation tests and the procedure benchmark: see ProcedureKit.h.
#include "ProcedureKit.h"

#include <tlhelp32.h>

#include <algorithm>
#include <map>

#include "TestKit.h"
#include "InstallerMessages.h"

namespace testkit {

// The counter frequency is queried once, on the first call, and kept in a static. Each call
// divides the current count by it, giving seconds from an arbitrary start, so only differences
// between two calls mean anything.
double Seconds() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / frequency;
}

// Takes one snapshot of every process and builds a parent-to-child map from it. It then walks from
// this process with a stack, so the result is in walk order, not start order. A failed snapshot
// gives an empty list.
std::vector<DWORD> DescendantProcesses() {
    std::vector<DWORD> found;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    std::multimap<DWORD, DWORD> children;  // parent -> child
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    // Entries naming themselves as their own parent are left out, or the walk would find them as
    // their own child.
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
        if (entry.th32ProcessID != entry.th32ParentProcessID)
            children.emplace(entry.th32ParentProcessID, entry.th32ProcessID);
    CloseHandle(snapshot);
    std::vector<DWORD> pending{GetCurrentProcessId()};
    while (!pending.empty()) {
        const DWORD parent = pending.back();
        pending.pop_back();
        const auto range = children.equal_range(parent);
        for (auto it = range.first; it != range.second; ++it) {
            // Parent ids in a snapshot may name a process that has ended and whose id was reused,
            // which can form a cycle. Skipping ids already found keeps the walk finite.
            if (std::find(found.begin(), found.end(), it->second) != found.end()) continue;
            found.push_back(it->second);
            pending.push_back(it->second);
        }
    }
    return found;
}

// Polls with a fresh process list each round. The unsigned subtraction of tick counts stays
// correct when GetTickCount wraps around.
bool WaitForDescendants(const std::vector<DWORD>& ignore, DWORD capMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        std::vector<DWORD> running = DescendantProcesses();
        running.erase(
            std::remove_if(running.begin(), running.end(),
                           [&](DWORD id) { return std::find(ignore.begin(), ignore.end(), id) != ignore.end(); }),
            running.end());
        if (running.empty()) return true;
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= capMs) return false;
        // Wait on the first one; the next round looks again, since a batch file
        // starts its patcher only after we looked.
        if (HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, running.front())) {
            // Waits at most 200 ms, or whatever is left of the cap, so processes started in the
            // meantime are seen soon. For example, with capMs 120000 and 119950 elapsed, it waits
            // 50 ms.
            WaitForSingleObject(process, std::min<DWORD>(capMs - elapsed, 200));
            CloseHandle(process);
        } else {
            // The process could not be opened, for example because it already ended; a short sleep
            // keeps the loop from spinning before the next look.
            Sleep(10);
        }
    }
}

// Processes that already descend from this one when the services are made are ignored by every
// fixed wait, so only later ones count.
ProcedureServices::ProcedureServices(bool realSuccessRoutine, DWORD capMs)
    : realSuccessRoutine_(realSuccessRoutine), capMs_(capMs), existingChildren_(DescendantProcesses()) {}

// Every lambda captures this, so this object must outlive every use of the returned services.
qde::InstallServices ProcedureServices::Services() {
    return {[this](unsigned long ms) {
                sleeps.push_back(ms);
                events.push_back({Seconds(), Event::SleepBegin, {}});
                if (!WaitForDescendants(existingChildren_, capMs_)) waitTimedOut = true;
                events.push_back({Seconds(), Event::SleepEnd, {}});
            },
            [this](qde::InstallerMessage message) {
                events.push_back({Seconds(), Event::Show, message});
                shown.push_back(message);
                // Every message is recorded, but only this one also reaches the real routine, so
                // its modal box appears for a DialogWatcher to answer.
                if (realSuccessRoutine_ && message == qde::InstallerMessage::cestina_byla_instalovana)
                    ShowInstallerMessage(message);
            },
            qde::InstallServices::System().rename,
            qde::InstallServices::System().replace,
            qde::InstallServices::System().link,
            [this](unsigned long ms) { pauses.push_back(ms); },
            [](const std::wstring&) {},
            [this](qde::PatcherRun& run, const std::function<void()>& progress) {
                ++waits;
                events.push_back({Seconds(), Event::SleepBegin, {}});
                // capMs_ replaces the program's own limit. Each progress tick is counted and then
                // passed on to the program's callback.
                const bool ended = run.Wait(capMs_, [&] {
                    ++progressCalls;
                    progress();
                });
                // A timeout is only recorded here; the false result still tells the program that
                // the run did not end.
                if (!ended) waitTimedOut = true;
                events.push_back({Seconds(), Event::SleepEnd, {}});
                return ended;
            }};
}

namespace {

// The candidate offsets are the start, 0x1000, the middle and the last tag-sized stretch; a
// candidate is kept only when the whole tag fits and it is not already listed. For size 0x2000 and
// tag size 8 this gives {0, 0x1000, 0x1FF8}, since the middle repeats 0x1000. For size 16 it gives
// {0, 8}, and a file smaller than the tag gives none.
std::vector<std::int64_t> TagOffsets(std::int64_t size, std::size_t tagSize) {
    const auto tag = static_cast<std::int64_t>(tagSize);
    std::vector<std::int64_t> offsets;
    for (std::int64_t at : {std::int64_t{0}, std::int64_t{0x1000}, size / 2, size - tag})
        if (at >= 0 && at + tag <= size && std::find(offsets.begin(), offsets.end(), at) == offsets.end())
            offsets.push_back(at);
    return offsets;
}

}  // namespace

void MakeTaggedFile(const std::wstring& path, std::int64_t size, const std::string& tag) {
    MakeFileOfSize(path, size);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    // If the file cannot be reopened, it is left at its size without tags.
    if (h == INVALID_HANDLE_VALUE) return;
    for (std::int64_t at : TagOffsets(size, tag.size())) {
        LARGE_INTEGER to;
        to.QuadPart = at;
        SetFilePointerEx(h, to, nullptr, FILE_BEGIN);
        DWORD written = 0;
        WriteFile(h, tag.data(), static_cast<DWORD>(tag.size()), &written, nullptr);
    }
    CloseHandle(h);
}

// The read position comes from the OVERLAPPED offset, split into a low and a high half. The share
// modes let it read a file that another handle holds, even one opened for deletion. A short read
// shrinks the result, for example 16 bytes for 64 requested at 0x1000 in a file of 0x1010 bytes. A
// failed read gives an empty result.
std::string BytesAt(const std::wstring& path, std::int64_t offset, std::size_t count) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return {};
    std::string bytes(count, '\0');
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!ReadFile(h, bytes.data(), static_cast<DWORD>(count), &read, &at)) read = 0;
    CloseHandle(h);
    bytes.resize(read);
    return bytes;
}

bool HasTag(const std::wstring& path, std::int64_t size, const std::string& tag) {
    // The size is checked first because the offsets depend on it. A missing file reports -1, so it
    // never matches.
    if (FileSizeOf(path) != size) return false;
    for (std::int64_t at : TagOffsets(size, tag.size()))
        if (BytesAt(path, at, tag.size()) != tag) return false;
    return true;
}

// Returns empty unless the 64 bytes at 0x1000 start with the fixed head. Otherwise it returns the
// word after the head, up to the next space or the end of those bytes. For example, a head
// followed by "1.1p build" gives "1.1p".
std::string PatcherMark(const std::wstring& path) {
    static const std::string head = "QDE-CZ substitute patch ";
    const std::string mark = BytesAt(path, 0x1000, 64);
    if (mark.compare(0, head.size(), head) != 0) return {};
    const std::string rest = mark.substr(head.size());
    return rest.substr(0, rest.find(' '));
}

}  // namespace testkit
