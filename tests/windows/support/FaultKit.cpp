// The fault tests' kit (folders that refuse writing, a disk that fills up, fingerprints): see FaultKit.h.
#include "FaultKit.h"

#include <sddl.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace testkit {

namespace {

// Calls done once before any wait, so even a cap of 0 gives one check, then polls every 10 ms.
// Elapsed time is taken as an unsigned difference of GetTickCount values, which stays right across
// the counter's wraparound; false once capMs have passed without done.
bool WaitUntil(DWORD capMs, const std::function<bool()>& done) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (done()) return true;
        if (GetTickCount() - start >= capMs) return false;
        Sleep(10);
    }
}

// Arguments as the Windows command line carries them; Wine splits them again
// by the same rules for a Unix program.
std::wstring CommandLine(const std::vector<std::string>& argv) {
    // Each argument is put in double quotes and any quote inside it gets a backslash, so {"ln", "a
    // b"} becomes "ln" "a b". Each byte is widened on its own, through unsigned char so bytes
    // above 127 don't turn negative.
    std::wstring line;
    for (const std::string& arg : argv) {
        if (!line.empty()) line += L' ';
        line += L'"';
        for (const char c : arg) {
            if (c == '"') line += L'\\';
            line += static_cast<wchar_t>(static_cast<unsigned char>(c));
        }
        line += L'"';
    }
    return line;
}

// The SDDL text becomes a descriptor, of which only the DACL is set on the folder. The converted
// descriptor is freed whether or not setting it worked. Returns false when either step fails.
bool ApplyAccessList(const std::wstring& folder, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr))
        return false;
    const BOOL ok = SetFileSecurityW(folder.c_str(), DACL_SECURITY_INFORMATION, descriptor);
    LocalFree(descriptor);
    return ok != FALSE;
}

}  // namespace

// Under Wine exactly when WineVersion() gives any text.
bool UnderWine() {
    return !WineVersion().empty();
}

// wine_get_unix_file_name is looked up in kernel32 at run time. Where it is absent, or it returns
// null, the result is empty. Its answer lies on the process heap and is freed once copied.
std::string UnixPath(const std::wstring& path) {
    using UnixName = char*(CDECL*)(LPCWSTR);
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixName) return {};
    char* name = unixName(path.c_str());
    if (!name) return {};
    std::string result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

// argv[0] must be an absolute Unix path; it is reached through drive Z: with slashes turned round,
// so /bin/sh becomes Z:\bin\sh. The handles are closed at once and nothing waits for the program.
bool StartUnixProgram(const std::vector<std::string>& argv) {
    if (argv.empty() || !UnderWine()) return false;
    std::wstring program = L"Z:";
    for (const char c : argv[0]) program += c == '/' ? L'\\' : static_cast<wchar_t>(c);
    std::wstring line = CommandLine(argv);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    if (process.hProcess) CloseHandle(process.hProcess);
    if (process.hThread) CloseHandle(process.hThread);
    return true;
}

// Sharing read, write and delete lets a file that another process holds open still be read. A
// missing file or a folder leaves size at -1. Otherwise the CRC runs over 1 MiB chunks until end
// of file or the first failed read.
Fingerprint FingerprintOf(const std::wstring& path) {
    Fingerprint print;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return print;
    if (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
        CloseHandle(h);
        return print;
    }
    std::vector<unsigned char> buffer(1 << 20);
    uLong crc = crc32(0L, Z_NULL, 0);
    std::int64_t size = 0;
    DWORD read = 0;
    while (ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) && read > 0) {
        crc = crc32(crc, buffer.data(), read);
        size += read;
    }
    CloseHandle(h);
    print.size = size;
    print.crc = static_cast<std::uint32_t>(crc);
    return print;
}

// ---- A folder nobody may change ------------------------------------------------------

UnwritableFolder::UnwritableFolder(const std::wstring& folder) : folder_(folder) {
    // Deny adding files, adding folders and removing entries; allow the rest.
    applied_ = ApplyAccessList(folder_, L"D:P(D;;0x46;;;WD)(A;OICI;FA;;;WD)");
}

// Only when the constructor's list took hold, an unprotected allow-all list is set back.
UnwritableFolder::~UnwritableFolder() {
    if (applied_) ApplyAccessList(folder_, L"D:(A;OICI;FA;;;WD)");
}

