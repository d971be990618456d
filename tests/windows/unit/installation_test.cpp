// Catches an installation run behind "Instalovat" that reports the wrong
// message for a game build, loses the game's own asset bytes, leaves a patcher,
// batch file or half-written file behind (also after an error box), goes on
// after an error at one of its steps, does not wait the 30 seconds after its
// notice, or lets keys and clicks given during the wait reach the result. On
// real files: the real archives unpacked, the real substitute patchers run
// through cmd.exe, the asset files renamed and measured. Most runs wait for the
// patcher instead of 30 s; one goes through the button with the real wait.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>

#include "Application.h"
#include "ComCtrls.h"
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
        EXPECT_EQ(services.sleeps, launched ? std::vector<unsigned long>{30000} : std::vector<unsigned long>{});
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
        EXPECT_TRUE(services.sleeps.empty()) << "no wait";
        std::vector<std::wstring> left = row.left;
        std::sort(left.begin(), left.end());
        EXPECT_EQ(ListFolder(s.data), left) << "no later step ran but the clean-up";
        if (row.assetSize >= 0) {
            EXPECT_TRUE(HasTag(s.data + L"resources.assets", row.assetSize, kOwnTag));
        }
        EXPECT_TRUE(IsWindow(Form3->Handle())) << "the program goes on";
    }
}

// The shipped handler: the notice, then the real 30 seconds from its closing,
// then the result and the progress display.
TEST_F(Procedure, TheButtonWaitsThirtySecondsAfterTheNotice) {
    Scene s = NewScene(59083808);
    Form3->LabeledEdit1->SetText(s.root);
    std::atomic<double> noticeClosed{0}, resultShown{0};
    DialogWatcher watcher({Answer::Inspect([&](HWND) { noticeClosed = Seconds(); }),
                           Answer::Inspect([&](HWND) { resultShown = Seconds(); })});
    const double start = Seconds();
    Form3->Button1Click(nullptr);
    const double end = Seconds();

    const auto seen = watcher.Seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].caption, L"Rekompilace zdrojového souboru.");
    EXPECT_EQ(seen[1].caption, L"Čeština byla instalována.");
    // The watcher looks at a box 30 ms after it appears; the wait starts when the notice is closed.
    EXPECT_GE(resultShown - noticeClosed, 29.95);
    EXPECT_LT(resultShown - noticeClosed, 40.0);
    EXPECT_LT(noticeClosed - start, 20.0);
    EXPECT_LT(end - resultShown, 5.0);

    EXPECT_EQ(Form1->StatusBar1->PanelText(4), L"100%");
    EXPECT_EQ(Form1->ProgressBar1->Position(), 1);
    EXPECT_EQ(ContentOf(s.data + L"resources.assets", 59083808), Content::Patched);
    EXPECT_EQ(ContentOf(s.data + L"resourcesEN.assets", 59083808), Content::Own);
    EXPECT_EQ(ListFolder(s.data), (std::vector<std::wstring>{L"resources.assets", L"resourcesEN.assets"}));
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
    services.sleep = [&, wait = services.sleep](unsigned long ms) {
        for (int i = 0; i < 2; ++i) {
            PostMessageW(form, WM_KEYDOWN, VK_RETURN, 0x001C0001);
            PostMessageW(form, WM_KEYUP, VK_RETURN, 0xC01C0001);
        }
        PostMessageW(form, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 230));
        PostMessageW(form, WM_LBUTTONUP, 0, MAKELPARAM(40, 230));
        PostMessageW(form, WM_NCLBUTTONDOWN, HTCLOSE, 0);
        wait(ms);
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
