// Catches an installation run behind "Instalovat" that reports the wrong
// message for a game build, loses the game's own asset bytes, leaves a patcher,
// batch file or half-written file behind (also after an error box), goes on
// after an error at one of its steps, reports before the patcher (or what it
// started, also detached) has ended, leaves a process of the run behind, lets
// its windows hang or take keys, clicks and closes during the wait, or shows no
// progress. On real files: the real archives unpacked, the real substitute
// patchers run through cmd.exe, the asset files renamed and measured. The
// runs wait for the patcher with the program's own wait, most with a limit of
// their own; one goes through the button with the program's limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "Application.h"
#include "ComCtrls.h"
#include <commctrl.h>
#include "Dispatch.h"
#include "Exceptions.h"
#include "Installation.h"
#include "FaultKit.h"
#include "ProcedureKit.h"
#include "QDE_cz_instalace.h"
#include "QDE_cz_uvodni.h"
#include "SysUtils.h"
#include "TestKit.h"

using namespace testkit;
using qde::InstallerMessage;

namespace qde {
// Messages by name in failure reports.
void PrintTo(InstallerMessage message, std::ostream* out) {
    *out << qde::InstallerMessageName(message);
}
}  // namespace qde

namespace {

constexpr char kOwnTag[] = "GAME-OWN-ASSETS";  // the game's own file, wherever it ends up
constexpr char kStubTag[] = "STUB-OUTPUT";     // an output a stub batch file moved into place

// Which substitute patcher serves which game build, and what its output measures.
struct Build {
    std::int64_t assetSize;
    const char* patcher;
    std::int64_t patchedSize;
};
constexpr Build kBuilds[] = {
    {58648744, "1.1", 58645520},
    {59083808, "1.2", 59086048},
    {58643208, "1.1p", 58645520},
};
const Build* BuildOf(std::int64_t assetSize) {
    for (const Build& b : kBuilds)
        if (b.assetSize == assetSize) return &b;
    return nullptr;
}

std::string Narrow(const std::wstring& text) {
    return vcl::WideToUtf8(text);
}

// One game folder per case, and what a case may add to it.
struct Scene {
    std::wstring root;  // the game folder, ending in "\"
    std::wstring data;  // its data folder, ending in "\"
    std::wstring temp;  // the process's temporary folder, where start-up put the payloads
    std::vector<std::unique_ptr<HeldFile>> held;

    void Batch(const wchar_t* name, const std::string& line) const { WriteFileBytes(data + name, line); }
    // A batch line that moves a prepared output of `size` bytes into place as the patcher's.
    std::string MovesInOutputOf(std::int64_t size) const {
        MakeTaggedFile(temp + L"prepared.assets", size, kStubTag);
        return "move /y \"" + Narrow(temp) + "prepared.assets\" resourcesCZ.assets";
    }
    void Hold(const std::wstring& path, DWORD share) { held.push_back(std::make_unique<HeldFile>(path, share)); }
};

class Procedure : public testing::Test {
protected:
    TempFolder games{L"games"};
    TempFolder temp{L"temp", true};  // start-up writes the archives and batch files here
    ProgramWindows windows;

