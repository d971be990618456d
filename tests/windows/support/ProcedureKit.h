#pragma once
// What the installation tests and the procedure benchmark share: a presenter
// and a wait for qde::Installation that record what the run asked for, and game
// asset files that can be recognised by their content wherever a run moved them.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Installation.h"

namespace testkit {

// Services for one run of the procedure. The wait is the program's own, with
// `capMs` as the run's limit in place of the program's five minutes; the fixed
// wait of a run that can't be watched does not sleep 30 s: it waits until the
// batch file and the patcher it started have ended (every process this one
// started after the services were made), capped at `capMs`. The presenter
// records each message; cestina_byla_instalovana also goes through its real
// routine (modal box and progress follow-up) when `realSuccessRoutine` is set,
// for a DialogWatcher to answer. Renames are the system's; the pause between
// two tries of a refused rename is recorded and returns at once, since the
// file's holder here (a test holding it) does not let go in the meantime.
class ProcedureServices {
public:
    explicit ProcedureServices(bool realSuccessRoutine = false, DWORD capMs = 120000);
    qde::InstallServices Services();

    std::vector<qde::InstallerMessage> shown;
    std::vector<unsigned long> sleeps;  // the milliseconds each fixed wait was asked for
    int waits = 0;                      // the waits for a watched run
    int progressCalls = 0;              // how often a wait showed the progress
    std::vector<unsigned long> pauses;  // and each pause between two tries of a rename
    // Time stamps (QueryPerformanceCounter, in seconds) around each call, for the benchmark.
    struct Event {
        double at;
        enum Kind { Show, SleepBegin, SleepEnd } kind;  // SleepBegin/End: either wait
        qde::InstallerMessage message;
    };
    std::vector<Event> events;
    bool waitTimedOut = false;

private:
    bool realSuccessRoutine_;
    DWORD capMs_;
    std::vector<DWORD> existingChildren_;
};

double Seconds();  // a monotonic clock

// Every process whose parent chain leads to this one, by id.
std::vector<DWORD> DescendantProcesses();
// Waits until every descendant not listed in `ignore` has ended; false at the cap.
bool WaitForDescendants(const std::vector<DWORD>& ignore, DWORD capMs);

// A sparse file of `size` bytes with `tag` written at a few offsets, among them
// 0x1000 where the substitute patchers put their own mark.
void MakeTaggedFile(const std::wstring& path, std::int64_t size, const std::string& tag);
// True when the file has exactly `size` bytes and carries `tag` at all those offsets.
bool HasTag(const std::wstring& path, std::int64_t size, const std::string& tag);
// The bytes at an offset (fewer at the end of the file, none when it can't be read).
std::string BytesAt(const std::wstring& path, std::int64_t offset, std::size_t count);
// The mark a substitute patcher leaves at 0x1000 in its output ("1.1", "1.1p", "1.2").
std::string PatcherMark(const std::wstring& path);

}  // namespace testkit
