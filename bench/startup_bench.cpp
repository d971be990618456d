// Start-up and memory at idle, the installer against its floor, in the same run.
//
// Each round starts each program (the order alternates) in a fresh working
// folder with a fresh empty temporary folder (TMP/TEMP), and measures from just
// before CreateProcessW to the moment its main window is visible and all eight
// payloads lie complete in that temporary folder. Both programs show their main
// window only after writing the payloads, loading the read-me and starting the
// music, so "visible" means all of that is done. Neither program knows it is
// being timed: it is found from outside, by process id, window class and files.
// After a settling time the process's memory counters are read
// (GetProcessMemoryInfo), then the process is ended.
//
//   startup_bench.exe ROUNDS [SETTLE_MS [CANDIDATE.exe]]
// with QDE_cz_v12.exe and floor_startup.exe beside it (the Wine bench's
// QDE_HARNESS_FILES puts them there). One warm-up round is not counted. A
// candidate (another build of the installer, beside it too) joins the same
// rounds, for telling whether a change to the program helps.
//
//   startup_bench.exe ROUNDS SETTLE_MS --dpi N
// times the installer at the system DPI N against itself at 96 DPI instead of
// against the floor, alternating in the same rounds: the system's DPI
// (HKCU\Control Panel\Desktop\LogPixels, read by a process when it starts)
// is set before each start and removed at the end.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchPayloads.h"
#include "BenchKit.h"

namespace {

using bench::Median;
using bench::Now;
using bench::RemoveTree;

std::wstring Folder(const std::wstring& path) {
    return path.substr(0, path.find_last_of(L'\\') + 1);
}

std::wstring OwnFolder() {
    wchar_t path[MAX_PATH * 2] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
    return Folder(path);
}

struct Program {
    const char* label;
    std::wstring exe;
    const wchar_t* windowClass;
    DWORD dpi = 0;  // the system DPI to start it at; 0: as the system has it
};

// The system DPI the next process starts at (0: none set).
void SetSystemDpi(DWORD dpi) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    if (dpi)
        RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
    else
        RegDeleteValueW(key, L"LogPixels");
    RegCloseKey(key);
}

struct Sample {
    double ms = 0;
    double peakWorkingSetKiB = 0;
    double workingSetKiB = 0;
    double privateKiB = 0;
};

struct Expected {
    std::wstring file;
    DWORD size;
};

// The payload sizes, from the floor's own resources: the same payloads.rc.
std::vector<Expected> ExpectedPayloads(const std::wstring& floorExe) {
    std::vector<Expected> expected;
    HMODULE module =
        LoadLibraryExW(floorExe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) return expected;
    for (const bench::Payload& payload : bench::kPayloads) {
        HRSRC info = FindResourceW(module, payload.resource, L"EXEFILE");
        if (!info) {
            expected.clear();
            break;
        }
        expected.push_back({payload.file, SizeofResource(module, info)});
    }
    FreeLibrary(module);
    return expected;
}

// The program's main window once it is visible. Asked of the window system by
// class, so that a poll is a few requests: the timer polls every millisecond,
// and enumerating every window with its owner, style and class each time would
// keep the window system (under Wine, its one server process) busy with the
// timer's questions while the timed program makes its windows.
HWND ShownWindow(DWORD pid, const wchar_t* windowClass) {
    for (HWND window = FindWindowExW(nullptr, nullptr, windowClass, nullptr); window;
         window = FindWindowExW(nullptr, window, windowClass, nullptr)) {
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        if (owner == pid && IsWindowVisible(window)) return window;
    }
    return nullptr;
}

bool PayloadsComplete(const std::wstring& temp, const std::vector<Expected>& expected) {
    for (const Expected& e : expected) {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW((temp + e.file).c_str(), GetFileExInfoStandard, &data)) return false;
        if (data.nFileSizeHigh != 0 || data.nFileSizeLow != e.size) return false;
    }
    return true;
}