    // A fresh game folder with an executable and an asset file of `assetSize`
    // bytes (none when negative), and the payloads placed again as at start-up.
    Scene NewScene(std::int64_t assetSize, bool exe = true, bool dataFolder = true) {
        static int counter = 0;
        Scene s;
        s.root = games / (L"game" + std::to_wstring(++counter) + L"\\");
        s.data = s.root + L"QD_Embers_Data\\";
        s.temp = temp.Path();
        MakeFolder(s.root);
        if (dataFolder) MakeFolder(s.data);
        if (exe) MakeFileOfSize(s.root + L"QD_Embers.exe", 20789248);
        if (dataFolder && assetSize >= 0) MakeTaggedFile(s.data + L"resources.assets", assetSize, kOwnTag);
        Form3->FormCreate(nullptr);
        // The main window's progress display as a fresh start leaves it.
        Form1->ProgressBar1->SetPosition(0);
        Form1->StatusBar1->SetPanelText(4, L"");
        return s;
    }
};

enum class Content { None, Own, Stub, Patched };

const char* Name(Content c) {
    switch (c) {
        case Content::None: return "nothing";
        case Content::Own: return "the game's own file";
        case Content::Stub: return "the stub's output";
        case Content::Patched: return "the patcher's output";
    }
    return "?";
}

// What lies under a name after the run, judged by size and content.
Content ContentOf(const std::wstring& path, std::int64_t assetSize) {
    if (!Exists(path)) return Content::None;
    if (HasTag(path, assetSize, kOwnTag)) return Content::Own;
    const std::int64_t size = FileSizeOf(path);
    if (BytesAt(path, 0, sizeof kStubTag - 1) == kStubTag) return Content::Stub;
    const Build* build = BuildOf(assetSize);
    if (build && size == build->patchedSize && PatcherMark(path) == build->patcher) return Content::Patched;
    return Content::None;
}

struct After {
    Content assets, assetsEN, assetsCZ;
};

enum class PathForm { WithSeparator, WithoutSeparator, Empty };

struct OutcomeRow {
    const char* what;
    std::int64_t assetSize;  // negative: no resources.assets
    std::vector<InstallerMessage> messages;
    After after;
    std::function<void(Scene&)> arrange = nullptr;
    PathForm path = PathForm::WithSeparator;
    bool exe = true;
    bool dataFolder = true;
};

constexpr After kUnchanged{Content::Own, Content::None, Content::None};
constexpr After kSwapped{Content::Patched, Content::Own, Content::None};

}  // namespace

