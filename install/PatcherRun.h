#pragma once
// A patcher's run: its batch file started so that the program can tell when it
// and every process it started (the patcher, anything the patcher starts, also
// detached ones) have ended, and the wait for that.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Handles.h"

namespace qde {

// The longest a patcher's run may take, from its launch: then whatever of it
// still runs is ended.
constexpr DWORD kPatcherRunLimit = 5 * 60 * 1000;

class PatcherRun {
public:
    // Starts the batch file `FFile`, found in the working folder `FDirectory`,
    // hidden, with `FParameters`, through the system's command interpreter, in
    // a job of its own that it is in from its first instruction. Where the
    // system can't give it one (the program is itself in a job that allows no
    // nested job), it is started as the shell starts it, with `FOperation`, and
    // nothing can be watched. A refused start raises the system's text.
    static PatcherRun Start(const std::wstring& FFile, const std::wstring& FDirectory, const std::wstring& FOperation,
                            const std::wstring& FParameters);

    PatcherRun(PatcherRun&&) noexcept = default;
    PatcherRun& operator=(PatcherRun&&) noexcept = default;
    // Whatever of the run still runs ends with it.
    ~PatcherRun();

    // False when the shell started it: its end can't be known.
    bool Watched() const noexcept { return static_cast<bool>(job_); }

    // Waits, with the windows alive, until the batch file and everything it
    // started have ended, at most `limit` ms from the launch; then ends what
    // is left of the run and waits for that. `tick` runs before each look and
    // at least every `tickMs`. True when the run ended by itself.
    bool Wait(DWORD limit, const std::function<void()>& tick, DWORD tickMs = 100);

    // Processes of the run still alive; nothing when the job can't be asked.
    std::optional<DWORD> ActiveProcesses() const;

private:
    PatcherRun() = default;
    // Reads the job's notifications: processes that started are watched, and
    // the one that says no process is left ends the wait.
    void ReadNotifications();
    bool Ended();
    // Waits with the windows alive for a process of the run to end, at most `milliseconds`.
    void WaitAWhile(DWORD milliseconds);
    void End();

    vcl::KernelHandle job_;
    vcl::KernelHandle port_;
    std::vector<vcl::KernelHandle> processes_;  // still to end, as far as is known
    std::vector<DWORD> seen_;                   // every process id the run had
    bool noneLeft_ = false;
    DWORD launched_ = 0;  // GetTickCount at the launch
};

}  // namespace qde