// ---- A small disk ----------------------------------------------------------------

SmallDisk::SmallDisk(std::int64_t bytes) : control_(L"disk") {
    // Every early return leaves path_ empty with the reason in why_, so Ready() is false.
    if (!UnderWine()) {
        why_ = "not running under Wine";
        return;
    }
    const std::string base = UnixPath(control_.Path());
    if (base.empty()) {
        why_ = "no Unix path for " + Utf8(control_.Path());
        return;
    }
    // The tmpfs is mounted over mnt only inside the helper's namespace, so seen from here mnt
    // stays an empty folder.
    MakeFolder(control_ / L"mnt\\");
    WriteFileBytes(control_ / L"alive", "");
    // Each path is single-quoted for the shell.
    const std::string mnt = "'" + base + "mnt'", pid = "'" + base + "pid'", alive = "'" + base + "alive'";
    // The helper keeps the namespace, and with it the disk, while "alive" exists
    // (ten minutes at most, should the test never say otherwise); its working
    // folder is the disk's root.
    const std::string script = "mount -t tmpfs -o size=" + std::to_string(bytes) + ",mode=0777 tmpfs " + mnt +
                               " && cd " + mnt + " && echo $$ > " + pid + ".part && mv " + pid + ".part " + pid +
                               " && i=0 && while [ -e " + alive +
                               " ] && [ $i -lt 6000 ]; do sleep 0.1; i=$((i+1)); done";
    // --map-root-user makes the user root of its own namespace, which lets it mount. The pid goes
    // to pid.part and is then renamed, so pid never appears half written.
    if (!StartUnixProgram({"/usr/bin/unshare", "--user", "--map-root-user", "--mount", "/bin/sh", "-c", script})) {
        why_ = "cannot start unshare";
        return;
    }
    // The pid file appears only after the mount and cd succeeded, since the script chains them
    // with &&.
    if (!WaitUntil(10000, [&] { return Exists(control_ / L"pid"); })) {
        why_ = "no tmpfs in a user namespace (unshare --user --mount failed)";
        return;
    }
    pid_ = ReadFileBytes(control_ / L"pid");
    while (!pid_.empty() && (pid_.back() == '\n' || pid_.back() == '\r')) pid_.pop_back();
    // The helper's working folder is the tmpfs root inside its namespace, and /proc/<pid>/cwd
    // leads there from outside.
    const std::wstring root = L"Z:\\proc\\" + std::wstring(pid_.begin(), pid_.end()) + L"\\cwd\\";
    // The disk is there when a file written through that path lands on it.
    WriteFileBytes(root + L"probe", "probe");
    // The probe must read back through root and must not show up in mnt. Showing up in mnt would
    // mean root is just the plain folder, not a separate disk.
    if (ReadFileBytes(root + L"probe") != "probe" || Exists(control_ / L"mnt\\probe")) {
        why_ = "the namespace's disk can't be reached through /proc";
        return;
    }
    DeleteFileW((root + L"probe").c_str());
    path_ = root;
}

// Removing alive ends the helper's loop within about 0.1 s. Its /proc entry going away means the
// namespace, and with it the disk, is gone. That wait is capped at 10 s.
SmallDisk::~SmallDisk() {
    DeleteFileW((control_ / L"alive").c_str());
    if (!pid_.empty()) {
        const std::wstring process = L"Z:\\proc\\" + std::wstring(pid_.begin(), pid_.end());
        WaitUntil(10000, [&] { return !Exists(process); });
    }
}

// Names the same folder as Path(), through the helper's /proc entry.
std::string SmallDisk::UnixRoot() const {
    return "/proc/" + pid_ + "/cwd/";
}