// Every outcome the procedure recognises itself, each reported by its message,
// the clean-up after each, and the game's own asset bytes never lost.
TEST_F(Procedure, OutcomesAndTheirMessages) {
    const OutcomeRow rows[] = {
        {"no data folder",
         58648744,
         {InstallerMessage::cestina_nebyla_instalovana_mate_jinou_verzi},
         {},
         nullptr,
         PathForm::WithSeparator,
         true,
         false},
        {"no game executable",
         58648744,
         {InstallerMessage::spatny_adresar},
         kUnchanged,
         nullptr,
         PathForm::WithSeparator,
         false},
        {"already patched (1.1 and 1.1p size)", 58645520, {InstallerMessage::cestina_uz_existuje}, kUnchanged},
        {"already patched (1.2 size)", 59086048, {InstallerMessage::cestina_uz_existuje}, kUnchanged},
        {"unknown size, one byte over a build's",
         58648745,
         {InstallerMessage::cestina_nebyla_instalovana_mate_jinou_verzi},
         kUnchanged},
        {"build 1.1, real patcher",
         58648744,
         {InstallerMessage::pul_minuty, InstallerMessage::cestina_byla_instalovana},
         kSwapped},
        {"build 1.2, real patcher",
         59083808,
         {InstallerMessage::pul_minuty, InstallerMessage::cestina_byla_instalovana},
         kSwapped},
        {"build 1.1p, real patcher",
         58643208,
         {InstallerMessage::pul_minuty, InstallerMessage::cestina_byla_instalovana},
         kSwapped},
        {"a batch file already in the data folder is kept and run",
         58648744,
         {InstallerMessage::pul_minuty, InstallerMessage::cestina_byla_instalovana},
         {Content::Stub, Content::Own, Content::None},
         [](Scene& s) { s.Batch(L"QDE_start.bat", s.MovesInOutputOf(58645520)); }},
        {"no translated file after the wait",
         59083808,
         {InstallerMessage::pul_minuty, InstallerMessage::behem_instalace_doslo_k_problemum},
         kUnchanged,
         [](Scene& s) { s.Batch(L"QDE_start_v12.bat", "rem nothing written"); }},
        {"an output of the wrong size is swapped back",
         58643208,
         {InstallerMessage::pul_minuty, InstallerMessage::cestina_nebyla_instalovana},
         {Content::Own, Content::None, Content::Stub},
         [](Scene& s) { s.Batch(L"QDE_startp.bat", s.MovesInOutputOf(58645521)); }},
        {"a path without its separator joins the names",
         58648744,
         {InstallerMessage::cestina_nebyla_instalovana_mate_jinou_verzi},
         kUnchanged,
         nullptr,
         PathForm::WithoutSeparator},
        {"an empty path is relative to the current folder",
         58648744,
         {InstallerMessage::pul_minuty, InstallerMessage::cestina_byla_instalovana},
         kSwapped,
         nullptr,
         PathForm::Empty},
    };

    for (const OutcomeRow& row : rows) {
        SCOPED_TRACE(row.what);
        Scene s = NewScene(row.assetSize, row.exe, row.dataFolder);
        if (row.arrange) row.arrange(s);
        const std::vector<std::wstring> rootBefore = ListFolder(s.root);
        // A batch file already there is the player's: it is run, and it stays.
        std::vector<std::wstring> playersBatches;
        for (const wchar_t* batch : {L"QDE_start.bat", L"QDE_startp.bat", L"QDE_start_v12.bat"})
            if (row.dataFolder && Exists(s.data + batch)) playersBatches.push_back(batch);

        std::wstring ADRESAR = s.root;
        wchar_t previousFolder[MAX_PATH] = L"";
        GetCurrentDirectoryW(MAX_PATH, previousFolder);
        if (row.path == PathForm::WithoutSeparator) ADRESAR.pop_back();
        if (row.path == PathForm::Empty) {
            ADRESAR.clear();
            SetCurrentDirectoryW(s.root.c_str());
        }
        Form3->LabeledEdit1->SetText(ADRESAR);

        const bool success = std::find(row.messages.begin(), row.messages.end(),
                                       InstallerMessage::cestina_byla_instalovana) != row.messages.end();
        ProcedureServices services(true);
        {
            DialogWatcher watcher(success ? std::vector<Answer>{Answer::Ok} : std::vector<Answer>{});
            try {
                qde::Installation(services.Services()).Run(*Form3);
            } catch (const vcl::Exception& e) {
                ADD_FAILURE() << "the run raised: " << Narrow(e.Message());
            }
            for (const SeenBox& box : watcher.Seen())
                if (!box.answered) ADD_FAILURE() << "unexpected box: " << Narrow(box.text);
        }
        SetCurrentDirectoryW(previousFolder);
        s.held.clear();

        EXPECT_EQ(services.shown, row.messages);
        const bool launched = !row.messages.empty() && row.messages[0] == InstallerMessage::pul_minuty;
        EXPECT_EQ(services.waits, launched ? 1 : 0);
        EXPECT_TRUE(services.sleeps.empty()) << "the run could not be watched";
        EXPECT_FALSE(services.waitTimedOut) << "the batch file or its patcher never ended";

        // Steps 1 to 3 happen in every run.
        EXPECT_EQ(Form1->ProgressBar1->Max(), 1);
        EXPECT_EQ(Form3->OpenDialog1->InitialDir, ADRESAR);
        EXPECT_EQ(Form3->OpenDialog1->FileName, ADRESAR + L"QD_Embers.exe");
        // The success message's follow-up fills the progress display; nothing else touches it.
        EXPECT_EQ(Form1->ProgressBar1->Position(), success ? 1 : 0);
        EXPECT_EQ(Form1->StatusBar1->PanelText(4), success ? L"100%" : L"");

        if (!row.dataFolder) {
            EXPECT_EQ(ListFolder(s.root), rootBefore) << "nothing is created";
            continue;
        }
        const struct {
            const wchar_t* name;
            Content expected;
        } files[] = {{L"resources.assets", row.after.assets},
                     {L"resourcesEN.assets", row.after.assetsEN},
                     {L"resourcesCZ.assets", row.after.assetsCZ}};
        std::vector<std::wstring> expectedListing;
        for (const auto& f : files) {
            const Content found = ContentOf(s.data + f.name, row.assetSize);
            EXPECT_TRUE(found == f.expected)
                << Narrow(f.name) << " holds " << Name(found) << ", expected " << Name(f.expected);
            if (f.expected != Content::None) expectedListing.push_back(f.name);
        }
        expectedListing.insert(expectedListing.end(), playersBatches.begin(), playersBatches.end());
        std::sort(expectedListing.begin(), expectedListing.end());
        // No patcher, batch file of ours or half-written file is left behind.
        EXPECT_EQ(ListFolder(s.data), expectedListing);
        EXPECT_EQ(ListFolder(s.root), rootBefore);

        // Whatever happened, a resources.assets is there, the game's own bytes are
        // under one of its two names, and success is reported only for a
        // resources.assets of the build's patched size.
        EXPECT_TRUE(Exists(s.data + L"resources.assets")) << "the game is left without a resources.assets";
        EXPECT_TRUE(ContentOf(s.data + L"resources.assets", row.assetSize) == Content::Own ||
                    ContentOf(s.data + L"resourcesEN.assets", row.assetSize) == Content::Own);
        if (success) {
            ASSERT_NE(BuildOf(row.assetSize), nullptr);
            EXPECT_EQ(FileSizeOf(s.data + L"resources.assets"), BuildOf(row.assetSize)->patchedSize);
        }
    }
}

