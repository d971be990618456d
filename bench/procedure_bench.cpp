// Times the installation procedure's own work under Wine, apart from the fixed
// wait and the dialogs: the presenter only records a time stamp, and the wait
// lasts exactly as long as the patcher runs (timed too, but not counted as the
// procedure's). Three kinds of run on fresh game folders give the phases:
//   A  no game executable:      unpacking the three archives, then clean-up
//   B  an already patched size: unpacking and measuring
//   C  build 1.1, real patcher: unpacking, measuring, copying and launching;
//                               swapping and verifying after the wait; clean-up
// Measuring and launching alone are timed with the program's own calls, and
// the ZIP layer alone by unpacking the three archives with TZipFile.
//
//   procedure_bench.exe [ROUNDS]    (bench/run-procedure runs it through the Wine bench)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Application.h"
#include "ComCtrls.h"
#include "Exceptions.h"
#include "FileIO.h"
#include "Instalace.h"
#include "Payloads.h"
#include "ProcedureKit.h"
#include "QDE_cz_instalace.h"
#include "QDE_cz_uvodni.h"
#include "TestKit.h"
#include "ZipFile.h"

using namespace testkit;
using qde::Zprava;

namespace {

struct Timeline {
    double start = 0, end = 0;
    ProcedureServices services;
    double ShowAt(Zprava z) const {
        for (const auto& e : services.events)
            if (e.kind == ProcedureServices::Event::Show && e.zprava == z) return e.at;
        return -1;
    }
    double KindAt(ProcedureServices::Event::Kind k) const {
        for (const auto& e : services.events)
            if (e.kind == k) return e.at;
        return -1;
    }
};

// One run of the procedure on a fresh game folder below `games`.
bool RunOnce(const std::wstring& games, int& counter, bool exe, std::int64_t assetSize, Timeline& t) {
    const std::wstring root = games + L"g" + std::to_wstring(++counter) + L"\\";
    GameFolder folder(root, exe ? 20789248 : -1, assetSize);
    Form3->LabeledEdit1->SetText(folder.root);
    try {
        qde::Instalace procedure(t.services.Services());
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

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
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
        if (c.services.shown != std::vector<Zprava>{Zprava::pul_minuty, Zprava::cestina_byla_instalovana}) {
            std::fprintf(stderr, "the full run did not succeed\n");
            return 1;
        }
        const double waitEnd = c.KindAt(ProcedureServices::Event::SleepEnd);
        const double result = c.ShowAt(Zprava::cestina_byla_instalovana);
        const double beforeWait = c.ShowAt(Zprava::pul_minuty) - c.start;
        add("A: unpack the three archives", a.ShowAt(Zprava::spatny_adresar) - a.start);
        add("A: clean-up (three patchers)", a.end - a.ShowAt(Zprava::spatny_adresar));
        add("B: unpack + measure", b.ShowAt(Zprava::cestina_uz_existuje) - b.start);
        add("C: unpack + measure + copy + launch", beforeWait);
        add("C: swap + verify", result - waitEnd);
        add("C: clean-up (patchers and batch file)", c.end - result);
        add("C: the procedure's own work", beforeWait + (c.end - waitEnd));
        add("C: [not counted] the patcher, inside the wait", waitEnd - c.KindAt(ProcedureServices::Event::SleepBegin));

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
            qde::start_bat(folder.root);
            add("launch alone (ShellExecuteW, hidden)", Seconds() - launchStart);
            WaitForDescendants({}, 30000);
            RemoveTree(folder.root);
        }

        // The ZIP layer alone, into an empty folder.
        const std::wstring out = games.Path() + L"zip" + std::to_wstring(round) + L"\\";
        MakeFolder(out);
        const double zipStart = Seconds();
        for (const wchar_t* archive : {L"QDE_cz_v11.zip", L"QDE_cz_v11p.zip", L"QDE_cz_v12.zip"}) {
            vcl::TZipFile zip;
            zip.Open(qde::GetTempDirectory() + archive, vcl::zmReadWrite);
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
    return 0;
}