// Written in 64 KiB blocks of 'F' until a write fails or comes up short, then cut back by
// leaveFree. For example, 1,048,576 bytes written with leaveFree 100,000 leaves a 948,576-byte
// file. With leaveFree at or above the total, the file is cut to nothing.
void SmallDisk::Fill(std::int64_t leaveFree) {
    const std::wstring filler = path_ + L"filler.bin";
    HANDLE h = CreateFileW(filler.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    const std::vector<char> block(64 * 1024, 'F');
    std::int64_t total = 0;
    for (;;) {
        DWORD written = 0;
        const BOOL ok = WriteFile(h, block.data(), static_cast<DWORD>(block.size()), &written, nullptr);
        total += written;
        if (!ok || written < block.size()) break;
    }
    // Written until the disk refused more; give back what should stay free.
    LARGE_INTEGER end;
    end.QuadPart = total > leaveFree ? total - leaveFree : 0;
    SetFilePointerEx(h, end, nullptr, FILE_BEGIN);
    SetEndOfFile(h);
    CloseHandle(h);
}

// ln runs with no handle to wait on, so success is the link's name showing in its folder's listing
// within 10 s. Folder is everything up to and including the last backslash. With no backslash, cut
// + 1 wraps to 0: folder is empty and name is the whole path.
bool MakeUnixLink(const std::wstring& link, const std::string& unixTarget) {
    const std::string unixLink = UnixPath(link);
    if (unixLink.empty() || !StartUnixProgram({"/bin/ln", "-s", unixTarget, unixLink})) return false;
    const auto cut = link.find_last_of(L'\\');
    const std::wstring folder = link.substr(0, cut + 1), name = link.substr(cut + 1);
    return WaitUntil(10000, [&] {
        for (const std::wstring& entry : ListFolder(folder))
            if (entry == name) return true;
        return false;
    });
}

// rm -f gives no result to read, so success is the name being gone from the folder's listing
// within 10 s.
bool RemoveUnixLink(const std::wstring& link) {
    const std::string unixLink = UnixPath(link);
    if (unixLink.empty() || !StartUnixProgram({"/bin/rm", "-f", unixLink})) return false;
    const auto cut = link.find_last_of(L'\\');
    const std::wstring folder = link.substr(0, cut + 1), name = link.substr(cut + 1);
    return WaitUntil(10000, [&] {
        const std::vector<std::wstring> entries = ListFolder(folder);
        return std::find(entries.begin(), entries.end(), name) == entries.end();
    });
}

// ---- A child run of this test program -----------------------------------------------

namespace {
// Empty when unset, or when the value needs 4096 or more characters; the call then returns the
// size needed instead of the length.
std::wstring Environment(const wchar_t* name) {
    wchar_t buffer[4096] = L"";
    const DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
    return n > 0 && n < 4096 ? std::wstring(buffer) : std::wstring();
}
}  // namespace

// Every run gets a fresh control folder for the child's output, pid and exit code. A failed Unix
// path lookup for it or for this program means no Wine.
ChildRun RunTestsInChild(const std::string& filter, const std::wstring& parameter, DWORD capMs) {
    ChildRun run;
    wchar_t self[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    TempFolder control(L"child");
    const std::string base = UnixPath(control.Path()), program = UnixPath(self);
    if (base.empty() || program.empty()) {
        run.output = "not running under Wine";
        return run;
    }
    // The shell starts the child in the background to learn its process id,
    // which the child needs to set its own limits.
    const std::string script = "trap '' XFSZ; QDE_FAULT_CHILD='" + Utf8(parameter) + "' QDE_FAULT_CONTROL='" +
                               Utf8(control.Path()) + "' \"${WINELOADER:-/usr/lib/wine/wine64}\" '" + program +
                               "' --gtest_filter='" + filter + "' >'" + base + "output' 2>&1 & echo $! >'" + base +
                               "pid'; wait $!; echo $? >'" + base + "rc.part'; mv '" + base + "rc.part' '" + base +
                               "rc'";
    // The filter and parameter are placed inside single quotes in the script. The exit code goes
    // to rc.part and is renamed to rc, so rc exists only when complete.
    if (!StartUnixProgram({"/bin/sh", "-c", script})) {
        run.output = "cannot start /bin/sh";
        return run;
    }
    // Output is read even on a timeout, giving what the child printed so far. exitCode stays -1
    // unless rc appeared.
    run.finished = WaitUntil(capMs, [&] { return Exists(control / L"rc"); });
    run.output = ReadFileBytes(control / L"output");
    if (run.finished) run.exitCode = std::atoi(ReadFileBytes(control / L"rc").c_str());
    return run;
}

// The output file's handle is inheritable and serves as both stdout and stderr. The filter is
// widened byte by byte.
ChildRun RunTestsInWindowsChild(const std::string& filter, const std::wstring& parameter, DWORD capMs) {
    ChildRun run;
    wchar_t self[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    TempFolder control(L"child");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const std::wstring outputPath = control / L"output";
    HANDLE output = CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (output == INVALID_HANDLE_VALUE) {
        run.output = "cannot create the child's output file";
        return run;
    }
    std::wstring line = L"\"" + std::wstring(self) + L"\" --gtest_filter=" + std::wstring(filter.begin(), filter.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = output;
    PROCESS_INFORMATION process{};
    // The child inherits the parameter through the environment, as the shell's child does.
    SetEnvironmentVariableW(L"QDE_FAULT_CHILD", parameter.c_str());
    const BOOL started =
        CreateProcessW(self, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableW(L"QDE_FAULT_CHILD", nullptr);
    // Only the child holds the output file from here on.
    CloseHandle(output);
    if (!started) {
        run.output = "cannot start the child";
        return run;
    }
    CloseHandle(process.hThread);
    run.finished = WaitForSingleObject(process.hProcess, capMs) == WAIT_OBJECT_0;
    DWORD code = 0;
    if (run.finished && GetExitCodeProcess(process.hProcess, &code)) run.exitCode = static_cast<int>(code);
    // On timeout the child is ended with code 1, but exitCode stays -1.
    if (!run.finished) TerminateProcess(process.hProcess, 1);
    CloseHandle(process.hProcess);
    run.output = ReadFileBytes(outputPath);
    return run;
}

std::wstring ChildParameter() {
    return Environment(L"QDE_FAULT_CHILD");
}

// counter gives each call its own marker file, so a marker left by an earlier call is not taken
// for this one's.
bool LimitFileSize(std::int64_t bytes) {
    static int counter = 0;
    const std::wstring control = Environment(L"QDE_FAULT_CONTROL");
    if (control.empty()) return false;
    // The shell writes the child's process id just after starting it.
    std::string pid;
    WaitUntil(10000, [&] {
        pid = ReadFileBytes(control + L"pid");
        // A trailing newline means echo finished writing the pid.
        return !pid.empty() && pid.back() == '\n';
    });
    while (!pid.empty() && (pid.back() == '\n' || pid.back() == '\r')) pid.pop_back();
    const std::wstring done = control + L"limited" + std::to_wstring(++counter);
    // -1, or any negative value, becomes prlimit's "unlimited".
    const std::string limit = bytes < 0 ? "unlimited" : std::to_string(bytes);
    if (pid.empty() ||
        !StartUnixProgram(
            {"/bin/sh", "-c", "prlimit --pid " + pid + " --fsize=" + limit + ": && touch '" + UnixPath(done) + "'"}))
        return false;
    // touch runs only when prlimit succeeded, so the marker appearing within 10 s is the success.
    return WaitUntil(10000, [&] { return Exists(done); });
}

// The folder of this program, with its backslash, followed by name.
std::wstring HelperProgram(const std::wstring& name) {
    wchar_t self[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

// The command line is the quoted helper, the quoted path and the milliseconds. Only an 'R' from
// the scanner counts as holding the file. Its handle is closed, but the process runs on.
bool StartScanner(const std::wstring& path, DWORD milliseconds) {
    const ReadyChild scanner = StartAndAwaitReady(
        L"\"" + HelperProgram(L"scanner.exe") + L"\" \"" + path + L"\" " + std::to_wstring(milliseconds),
        GetStdHandle(STD_INPUT_HANDLE));
    if (scanner.process) CloseHandle(scanner.process);
    return scanner.said == 'R';
}

// Language 0 lets the system pick. Trailing blanks, line breaks and full stops are cut, so "Access
// is denied.\r\n" becomes "Access is denied".
std::wstring SystemReason(DWORD code) {
    wchar_t buffer[1024] = L"";
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buffer, 1024, nullptr);
    std::wstring text = buffer;
    while (!text.empty() &&
           (text.back() == L' ' || text.back() == L'\r' || text.back() == L'\n' || text.back() == L'.'))
        text.pop_back();
    return text;
}

}  // namespace testkit