namespace {

struct ErrorRow {
    const char* what;
    std::int64_t assetSize;
    std::function<void(Scene&)> arrange;
    std::function<std::wstring(const Scene&)> text;  // the box's text, or its start when `prefix`
    bool prefix;
    std::vector<std::wstring> left;  // the data folder afterwards
};

}  // namespace

// An error raised by a platform operation ends the run at its step: the error
// box with the error's text and the current title, and nothing later but the
// clean-up, which leaves no patcher or batch file in the data folder.
TEST_F(Procedure, AnErrorEndsTheRunAtItsStep) {
    const std::wstring v12 = L"QDE_cz_v12.exe", assets = L"resources.assets";
    const ErrorRow rows[] = {
        {"an archive missing from the temporary folder",
         58648744,
         [](Scene& s) { DeleteFileW((s.temp + L"QDE_cz_v11p.zip").c_str()); },
         [](const Scene& s) { return L"Cannot open file \"" + s.temp + L"QDE_cz_v11p.zip\". "; },
         true,
         {assets}},
        {"an entry that cannot be written into the data folder",
         58648744,
         [](Scene& s) { MakeFolder(s.data + L"QDE_cz_v12.exe"); },
         [](const Scene& s) { return L"Cannot create file \"" + s.data + L"QDE_cz_v12.exe\". "; },
         true,
         {v12, assets}},
        {"no resources.assets",
         -1,
         nullptr,
         [](const Scene&) { return L"The specified file was not found."; },
         false,
         {}},
        {"a read-only resources.assets",
         58648744,
         [](Scene& s) { SetReadOnly(s.data + L"resources.assets", true); },
         [](const Scene&) { return L"File access denied."; },
         false,
         {assets}},
        {"resources.assets held by a process that forbids writing",
         58648744,
         [](Scene& s) { s.Hold(s.data + L"resources.assets", FILE_SHARE_READ); },
         [](const Scene&) { return L"I/O error 32."; },
         false,
         {assets}},
        {"a launch the system refuses (no batch file to run)",
         58648744,
         [](Scene& s) { DeleteFileW((s.temp + L"QDE_start.bat").c_str()); },
         [](const Scene&) { return SystemReason(ERROR_FILE_NOT_FOUND) + L"."; },
         false,
         {assets}},
    };

    for (const ErrorRow& row : rows) {
        SCOPED_TRACE(row.what);
        Scene s = NewScene(row.assetSize);
        if (row.arrange) row.arrange(s);
        Form3->LabeledEdit1->SetText(s.root);
        vcl::Application->Title = L"Titulek před chybou";

        ProcedureServices services;
        DialogWatcher watcher({Answer::Ok});
        vcl::GuardedVoid([&] { qde::Installation(services.Services()).Run(*Form3); });
        s.held.clear();
        SetReadOnly(s.data + L"resources.assets", false);

        const auto seen = watcher.Seen();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_TRUE(seen[0].icon);
        EXPECT_EQ(seen[0].caption, L"Titulek před chybou");
        const std::wstring expected = row.text(s);
        if (row.prefix) {
            EXPECT_EQ(seen[0].text.rfind(expected, 0), 0u) << Narrow(seen[0].text);
            EXPECT_GT(seen[0].text.size(), expected.size() + 1) << "the system's reason follows";
        } else {
            EXPECT_EQ(seen[0].text, expected);
        }
        EXPECT_EQ(seen[0].text.back(), L'.');
        EXPECT_EQ(seen[0].text.find(L".."), std::wstring::npos) << "one full stop: " << Narrow(seen[0].text);
        EXPECT_EQ(seen[0].text.find_first_of(L"\r\n"), std::wstring::npos);

        EXPECT_TRUE(services.shown.empty()) << "no message, no notice";
        EXPECT_TRUE(services.sleeps.empty() && services.waits == 0) << "no wait";
        std::vector<std::wstring> left = row.left;
        std::sort(left.begin(), left.end());
        EXPECT_EQ(ListFolder(s.data), left) << "no later step ran but the clean-up";
        if (row.assetSize >= 0) {
            EXPECT_TRUE(HasTag(s.data + L"resources.assets", row.assetSize, kOwnTag));
        }
        EXPECT_TRUE(IsWindow(Form3->Handle())) << "the program goes on";
    }
}

