// Times the installation procedure's own work under Wine, apart from the wait
// and the dialogs: the presenter only records a time stamp, and the program's
// own wait lasts exactly as long as the patcher's run (timed too, with the
// processor time the program uses in it, but not counted as the procedure's).
// The notice's OK to the result is set beside the patcher alone and the batch
// file alone on the same files. Three kinds of run on fresh game folders give the phases:
//   A  no game executable:      unpacking the three archives, then clean-up
//   B  an already patched size: unpacking and measuring
//   C  build 1.1, real patcher: unpacking, measuring, copying and launching;
//                               swapping and verifying after the wait; clean-up
// Measuring and launching alone are timed with the program's own calls, and
// the ZIP layer alone by unpacking the three archives with TZipFile.
//
// Floors, in the same rounds on fresh game folders: the three archives unpacked
// with zlib alone and written with plain WriteFile (the least any unpacking
// can do), and run C's whole job done the shortest way: that unpacking, the
// size check, the batch file copied and started through ShellExecuteW as the
// program must, then after the patcher the swap, the check and the clean-up.
//
//   procedure_bench.exe [ROUNDS]    (bench/run-procedure runs it through the Wine bench)
#include <windows.h>
#include <shellapi.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Application.h"
#include "ComCtrls.h"
#include "Exceptions.h"
#include "FileIO.h"
#include "Installation.h"
#include "Payloads.h"
#include "ProcedureKit.h"
#include "GameData.h"
#include "QDE_cz_instalace.h"
#include "QDE_cz_uvodni.h"
#include "TestKit.h"
#include "ZipFile.h"
#include "BenchKit.h"

using namespace testkit;
using qde::InstallerMessage;

namespace {

using bench::Median;

struct Timeline {
    double start = 0, end = 0;
    double waitCpu = 0;  // seconds of processor time this process used during the wait
    ProcedureServices services;
    double ShowAt(InstallerMessage z) const {
        for (const auto& e : services.events)
            if (e.kind == ProcedureServices::Event::Show && e.message == z) return e.at;
        return -1;
    }
    double KindAt(ProcedureServices::Event::Kind k) const {
        for (const auto& e : services.events)
            if (e.kind == k) return e.at;
        return -1;
    }
};

// Processor time this process has used, user and kernel, in seconds.
double ProcessorSeconds() {
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
    const auto seconds = [](const FILETIME& t) {
        return static_cast<double>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

// One run of the procedure on a fresh game folder below `games`.
bool RunOnce(const std::wstring& games, int& counter, bool exe, std::int64_t assetSize, Timeline& t) {
    const std::wstring root = games + L"g" + std::to_wstring(++counter) + L"\\";
    GameFolder folder(root, exe ? 20789248 : -1, assetSize);
    Form3->LabeledEdit1->SetText(folder.root);
    qde::InstallServices services = t.services.Services();
    services.wait = [&t, wait = services.wait](qde::PatcherRun& run, const std::function<void()>& progress) {
        const double cpu = ProcessorSeconds();
        const bool ended = wait(run, progress);
        t.waitCpu = ProcessorSeconds() - cpu;
        return ended;
    };
    try {
        qde::Installation procedure(services);
        t.start = Seconds();
        procedure.Run(*Form3);
        t.end = Seconds();
    } catch (const vcl::Exception& e) {
        std::fprintf(stderr, "run failed: %ls\n", e.Message().c_str());
        return false;
    }
    RemoveTree(root);
    return !t.services.waitTimedOut;
}

// --- Floors -----------------------------------------------------------------------

std::string ReadWhole(const std::wstring& path) {
    std::string bytes;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size())
        bytes.clear();
    CloseHandle(file);
    return bytes;
}

std::uint32_t Le(const std::string& b, size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<size_t>(i)]);
    return v;
}

