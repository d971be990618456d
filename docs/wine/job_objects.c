// What the wait for a patcher's run needs from job objects, measured: a batch
// file started through cmd.exe suspended, put in a job (kill on close, a
// completion port), resumed; the batch file starts this program detached
// ("start") to wait 2 s and ends at once. Printed: each notification from the
// port with its time, the job's count of active processes at moments, whether
// a job can be made inside a job (nested), and whether ending the job ends the
// detached process.
//   x86_64-w64-mingw32-gcc -O2 -o job_objects.exe job_objects.c
//   wine job_objects.exe
#include <stdio.h>
#include <windows.h>

static DWORD Active(HANDLE job) {
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION info;
    if (!QueryInformationJobObject(job, JobObjectBasicAccountingInformation, &info, sizeof info, NULL))
        return 0xFFFFFFFF;
    return info.ActiveProcesses;
}

static void Drain(HANDLE port, DWORD start, DWORD timeout) {
    DWORD message;
    ULONG_PTR key;
    LPOVERLAPPED detail;
    while (GetQueuedCompletionStatus(port, &message, &key, &detail, timeout))
        printf("  %5lu ms  message %lu  process %lu\n", GetTickCount() - start, message,
               (unsigned long)(ULONG_PTR)detail);
}

// Runs `batch` in a new job; `wait` the detached process's lifetime, or ends the job after 500 ms.
static void Run(const char* folder, const char* batch, int endEarly) {
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, NULL, 0, 1);
    HANDLE job = CreateJobObjectA(NULL, NULL);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {0};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    printf(" kill on close set: %d\n",
           SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits));
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association = {job, port};
    printf(" port associated: %d\n",
           SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &association, sizeof association));
    char cmd[MAX_PATH], line[1024];
    GetSystemDirectoryA(cmd, MAX_PATH);
    strcat(cmd, "\\cmd.exe");
    snprintf(line, sizeof line, "\"%s\" /c \"\"%s%s\"\"", cmd, folder, batch);
    STARTUPINFOA si = {sizeof si};
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION pi;
    const DWORD start = GetTickCount();
    if (!CreateProcessA(cmd, line, NULL, NULL, FALSE, CREATE_SUSPENDED | CREATE_NO_WINDOW, NULL, folder, &si, &pi)) {
        printf(" CreateProcess failed: %lu\n", GetLastError());
        return;
    }
    printf(" assigned: %d\n", AssignProcessToJobObject(job, pi.hProcess));
    ResumeThread(pi.hThread);
    WaitForSingleObject(pi.hProcess, 10000);
    printf(" cmd.exe ended after %lu ms; active processes %lu\n", GetTickCount() - start, Active(job));
    if (endEarly) {
        printf(" ending the job: %d\n", TerminateJobObject(job, 1));
        Sleep(300);
        printf(" active processes 300 ms later %lu\n", Active(job));
    }
    Drain(port, start, 4000);
    printf(" at the end (%lu ms): active processes %lu\n", GetTickCount() - start, Active(job));
    CloseHandle(job);
    CloseHandle(port);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
}

int main(int argc, char** argv) {
    if (argc > 1) {  // the detached "patcher"
        Sleep(2000);
        return 0;
    }
    char self[MAX_PATH], folder[MAX_PATH], batch[MAX_PATH];
    GetModuleFileNameA(NULL, self, MAX_PATH);
    GetTempPathA(MAX_PATH, folder);
    snprintf(batch, sizeof batch, "%sjob_probe.bat", folder);
    FILE* f = fopen(batch, "w");
    if (!f) return 3;
    fprintf(f, "start \"\" /b \"%s\" wait\r\n", self);
    fclose(f);

    printf("detached child, awaited:\n");
    Run(folder, "job_probe.bat", 0);
    printf("detached child, job ended early:\n");
    Run(folder, "job_probe.bat", 1);

    HANDLE outer = CreateJobObjectA(NULL, NULL);
    printf("this process put in a job: %d\n", AssignProcessToJobObject(outer, GetCurrentProcess()));
    printf("a job's process in a second job (nested):\n");
    Run(folder, "job_probe.bat", 0);
    DeleteFileA(batch);
    return 0;
}