// The shipped handler: the notice, then the wait for the patcher from its
// closing, then the result and the progress display. The result comes when the
// patcher has ended, not 30 s later, and no process of the run is left then.
TEST_F(Procedure, TheButtonWaitsUntilThePatcherHasEnded) {
    Scene s = NewScene(59083808);
    Form3->LabeledEdit1->SetText(s.root);
    const std::vector<DWORD> before = DescendantProcesses();
    std::atomic<double> noticeClosed{0}, resultShown{0};
    std::atomic<size_t> leftAtResult{99};
    DialogWatcher watcher({Answer::Inspect([&](HWND) { noticeClosed = Seconds(); }), Answer::Inspect([&](HWND) {
                               resultShown = Seconds();
                               size_t left = 0;
                               for (DWORD id : DescendantProcesses())
                                   if (std::find(before.begin(), before.end(), id) == before.end()) ++left;
                               leftAtResult = left;
                           })});
    Form3->Button1Click(nullptr);

    const auto seen = watcher.Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].caption, L"Rekompilace zdrojového souboru.");
    EXPECT_EQ(seen[1].caption, L"Čeština byla instalována.");
    // The substitute patcher takes a second or two here; 30 s was the fixed wait.
    EXPECT_LT(resultShown - noticeClosed, 20.0);
    EXPECT_EQ(leftAtResult, 0u) << "a process of the run outlived the wait";

    EXPECT_EQ(Form1->StatusBar1->PanelText(4), L"100%");
    EXPECT_EQ(Form1->ProgressBar1->Max(), 1);
    EXPECT_EQ(Form1->ProgressBar1->Position(), 1);
    EXPECT_EQ(ContentOf(s.data + L"resources.assets", 59083808), Content::Patched);
    EXPECT_EQ(ContentOf(s.data + L"resourcesEN.assets", 59083808), Content::Own);
    EXPECT_EQ(ListFolder(s.data), (std::vector<std::wstring>{L"resources.assets", L"resourcesEN.assets"}));
}