// Every entry of a ZIP archive written below `folder`: the central directory
// walked, each entry inflated with zlib in one call and checked by CRC, then
// written with one WriteFile. No name checks, no error texts: the floor.
bool FloorUnpack(const std::wstring& archive, const std::wstring& folder) {
    const std::string zip = ReadWhole(archive);
    if (zip.size() < 22) return false;
    size_t end = zip.size() - 22;
    while (end > 0 && Le(zip, end, 4) != 0x06054b50) --end;
    const std::uint32_t count = Le(zip, end + 10, 2);
    size_t at = Le(zip, end + 16, 4);
    std::string out;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (Le(zip, at, 4) != 0x02014b50) return false;
        const std::uint32_t method = Le(zip, at + 10, 2), crc = Le(zip, at + 16, 4);
        const std::uint32_t packed = Le(zip, at + 20, 4), size = Le(zip, at + 24, 4);
        const std::uint32_t nameLength = Le(zip, at + 28, 2), local = Le(zip, at + 42, 4);
        const std::string name = zip.substr(at + 46, nameLength);
        at += 46 + nameLength + Le(zip, at + 30, 2) + Le(zip, at + 32, 2);
        std::wstring path = folder;
        for (char c : name) path += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
        if (!name.empty() && name.back() == '/') {
            CreateDirectoryW(path.c_str(), nullptr);
            continue;
        }
        const size_t data = local + 30 + Le(zip, local + 26, 2) + Le(zip, local + 28, 2);
        out.resize(size);
        if (method == 0) {
            out.assign(zip, data, size);
        } else {
            z_stream z{};
            if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
            z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zip.data() + data));
            z.avail_in = packed;
            z.next_out = reinterpret_cast<Bytef*>(out.data());
            z.avail_out = size;
            const int result = inflate(&z, Z_FINISH);
            inflateEnd(&z);
            if (result != Z_STREAM_END) return false;
        }
        if (crc32(0, reinterpret_cast<const Bytef*>(out.data()), size) != crc) return false;
        HANDLE file =
            CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        DWORD written = 0;
        const bool ok = WriteFile(file, out.data(), size, &written, nullptr) && written == size;
        CloseHandle(file);
        if (!ok) return false;
    }
    return true;
}

LONGLONG SizeOf(const std::wstring& path) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    CloseHandle(file);
    return size.QuadPart;
}

// Run C's job the shortest way; returns its own time in seconds (the patcher's
// run, which the program covers with its fixed wait, left out), or -1.
double FloorRunC(const std::wstring& root) {
    const std::wstring temp = qde::GetTempDirectory();
    const std::wstring data = root + qde::kDataFolder + L"\\";
    const std::wstring batch = qde::PatcherFor(qde::Launch::start_bat).batchFile;
    const double start = Seconds();
    for (const qde::Patcher& patcher : qde::kPatchers)
        if (!FloorUnpack(temp + patcher.archiveFile, data)) return -1;
    if (SizeOf(data + qde::kAssetFile) != qde::kBuildTable[0].assetSize) return -1;
    CopyFileW((temp + batch).c_str(), (data + batch).c_str(), TRUE);
    const std::vector<DWORD> before = DescendantProcesses();
    if (reinterpret_cast<UINT_PTR>(ShellExecuteW(nullptr, L"open", batch.c_str(), L"", data.c_str(), SW_HIDE)) <= 32)
        return -1;
    const double launched = Seconds();
    if (!WaitForDescendants(before, 120000)) return -1;
    const double resumed = Seconds();
    MoveFileW((data + qde::kAssetFile).c_str(), (data + qde::kOwnAssetFile).c_str());
    MoveFileW((data + qde::kPatchedAssetFile).c_str(), (data + qde::kAssetFile).c_str());
    if (SizeOf(data + qde::kAssetFile) < 0) return -1;
    for (const qde::Patcher& patcher : qde::kPatchers) DeleteFileW((data + patcher.program).c_str());
    for (const qde::Patcher& patcher : qde::kPatchers) DeleteFileW((data + patcher.batchFile).c_str());
    DeleteFileW((data + qde::kReadmeFile).c_str());
    return (launched - start) + (Seconds() - resumed);
}

// The patcher alone on the same files as run C: unpacked beforehand, started
// directly, timed from its start to its end; -1 when it fails.
double PatcherAlone(const std::wstring& root) {
    const std::wstring data = root + qde::kDataFolder + L"\\";
    const qde::Patcher& patcher = qde::PatcherFor(qde::Launch::start_bat);
    if (!FloorUnpack(qde::GetTempDirectory() + patcher.archiveFile, data)) return -1;
    std::wstring line = std::wstring(L"\"") + data + patcher.program + L"\" resources.assets resourcesCZ.assets";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const double start = Seconds();
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, data.c_str(),
                        &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, 120000);
    const double end = Seconds();
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return SizeOf(data + qde::kPatchedAssetFile) == qde::kBuildTable[0].expectedSize ? end - start : -1;
}

