#include "PatcherRun.h"

#include <algorithm>

#include "Exceptions.h"
#include "NumberFormat.h"
#include "SysUtils.h"
#include "SystemDlls.h"
#include "Waiting.h"

using namespace vcl;

namespace qde {

namespace {

// A refused launch: the system's text for the code, as the shell reports it.
[[noreturn]] void RaiseLaunchError(DWORD code, const std::wstring& FFile) {
    std::wstring text = SysErrorMessage(code);
    if (text.empty()) text = L"The system could not start " + FFile + L" (error " + qde::IntegerText(code) + L")";
    throw EOSError(code, text);
}

// The system's command interpreter, by its full path: never one that the
// working folder or PATH would offer.
std::wstring CommandInterpreter() {
    std::wstring folder(MAX_PATH, L'\0');
    const UINT n = GetSystemDirectoryW(folder.data(), static_cast<UINT>(folder.size()));
    if (n == 0 || n >= folder.size()) RaiseLastOSError(GetLastError());
    folder.resize(n);
    return folder + L"\\cmd.exe";
}

// A job that ends its processes when it is closed (also when the program
// ends unexpectedly) and reports their starts and its emptiness to `port`.
// Nothing when the system gives none.
KernelHandle MakeJob(const KernelHandle& port) {
    KernelHandle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) return job;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);
    if (port) {
        JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{};
        association.CompletionKey = job.get();
        association.CompletionPort = port.get();
        SetInformationJobObject(job.get(), JobObjectAssociateCompletionPortInformation, &association,
                                sizeof association);
    }
    return job;
}

}  // namespace

PatcherRun PatcherRun::Start(const std::wstring& FFile, const std::wstring& FDirectory, const std::wstring& FOperation,
                             const std::wstring& FParameters) {
    PatcherRun run;
    run.port_.reset(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
    run.job_ = MakeJob(run.port_);
    if (run.job_) {
        // The working folder as the shell takes it (a relative one, as an
        // empty path field makes, counts from the current folder). The file is
        // looked for there only, and a missing one is refused with the text
        // the shell gives for it.
        const std::wstring folder = ExpandFileName(FDirectory);
        const std::wstring file = folder + FFile;
        if (GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) RaiseLaunchError(GetLastError(), FFile);
        const std::wstring interpreter = CommandInterpreter();
        // cmd /c takes the whole rest of the line as the command, less its
        // outer quotes: the file's own quotes stay, whatever its path holds.
        std::wstring line = L"\"" + interpreter + L"\" /c \"\"" + file + L"\"" +
                            (FParameters.empty() ? L"" : L" " + FParameters) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESHOWWINDOW;
        startup.wShowWindow = SW_HIDE;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(interpreter.c_str(), line.data(), nullptr, nullptr, FALSE,
                            CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, folder.c_str(), &startup, &process))
            RaiseLaunchError(GetLastError(), FFile);
        KernelHandle thread(process.hThread);
        KernelHandle handle(process.hProcess);
        if (AssignProcessToJobObject(run.job_.get(), handle.get())) {
            run.launched_ = GetTickCount();
            run.seen_.push_back(process.dwProcessId);
            run.processes_.push_back(std::move(handle));
            ResumeThread(thread.get());
            return run;
        }
        // No job can hold it: it never ran a single instruction.
        TerminateProcess(handle.get(), ERROR_NOT_SUPPORTED);
        WaitForSingleObject(handle.get(), 5000);
        run.job_.reset();
        run.port_.reset();
    }

    // Started as the shell starts it: returns at once, nothing to watch.
    const auto shellExecute = vcl::ShellExecuteFunction();
    if (!shellExecute)
        throw EOSError(ERROR_MOD_NOT_FOUND, L"The system's shell library (shell32.dll) could not be loaded");
    const HINSTANCE FHInst =
        shellExecute(nullptr, FOperation.c_str(), FFile.c_str(), FParameters.c_str(), FDirectory.c_str(), SW_HIDE);
    const auto result = reinterpret_cast<UINT_PTR>(FHInst);
    if (result <= 32) RaiseLaunchError(static_cast<DWORD>(result), FFile);
    run.launched_ = GetTickCount();
    return run;
}

PatcherRun::~PatcherRun() {
    // Closing the job ends what is left in it; ended here as well where the
    // job could not be told to.
    if (job_) TerminateJobObject(job_.get(), ERROR_CANCELLED);
}

std::optional<DWORD> PatcherRun::ActiveProcesses() const {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (!job_ || !QueryInformationJobObject(job_.get(), JobObjectBasicAccountingInformation, &accounting,
                                            sizeof accounting, nullptr))
        return std::nullopt;
    return accounting.ActiveProcesses;
}

bool PatcherRun::Ended() {
    ReadNotifications();
    if (noneLeft_) return true;
    // Where the job can't be asked, the processes known to have started decide.
    const auto active = ActiveProcesses();
    return active ? *active == 0 : processes_.empty();
}

void PatcherRun::WaitAWhile(DWORD milliseconds) {
    std::vector<HANDLE> handles;
    for (const KernelHandle& process : processes_) handles.push_back(process.get());
    if (const auto ended = WaitWithWindowsAlive(handles, milliseconds))
        processes_.erase(processes_.begin() + static_cast<std::ptrdiff_t>(*ended));
}

void PatcherRun::ReadNotifications() {
    if (!port_) return;
    DWORD message = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED detail = nullptr;
    while (GetQueuedCompletionStatus(port_.get(), &message, &key, &detail, 0)) {
        if (message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) noneLeft_ = true;
        if (message != JOB_OBJECT_MSG_NEW_PROCESS) continue;
        const auto id = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(detail));
        if (std::find(seen_.begin(), seen_.end(), id) != seen_.end()) continue;
        seen_.push_back(id);
        // Watched as long as there is room; beyond that the next look finds it.
        if (processes_.size() >= MAXIMUM_WAIT_OBJECTS - 1) continue;
        KernelHandle process(OpenProcess(SYNCHRONIZE, FALSE, id));
        if (process) processes_.push_back(std::move(process));
    }
}

bool PatcherRun::Wait(DWORD limit, const std::function<void()>& tick, DWORD tickMs) {
    if (!job_) return false;
    for (;;) {
        if (Ended()) return true;
        const DWORD elapsed = GetTickCount() - launched_;
        if (elapsed >= limit) break;
        if (tick) tick();
        WaitAWhile(std::min(tickMs, limit - elapsed));
    }
    End();
    return false;
}

void PatcherRun::End() {
    TerminateJobObject(job_.get(), ERROR_TIMEOUT);
    // What was ended takes a moment to go; the files it held are free after.
    const DWORD start = GetTickCount();
    while (!Ended() && GetTickCount() - start < 10000) WaitAWhile(100);
}

}  // namespace qde