namespace {

// A batch line that runs the misbehaving patcher of the fault tests: it writes
// `size` bytes of output over `milliseconds`, holding it as `sharing` says;
// `start` makes the batch file start it detached and end at once.
std::string FaultPatcherLine(std::int64_t size, const char* sharing, long long milliseconds, bool detached) {
    const std::wstring helper = HelperProgram(L"fault_patcher.exe");
    EXPECT_TRUE(Exists(helper)) << Narrow(helper) << " is not beside the test program";
    return std::string(detached ? "start \"\" /b " : "") + "\"" + Narrow(helper) + "\" resourcesCZ.assets " +
           std::to_string(size) + " " + sharing + " " + std::to_string(milliseconds);
}

struct RunRow {
    const char* what;
    std::string (*line)();
    std::vector<InstallerMessage> messages;
    double atLeast;     // seconds the wait must last
    bool endedAtLimit;  // the limit comes once the output has its first bytes
};

}  // namespace

// The wait ends when the batch file and everything it started have ended, a
// patcher it started detached too, and at the latest at the limit, when every
// process of the run still alive is ended: an output it left unfinished is not
// installed, even at its full size. No process of the run is left afterwards.
// The limit passed in is reached once the output has its first bytes (a fixed
// one would come before them where processes start slowly, as under emulation).
TEST_F(Procedure, TheWaitEndsWithTheLastProcessOfTheRun) {
    constexpr long long kForever = 1000000000;
    const RunRow rows[] = {
        {"a detached patcher that takes 4 s",
         [] { return FaultPatcherLine(58645520, "exclusive", 4000, true); },
         {InstallerMessage::pul_minuty, InstallerMessage::cestina_byla_instalovana},
         3.5,
         false},
        {"a patcher that never ends",
         [] { return FaultPatcherLine(58645520, "exclusive", kForever, false); },
         {InstallerMessage::pul_minuty, InstallerMessage::cestina_nebyla_instalovana},
         0,
         true},
        {"a detached patcher that never ends",
         [] { return FaultPatcherLine(58645520, "exclusive", kForever, true); },
         {InstallerMessage::pul_minuty, InstallerMessage::cestina_nebyla_instalovana},
         0,
         true},
        {"a patcher that never ends, its output at full size from the start",
         [] { return FaultPatcherLine(58645520, "presized", kForever, false); },
         {InstallerMessage::pul_minuty, InstallerMessage::cestina_nebyla_instalovana},
         0,
         true},
        {"a patcher that fails at once",
         [] { return std::string("exit /b 3"); },
         {InstallerMessage::pul_minuty, InstallerMessage::behem_instalace_doslo_k_problemum},
         0,
         false},
    };
    for (const RunRow& row : rows) {
        SCOPED_TRACE(row.what);
        Scene s = NewScene(58648744);
        s.Batch(L"QDE_start.bat", row.line());
        Form3->LabeledEdit1->SetText(s.root);
        const std::vector<DWORD> before = DescendantProcesses();
        ProcedureServices services;
        qde::InstallServices installServices = services.Services();
        bool endedAtLimit = false;
        if (row.endedAtLimit)
            installServices.wait = [&](qde::PatcherRun& run, const std::function<void()>&) {
                const DWORD start = GetTickCount();
                while (FileSizeOf(s.data + L"resourcesCZ.assets") <= 0 && GetTickCount() - start < 60000) Sleep(20);
                endedAtLimit = !run.Wait(0, nullptr);
                return !endedAtLimit;
            };
        DialogWatcher watcher({});
        qde::Installation(installServices).Run(*Form3);

        std::vector<DWORD> left;
        for (DWORD id : DescendantProcesses())
            if (std::find(before.begin(), before.end(), id) == before.end()) left.push_back(id);
        EXPECT_TRUE(left.empty()) << left.size() << " processes of the run left";
        EXPECT_EQ(services.shown, row.messages);
        EXPECT_EQ(endedAtLimit, row.endedAtLimit);
        EXPECT_FALSE(services.waitTimedOut);
        if (!row.endedAtLimit) {
            ASSERT_EQ(services.events.size(), 4u);
            EXPECT_GE(services.events[2].at - services.events[1].at, row.atLeast) << "the wait ended before the run";
        }
        EXPECT_TRUE(ContentOf(s.data + L"resources.assets", 58648744) ==
                    (row.messages.back() == InstallerMessage::cestina_byla_instalovana ? Content::Stub : Content::Own));
        EXPECT_TRUE(WaitForDescendants(before, 5000));
    }
}