// The batch file alone on the same files: the patcher unpacked and the batch
// file copied beforehand, the batch file run through cmd.exe (which waits for
// its patcher), timed from the start to cmd.exe's end; -1 when it fails.
double BatchFileAlone(const std::wstring& root) {
    const std::wstring data = root + qde::kDataFolder + L"\\";
    const qde::Patcher& patcher = qde::PatcherFor(qde::Launch::start_bat);
    if (!FloorUnpack(qde::GetTempDirectory() + patcher.archiveFile, data)) return -1;
    CopyFileW((qde::GetTempDirectory() + patcher.batchFile).c_str(), (data + patcher.batchFile).c_str(), TRUE);
    wchar_t system[MAX_PATH] = L"";
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring cmd = std::wstring(system) + L"\\cmd.exe";
    std::wstring line = L"\"" + cmd + L"\" /c \"\"" + data + patcher.batchFile + L"\"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const double start = Seconds();
    if (!CreateProcessW(cmd.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, data.c_str(),
                        &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, 120000);
    const double end = Seconds();
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return SizeOf(data + qde::kPatchedAssetFile) == qde::kBuildTable[0].expectedSize ? end - start : -1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int rounds = argc > 1 ? std::max(1, _wtoi(argv[1])) : 5;
    vcl::TApplication application;
    application.Initialize();

    TempFolder games(L"bench-games");
    TempFolder temp(L"bench-temp", true);
    ProgramWindows windows;  // start-up writes the archives and batch files into `temp`
    int counter = 0;

    // Phase name -> milliseconds per round, in the order printed.
    std::vector<std::string> order;
    std::map<std::string, std::vector<double>> ms;
    const auto add = [&](const std::string& name, double seconds) {
        if (!ms.count(name)) order.push_back(name);
        ms[name].push_back(seconds * 1000);
    };

    for (int round = 0; round < rounds; ++round) {
        Timeline a, b, c;
        if (!RunOnce(games.Path(), counter, false, 58648744, a) || !RunOnce(games.Path(), counter, true, 58645520, b) ||
            !RunOnce(games.Path(), counter, true, 58648744, c))
            return 1;
        if (c.services.shown !=
            std::vector<InstallerMessage>{InstallerMessage::pul_minuty, InstallerMessage::cestina_byla_instalovana}) {
            std::fprintf(stderr, "the full run did not succeed\n");
            return 1;
        }
        const double waitEnd = c.KindAt(ProcedureServices::Event::SleepEnd);
        const double result = c.ShowAt(InstallerMessage::cestina_byla_instalovana);
        const double beforeWait = c.ShowAt(InstallerMessage::pul_minuty) - c.start;
        add("A: unpack the three archives", a.ShowAt(InstallerMessage::spatny_adresar) - a.start);
        add("A: clean-up (three patchers)", a.end - a.ShowAt(InstallerMessage::spatny_adresar));
        add("B: unpack + measure", b.ShowAt(InstallerMessage::cestina_uz_existuje) - b.start);
        add("C: unpack + measure + copy + launch", beforeWait);
        add("C: swap + verify", result - waitEnd);
        add("C: clean-up (patchers and batch file)", c.end - result);
        add("C: the procedure's own work", beforeWait + (c.end - waitEnd));
        add("C: [not counted] the patcher, inside the wait", waitEnd - c.KindAt(ProcedureServices::Event::SleepBegin));
        add("C: notice's OK to the result", result - c.ShowAt(InstallerMessage::pul_minuty));
        add("C: processor time of the program in the wait", c.waitCpu);

        // The floors, on fresh game folders of their own.
        {
            const std::wstring root = games.Path() + L"floor-a" + std::to_wstring(round) + L"\\";
            GameFolder folder(root, -1, 58648744);
            const double unpackStart = Seconds();
            for (const qde::Patcher& patcher : qde::kPatchers)
                if (!FloorUnpack(qde::GetTempDirectory() + patcher.archiveFile, folder.Data())) return 1;
            add("floor: unpack the three archives (zlib, WriteFile)", Seconds() - unpackStart);
            RemoveTree(root);
        }
        // A floor on a game folder of its own, made and removed around it; a
        // negative time is a floor that failed.
        const auto floorOnAFreshGame = [&](const wchar_t* tag, const char* figure, const char* what,
                                           double (*run)(const std::wstring& root)) {
            const std::wstring root = games.Path() + tag + std::to_wstring(round) + L"\\";
            GameFolder folder(root, 20789248, 58648744);
            const double time = run(root);
            if (time < 0) {
                std::fprintf(stderr, "%s failed\n", what);
                return false;
            }
            add(figure, time);
            RemoveTree(root);
            return true;
        };
        if (!floorOnAFreshGame(L"floor-c", "floor: run C's job, shortest (same launch)", "the floor's run C",
                               FloorRunC) ||
            !floorOnAFreshGame(L"floor-p", "floor: the patcher alone, same files", "the patcher alone", PatcherAlone) ||
            !floorOnAFreshGame(L"floor-b", "floor: the batch file alone through cmd.exe, same files",
                               "the batch file alone", BatchFileAlone))
            return 1;

        // Single steps, with the program's own calls.
        {
            GameFolder folder(games.Path() + L"single" + std::to_wstring(round) + L"\\", 20789248, 58648744);
            vcl::TFile resource;
            vcl::AssignFile(resource, folder.Data() + L"resources.assets");
            const double measureStart = Seconds();
            vcl::Reset(resource);
            const std::int32_t size = vcl::FileSize(resource);
            vcl::CloseFile(resource);
            add("measure alone (open, size, close)", Seconds() - measureStart);
            if (size != 58648744) return 1;

            WriteFileBytes(folder.Data() + L"QDE_start.bat", "rem");
            const double launchStart = Seconds();
            qde::PatcherRun run = qde::start_bat(folder.root);
            add("launch alone (cmd.exe in a job, hidden)", Seconds() - launchStart);
            run.Wait(30000, nullptr);
            RemoveTree(folder.root);
        }

        // The ZIP layer alone, into an empty folder.
        const std::wstring out = games.Path() + L"zip" + std::to_wstring(round) + L"\\";
        MakeFolder(out);
        const double zipStart = Seconds();
        for (const qde::Patcher& patcher : qde::kPatchers) {
            vcl::TZipFile zip;
            zip.Open(qde::GetTempDirectory() + patcher.archiveFile, vcl::zmReadWrite);
            for (int i = 0; i < zip.FileCount(); ++i) zip.Extract(zip.FileName(i), out, true);
            zip.Close();
        }
        add("TZipFile alone: the three archives", Seconds() - zipStart);
        RemoveTree(out);
    }

    std::printf("installation procedure under Wine, %d rounds (milliseconds: median, min, max)\n", rounds);
    std::printf("  runs: A no game executable, B an already patched size, C build 1.1 with the real patcher\n");
    for (const std::string& name : order) {
        const auto& v = ms[name];
        std::printf("  %-48s %9.3f %9.3f %9.3f\n", name.c_str(), Median(v), *std::min_element(v.begin(), v.end()),
                    *std::max_element(v.begin(), v.end()));
    }
    // Machine-readable: figure, ours, floor (medians, milliseconds).
    const auto result = [&](const char* key, const char* ours, const char* floor) {
        std::printf("#result\t%s\t%.3f\t%.3f\n", key, Median(ms[ours]), Median(ms[floor]));
    };
    result("procedure_vs_unpack_ms", "C: the procedure's own work",
           "floor: unpack the three archives (zlib, WriteFile)");
    result("procedure_vs_same_job_ms", "C: the procedure's own work", "floor: run C's job, shortest (same launch)");
    result("unpack_in_procedure_ms", "A: unpack the three archives",
           "floor: unpack the three archives (zlib, WriteFile)");
    result("install_wait_vs_patcher_ms", "C: notice's OK to the result", "floor: the patcher alone, same files");
    result("install_wait_vs_batch_ms", "C: notice's OK to the result",
           "floor: the batch file alone through cmd.exe, same files");
    return 0;
}