// This process's environment with TMP and TEMP replaced.
std::vector<wchar_t> EnvironmentWithTemp(const std::wstring& temp) {
    std::vector<wchar_t> block;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* entry = strings; *entry; entry += lstrlenW(entry) + 1) {
        if (CompareStringOrdinal(entry, 4, L"TMP=", 4, TRUE) == CSTR_EQUAL ||
            CompareStringOrdinal(entry, 5, L"TEMP=", 5, TRUE) == CSTR_EQUAL)
            continue;
        block.insert(block.end(), entry, entry + lstrlenW(entry) + 1);
    }
    FreeEnvironmentStringsW(strings);
    // The temporary folder as the system reports it has no trailing backslash in the variable.
    const std::wstring folder = temp.substr(0, temp.size() - 1);
    for (const std::wstring& entry : {L"TMP=" + folder, L"TEMP=" + folder})
        block.insert(block.end(), entry.c_str(), entry.c_str() + entry.size() + 1);
    block.push_back(L'\0');
    return block;
}

bool RunOnce(const Program& program, const std::wstring& root, const std::vector<Expected>& expected, DWORD settleMs,
             Sample& sample) {
    const std::wstring temp = root + L"tmp\\";
    const std::wstring work = root + L"work\\";
    CreateDirectoryW(root.c_str(), nullptr);
    CreateDirectoryW(temp.c_str(), nullptr);
    CreateDirectoryW(work.c_str(), nullptr);
    std::vector<wchar_t> environment = EnvironmentWithTemp(temp);
    std::wstring commandLine = L"\"" + program.exe + L"\"";

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (program.dpi) SetSystemDpi(program.dpi);
    const double start = Now();
    if (!CreateProcessW(program.exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        environment.data(), work.c_str(), &startup, &process)) {
        std::fprintf(stderr, "%s: cannot start (error %lu)\n", program.label, GetLastError());
        return false;
    }
    bool shown = false;
    while (Now() - start < 60) {
        if (ShownWindow(process.dwProcessId, program.windowClass) && PayloadsComplete(temp, expected)) {
            sample.ms = (Now() - start) * 1000;
            shown = true;
            break;
        }
        if (WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0) break;  // also the poll's pause
    }
    if (shown) {
        Sleep(settleMs);
        PROCESS_MEMORY_COUNTERS_EX counters{};
        counters.cb = sizeof counters;
        if (GetProcessMemoryInfo(process.hProcess, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                                 sizeof counters)) {
            sample.peakWorkingSetKiB = static_cast<double>(counters.PeakWorkingSetSize) / 1024;
            sample.workingSetKiB = static_cast<double>(counters.WorkingSetSize) / 1024;
            sample.privateKiB = static_cast<double>(counters.PrivateUsage) / 1024;
        }
    } else {
        std::fprintf(stderr, "%s: no main window with complete payloads within 60 s\n", program.label);
    }
    TerminateProcess(process.hProcess, 0);  // only the process this round started
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    RemoveTree(root);
    return shown;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int rounds = argc > 1 ? std::max(1, _wtoi(argv[1])) : 7;
    const DWORD settleMs = argc > 2 ? static_cast<DWORD>(std::max(0, _wtoi(argv[2]))) : 1500;
    const std::wstring here = OwnFolder();
    std::vector<Program> programs = {{"ours", here + L"QDE_cz_v12.exe", L"TForm1"},
                                     {"floor", here + L"floor_startup.exe", bench::kFloorClass}};
    const bool byDpi = argc > 4 && lstrcmpW(argv[3], L"--dpi") == 0;
    if (byDpi) {
        // The installer at that DPI against itself at 96, in place of the floor.
        const DWORD dpi = static_cast<DWORD>(std::max(96, _wtoi(argv[4])));
        programs = {{"at dpi", here + L"QDE_cz_v12.exe", L"TForm1", dpi},
                    {"at 96", here + L"QDE_cz_v12.exe", L"TForm1", 96}};
        std::printf("the installer at %lu DPI (\"at dpi\") against itself at 96 DPI (\"at 96\", the floor's place)\n",
                    dpi);
    } else {
        // The second floor, when it is beside: the installer's three windows in bare Win32.
        if (GetFileAttributesW((here + L"floor_windows.exe").c_str()) != INVALID_FILE_ATTRIBUTES)
            programs.push_back({"floor3", here + L"floor_windows.exe", bench::kWindowsFloorClass});
        if (argc > 3) programs.push_back({"cand.", here + argv[3], L"TForm1"});
    }
    const int count = static_cast<int>(programs.size());
    const std::vector<Expected> expected = ExpectedPayloads(here + L"floor_startup.exe");
    if (expected.size() != std::size(bench::kPayloads)) {
        std::fprintf(stderr, "startup_bench: cannot read the payloads of floor_startup.exe\n");
        return 2;
    }

    wchar_t tempPath[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, tempPath);
    const std::wstring base = std::wstring(tempPath) + L"qde-startup-bench-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(base.c_str(), nullptr);

    std::vector<std::vector<Sample>> samples(programs.size());
    for (int round = -1; round < rounds; ++round) {  // round -1 warms the caches up
        for (int turn = 0; turn < count; ++turn) {
            const int which = (round + 1 + turn) % count;  // each goes first in turn
            Sample sample;
            const std::wstring root =
                base + L"\\r" + std::to_wstring(round + 1) + L"-" + std::to_wstring(which) + L"\\";
            if (!RunOnce(programs[which], root, expected, settleMs, sample)) return 1;
            if (round >= 0) samples[which].push_back(sample);
        }
    }
    RemoveDirectoryW(base.c_str());
    if (byDpi) SetSystemDpi(0);

    struct Figure {
        const char* key;
        const char* title;
        double Sample::*field;
    };
    const Figure figures[] = {{"startup_ms", "start-up to main window shown (ms)", &Sample::ms},
                              {"peak_working_set_kib", "peak working set at idle (KiB)", &Sample::peakWorkingSetKiB},
                              {"working_set_kib", "working set at idle (KiB)", &Sample::workingSetKiB},
                              {"private_kib", "private bytes at idle (KiB)", &Sample::privateKiB}};
    std::printf("start-up and memory under Wine, %d rounds after one warm-up (median, min, max; settle %lu ms)\n",
                rounds, settleMs);
    for (const Figure& f : figures) {
        std::vector<std::vector<double>> values(programs.size());
        for (int p = 0; p < count; ++p)
            for (const Sample& s : samples[p]) values[p].push_back(s.*f.field);
        std::printf("  %s\n", f.title);
        for (int p = 0; p < count; ++p)
            std::printf("    %-6s %10.1f %10.1f %10.1f\n", programs[p].label, Median(values[p]),
                        *std::min_element(values[p].begin(), values[p].end()),
                        *std::max_element(values[p].begin(), values[p].end()));
        const double floor = Median(values[1]);
        for (int p = 0; p < count; ++p)
            if (p != 1)
                std::printf("    ratio  %10.3f  (%s / floor)\n", floor > 0 ? Median(values[p]) / floor : 0.0,
                            programs[p].label);
        for (int p = 0; p < count && !byDpi; ++p) {
            if (lstrcmpA(programs[p].label, "floor3") != 0) continue;
            const double windows = Median(values[p]);
            std::printf("    ratio  %10.3f  (ours / floor3)\n", windows > 0 ? Median(values[0]) / windows : 0.0);
        }
        // The rounds' own ratios: each program against the floor started
        // beside it, which the machine's slow and quick moments touch alike.
        for (int p = 0; p < count; ++p) {
            if (p == 1) continue;
            std::vector<double> paired;
            for (std::size_t r = 0; r < values[p].size() && r < values[1].size(); ++r)
                if (values[1][r] > 0) paired.push_back(values[p][r] / values[1][r]);
            std::printf("    median of the rounds' ratios %6.3f  (%s / floor)\n", Median(paired), programs[p].label);
        }
        // Machine-readable: figure, ours, floor, then every sample.
        std::printf("#result\t%s\t%.3f\t%.3f\n", f.key, Median(values[0]), floor);
        for (int p = 0; p < count; ++p) {
            std::printf("#samples\t%s\t%s", f.key, programs[p].label);
            for (double v : values[p]) std::printf("\t%.3f", v);
            std::printf("\n");
        }
    }
    return 0;
}