// During the wait the windows answer sent messages, repaint and show the
// output's progress, but take no key, click or close: no second run starts and
// the program does not end. Afterwards each is enabled as before.
TEST_F(Procedure, TheWindowsStayAliveButClosedDuringTheWait) {
    Scene s = NewScene(58648744);
    // 20 steps of 400 ms: the output grows for 8 s.
    s.Batch(L"QDE_start.bat", FaultPatcherLine(58645520, "exclusive", 8000, false));
    Form3->Show();
    Form3->LabeledEdit1->SetText(s.root);
    const HWND main = Form1->Handle(), form = Form3->Handle(), install = Form3->Button1->Handle();
    const HWND progress = Form1->ProgressBar1->Handle();
    const bool mainEnabled = IsWindowEnabled(main) != 0, formEnabled = IsWindowEnabled(form) != 0;

    std::atomic<bool> waiting{false}, done{false};
    int answered = 0, late = 0, hung = 0, enabledDuring = 0, repaints = 0;
    std::vector<int> positions;
    int maxDuring = 0;
    std::thread prober([&] {
        while (!waiting && !done) Sleep(20);
        for (int round = 0; !done && round < 12; ++round) {
            Sleep(400);
            if (done) break;
            for (HWND window : {main, form}) {
                DWORD_PTR result = 0;
                // Within 200 ms; on a machine so busy that the thread got no
                // turn meanwhile, at least well before the system's 5 s.
                if (SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 200, &result))
                    ++answered;
                else if (SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 4000, &result))
                    ++late;
                else
                    ++hung;
                if (IsWindowEnabled(window)) ++enabledDuring;
            }
            DWORD_PTR pos = 0, max = 0;
            SendMessageTimeoutW(progress, PBM_GETPOS, 0, 0, SMTO_NORMAL, 1000, &pos);
            SendMessageTimeoutW(progress, PBM_GETRANGE, FALSE, 0, SMTO_NORMAL, 1000, &max);
            positions.push_back(static_cast<int>(pos));
            maxDuring = std::max(maxDuring, static_cast<int>(max));
            // Keys, clicks and closes of every kind, while the patcher surely
            // writes for a while yet: after the wait they would count.
            if (done || FileSizeOf(s.data + L"resourcesCZ.assets") >= 58645520) break;
            PostMessageW(install, WM_KEYDOWN, VK_RETURN, 0x001C0001);
            PostMessageW(install, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
            PostMessageW(install, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
            PostMessageW(install, BM_CLICK, 0, 0);
            PostMessageW(form, WM_SYSKEYDOWN, VK_F4, 0x203E0001);
            PostMessageW(form, WM_SYSCOMMAND, SC_CLOSE, 0);
            PostMessageW(main, WM_CLOSE, 0, 0);
            SendMessageTimeoutW(form, WM_CLOSE, 0, 0, SMTO_NORMAL, 1000, nullptr);
            // Covered and uncovered: the window paints its content again.
            RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
            for (int i = 0; i < 50 && GetUpdateRect(main, nullptr, FALSE); ++i) Sleep(20);
            if (!GetUpdateRect(main, nullptr, FALSE)) ++repaints;
        }
    });
    ProcedureServices recorder;
    qde::InstallServices services = recorder.Services();
    services.wait = [&, wait = services.wait](qde::PatcherRun& run, const std::function<void()>& show) {
        waiting = true;
        const bool ended = wait(run, show);
        done = true;
        return ended;
    };
    {
        DialogWatcher watcher({});
        qde::Installation(services).Run(*Form3);
    }
    done = true;
    prober.join();
    Pump();

    EXPECT_EQ(recorder.shown,
              (std::vector<InstallerMessage>{InstallerMessage::pul_minuty, InstallerMessage::cestina_byla_instalovana}))
        << "one run, to its end";
    EXPECT_GE(answered, 6) << late << " answered late";
    EXPECT_LE(late, answered / 3) << "sent messages waited more than 200 ms";
    EXPECT_EQ(hung, 0) << "a sent message waited more than 4 s";
    EXPECT_EQ(enabledDuring, 0) << "a window took input during the wait";
    EXPECT_GE(repaints, 4);
    ASSERT_GE(positions.size(), 4u);
    EXPECT_EQ(maxDuring, 58645520) << "the progress counts against the output's expected size";
    EXPECT_LT(positions.front(), positions.back());
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << "the progress went back";
    EXPECT_GT(std::count_if(positions.begin(), positions.end(), [](int p) { return p > 0 && p < 58645520; }), 1)
        << "the progress showed nothing between empty and full";

    EXPECT_FALSE(vcl::Application->Terminated()) << "a close during the wait ended the program";
    EXPECT_TRUE(IsWindowVisible(form)) << "a close during the wait closed the window";
    EXPECT_EQ(IsWindowEnabled(main) != 0, mainEnabled);
    EXPECT_EQ(IsWindowEnabled(form) != 0, formEnabled);
    // Afterwards the display is as it was before the run (the success follow-up aside).
    EXPECT_EQ(Form1->ProgressBar1->Max(), 1);
    Form3->Hide();
    Form1->SetEnabled(true);
}

// Keys and clicks given during the wait are queued while no window answers;
// they are dropped before the result is shown, so none can close the result
// box unread or press "Instalovat" a second time.
TEST_F(Procedure, InputGivenDuringTheWaitIsDropped) {
    Scene s = NewScene(58648744);
    Form3->LabeledEdit1->SetText(s.root);
    ProcedureServices recorder;
    qde::InstallServices services = recorder.Services();
    const HWND form = Form3->Handle();
    services.wait = [&, wait = services.wait](qde::PatcherRun& run, const std::function<void()>& progress) {
        for (int i = 0; i < 2; ++i) {
            PostMessageW(form, WM_KEYDOWN, VK_RETURN, 0x001C0001);
            PostMessageW(form, WM_KEYUP, VK_RETURN, 0xC01C0001);
        }
        PostMessageW(form, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 230));
        PostMessageW(form, WM_LBUTTONUP, 0, MAKELPARAM(40, 230));
        PostMessageW(form, WM_NCLBUTTONDOWN, HTCLOSE, 0);
        return wait(run, progress);
    };
    std::vector<UINT> waiting;  // the input still queued when the result is shown
    services.show = [&, show = services.show](InstallerMessage message) {
        if (message != InstallerMessage::pul_minuty) {
            MSG queued;
            for (const auto& [first, last] : {std::pair<UINT, UINT>{WM_KEYFIRST, WM_KEYLAST},
                                              {WM_MOUSEFIRST, WM_MOUSELAST},
                                              {WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK}})
                while (PeekMessageW(&queued, nullptr, first, last, PM_REMOVE)) waiting.push_back(queued.message);
        }
        show(message);
    };
    qde::Installation(services).Run(*Form3);

    EXPECT_EQ(recorder.shown, (std::vector<InstallerMessage>{InstallerMessage::pul_minuty,
                                                             InstallerMessage::cestina_byla_instalovana}));
    EXPECT_TRUE(waiting.empty()) << waiting.size() << " input messages reached the result, the first "
                                 << (waiting.empty() ? 0 : waiting[0]);
    EXPECT_EQ(ContentOf(s.data + L"resources.assets", 58648744), Content::Patched);
}
