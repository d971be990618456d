// Catches an installation that, when something fails on the way, loses the
// game's own resources.assets, leaves the game without any, or reports success
// for a resources.assets of the wrong size; and a start-up that stops, or goes
// silent, on a payload it cannot write. The faults, on real files under Wine:
// archives damaged in the temporary folder, a data folder that can't be
// written, a disk that fills up, patchers that misbehave, renames that fail,
// a scanner holding a file the swap has just renamed, and payload targets that
// can't be written at start-up. For each: what the player is told and what the
// folders hold afterwards.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <functional>
#include <iterator>
#include <memory>

#include "../../native/zip_builder.h"
#include "Application.h"
#include "ComCtrls.h"
#include "Dispatch.h"
#include "Exceptions.h"
#include "FaultKit.h"
#include "Forms.h"
#include "Installation.h"
#include "ProcedureKit.h"
#include "QDE_cz_info.h"
#include "QDE_cz_instalace.h"
#include "QDE_cz_uvodni.h"
#include "ResourceStream.h"
#include "SysUtils.h"
#include "TestKit.h"

using namespace testkit;
using qde::InstallerMessage;
namespace zt = qde::zip::testing;

namespace {

constexpr std::int64_t kBuild11 = 58648744;    // served by QDE_start.bat and patcher 1.1
constexpr std::int64_t kPatched11 = 58645520;  // what its output must measure
constexpr std::int64_t kPatched12 = 59086048;  // the other patched size
constexpr char kOwnTag[] = "GAME-OWN-ASSETS";
constexpr char kEarlierTag[] = "EARLIER-OUTPUT";  // a resourcesCZ.assets an earlier run left

std::string Narrow(const std::wstring& text) {
    return vcl::WideToUtf8(text);
}

std::vector<std::string> Names(const std::vector<InstallerMessage>& shown) {
    std::vector<std::string> out;
    for (InstallerMessage z : shown) out.push_back(qde::InstallerMessageName(z));
    return out;
}

// ---- The installation ----------------------------------------------------------------

// One game folder per case.
struct Scene {
    std::wstring root;                  // the game folder, ending in "\"
    std::wstring data;                  // its data folder, ending in "\"
    std::wstring temp;                  // the process's temporary folder, with the payloads start-up wrote
    Fingerprint own;                    // the game's own resources.assets
    std::int64_t patched = kPatched11;  // what the patcher for its build writes
    std::vector<std::unique_ptr<HeldFile>> held;
    std::unique_ptr<UnwritableFolder> locked;
    std::vector<DWORD> before;  // processes of the test's own, running before the run
    bool scanning = false;      // a stand-in scanner has been started

    // The stand-in scanner takes hold of `path` and lets go `milliseconds` later.
    void Scan(const std::wstring& path, DWORD milliseconds) {
        scanning = true;
        if (!StartScanner(path, milliseconds)) ADD_FAILURE() << "the scanner could not hold " << Narrow(path);
    }

    // Until the batch file and the patcher it started have ended.
    void WaitForPatcher() const { WaitForDescendants(before, 60000); }

    void Hold(const std::wstring& path, DWORD share) { held.push_back(std::make_unique<HeldFile>(path, share)); }
    void Lock(const std::wstring& folder) {
        locked = std::make_unique<UnwritableFolder>(folder);
        ASSERT_TRUE(locked->Applied()) << "the folder's access list could not be set";
    }
    // The batch file of build 1.1, already in the data folder: it runs the
    // misbehaving patcher instead of the real one.
    void Patcher(std::int64_t size, const char* sharing, int milliseconds) const {
        const std::wstring helper = HelperProgram(L"fault_patcher.exe");
        ASSERT_TRUE(Exists(helper)) << Narrow(helper) << " is not beside the test program";
        WriteFileBytes(data + L"QDE_start.bat", "\"" + Narrow(helper) + "\" resourcesCZ.assets " +
                                                    std::to_string(size) + " " + sharing + " " +
                                                    std::to_string(milliseconds));
    }
};

// What a name in the data folder holds afterwards.
enum class Holds { Nothing, Own, Output, Folder };

const char* Name(Holds h) {
    switch (h) {
        case Holds::Nothing: return "nothing";
        case Holds::Own: return "the game's own file";
        case Holds::Output: return "a patcher's output (any file but the game's own)";
        case Holds::Folder: return "a folder";
    }
    return "?";
}

Holds WhatIsAt(const std::wstring& path, const Fingerprint& own) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Holds::Nothing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Holds::Folder;
    // Sizes first: the fingerprint reads the whole file.
    if (FileSizeOf(path) == own.size && FingerprintOf(path) == own) return Holds::Own;
    return Holds::Output;
}

struct Case {
    const char* fault;
    std::function<void(Scene&)> arrange;  // before the run
    // What the player is told: the messages in order, and the error box's exact
    // text (none when the function is empty).
    std::vector<InstallerMessage> told;
    std::function<std::wstring(const Scene&)> box;
    // The data folder afterwards: every name, and what the asset names hold.
    std::vector<std::wstring> left;
    Holds assets, assetsEN, assetsCZ;
    // The procedure's wait; by default until the batch file and its patcher
    // have ended. A case's own wait ends as the limit does, ending what still runs.
    std::function<void(Scene&)> wait = nullptr;
    // Called after each rename the procedure made, with the name the file took.
    std::function<void(Scene&, const std::wstring&)> renamed = nullptr;
    // The batch file may still run when the clean-up deletes it: the folder is
    // judged once it has ended. Wine 8's cmd.exe keeps a running batch file
    // open, so its deletion completes only then; Wine 10's, like Windows',
    // does not, and the name is gone at once (docs/wine/differences.md).
    bool batchMayStillRun = false;
    // A file system without hard links: the swap takes its two renames.
    bool noHardLinks = false;
    // Moves onto this name in the data folder are refused, as while a scanner
    // holds the file for a moment, the first three times.
    std::wstring busy = L"";
};

const std::wstring kV11 = L"QDE_cz_v11.exe", kV11p = L"QDE_cz_v11p.exe", kV12 = L"QDE_cz_v12.exe",
                   kBat = L"QDE_start.bat", kAssets = L"resources.assets", kAssetsEN = L"resourcesEN.assets",
                   kAssetsCZ = L"resourcesCZ.assets";

class Faults : public testing::Test {
protected:
    TempFolder games{L"games"};
    TempFolder temp{L"temp", true};  // start-up writes the archives and batch files here
    ProgramWindows windows;

    // A game folder of build 1.1 below `base` (the games folder unless given),
    // and the payloads placed again as at start-up.
    Scene NewScene(const std::wstring& base = L"") {
        static int counter = 0;
        Scene s;
        s.root = (base.empty() ? games.Path() : base) + L"game" + std::to_wstring(++counter) + L"\\";
        s.data = s.root + L"QD_Embers_Data\\";
        s.temp = temp.Path();
        MakeFolder(s.data);
        MakeFileOfSize(s.root + L"QD_Embers.exe", 20789248);
        MakeTaggedFile(s.data + kAssets, kBuild11, kOwnTag);
        s.own = FingerprintOf(s.data + kAssets);
        Form3->FormCreate(nullptr);
        return s;
    }

    void Run(const Case& c, Scene& s) {
        SCOPED_TRACE(c.fault);
        if (c.arrange) c.arrange(s);
        if (HasFatalFailure()) return;
        Form3->LabeledEdit1->SetText(s.root);
        vcl::Application->Title = L"Titulek před chybou";

        s.before = DescendantProcesses();
        ProcedureServices recorder;
        qde::InstallServices services = recorder.Services();
        int waits = 0;
        // A case's own wait ends where the program's limit would: what of the
        // run still runs then is ended.
        services.wait = [&, waitForPatcher = services.wait](qde::PatcherRun& run,
                                                            const std::function<void()>& progress) {
            ++waits;
            if (!c.wait) return waitForPatcher(run, progress);
            c.wait(s);
            return run.Wait(0, nullptr);
        };
        int refusals = 0;
        const auto observed = [&](const qde::InstallServices::Move& move) {
            return [&, move](const std::wstring& from, const std::wstring& to) -> unsigned long {
                if (!c.busy.empty() && to == s.data + c.busy && refusals < 3) {
                    ++refusals;
                    return ERROR_SHARING_VIOLATION;
                }
                const unsigned long error = move(from, to);
                if (error == ERROR_SUCCESS && c.renamed) c.renamed(s, to);
                return error;
            };
        };
        services.rename = observed(services.rename);
        services.replace = observed(services.replace);
        if (c.noHardLinks)
            services.link = [](const std::wstring&, const std::wstring&) -> unsigned long {
                return ERROR_INVALID_FUNCTION;
            };
        // A scanner lets go in its own time, which only a real pause lets pass;
        // any other holder here stays, and the pause need not last.
        int pauses = 0;
        services.pause = [&](unsigned long ms) {
            ++pauses;
            if (s.scanning) Sleep(ms);
        };
        // A batch file already in the data folder, other than one of ours a run
        // cut short left, is the player's (or a test's patcher): it is run, and
        // it stays as it was.
        std::vector<std::pair<std::wstring, std::string>> batchesBefore;
        for (const wchar_t* batch : {L"QDE_start.bat", L"QDE_startp.bat", L"QDE_start_v12.bat"})
            if (Exists(s.data + batch) && ReadFileBytes(s.data + batch) != ReadFileBytes(s.temp + batch))
                batchesBefore.emplace_back(batch, ReadFileBytes(s.data + batch));
        std::vector<SeenBox> seen;
        {
            DialogWatcher watcher({Answer::Ok});
            vcl::GuardedVoid([&] { qde::Installation(services).Run(*Form3); });
            seen = watcher.Seen();
        }

        // What the player was told, and the wait after the notice.
        EXPECT_EQ(Names(recorder.shown), Names(c.told));
        const bool launched = !c.told.empty() && c.told[0] == InstallerMessage::pul_minuty;
        EXPECT_EQ(waits, launched ? 1 : 0);
        EXPECT_TRUE(recorder.sleeps.empty()) << "the run could not be watched";
        if (c.box) {
            ASSERT_EQ(seen.size(), 1u) << "one error box";
            EXPECT_EQ(seen[0].text, c.box(s));
            EXPECT_EQ(seen[0].caption, L"Titulek před chybou");
            EXPECT_TRUE(seen[0].icon);
        } else {
            for (const SeenBox& box : seen) ADD_FAILURE() << "unexpected box: " << Narrow(box.text);
        }
        EXPECT_TRUE(IsWindow(Form3->Handle())) << "the program goes on";

        // The files, as the player finds them when told.
        if (c.batchMayStillRun) s.WaitForPatcher();
        std::vector<std::wstring> left = c.left;
        for (const auto& [batch, bytes] : batchesBefore) {
            if (std::find(left.begin(), left.end(), batch) == left.end()) left.push_back(batch);
            EXPECT_EQ(ReadFileBytes(s.data + batch), bytes) << Narrow(batch) << " of the player's changed";
        }
        std::sort(left.begin(), left.end());
        EXPECT_EQ(ListFolder(s.data), left);
        if (!c.busy.empty()) {
            EXPECT_EQ(refusals, 3) << "the moves onto " << Narrow(c.busy);
            EXPECT_GE(pauses, 3) << "a refused move is tried again after a pause";
        }
        const struct {
            const std::wstring& name;
            Holds expected;
        } names[] = {{kAssets, c.assets}, {kAssetsEN, c.assetsEN}, {kAssetsCZ, c.assetsCZ}};
        for (const auto& n : names) {
            const Holds found = WhatIsAt(s.data + n.name, s.own);
            EXPECT_TRUE(found == n.expected)
                << Narrow(n.name) << " holds " << Name(found) << ", expected " << Name(n.expected);
        }
        ExpectInvariant(s, recorder.shown);
        // Every run went on to its clean-up, also one an error box ended: no
        // error box came after a message, and the patchers are gone unless the
        // folder forbids deleting them.
        if (!recorder.shown.empty()) {
            EXPECT_TRUE(seen.empty()) << "an error ended the run after a message";
        }
        if (!s.locked) {
            for (const std::wstring& patcher : {kV11, kV11p, kV12}) {
                if (std::find(c.left.begin(), c.left.end(), patcher) != c.left.end()) continue;
                EXPECT_FALSE(Exists(s.data + patcher)) << Narrow(patcher) << " left: the clean-up did not run";
            }
        }

        // A patcher still at work ends in its own time; the game's bytes stay where they are.
        s.held.clear();
        s.locked.reset();
        EXPECT_TRUE(WaitForDescendants(s.before, 60000)) << "a patcher never ended";
        ExpectInvariant(s, recorder.shown);
    }

    // Every scene starts with the game's resources.assets.
    static void ExpectInvariant(const Scene& s, const std::vector<InstallerMessage>& shown) {
        const Holds assets = WhatIsAt(s.data + kAssets, s.own);
        EXPECT_TRUE(assets == Holds::Own || assets == Holds::Output) << "the game is left without a resources.assets";
        EXPECT_TRUE(assets == Holds::Own || WhatIsAt(s.data + kAssetsEN, s.own) == Holds::Own)
            << "the game's own asset bytes are lost";
        if (std::find(shown.begin(), shown.end(), InstallerMessage::cestina_byla_instalovana) != shown.end()) {
            EXPECT_EQ(FileSizeOf(s.data + kAssets), s.patched) << "success reported for the wrong size";
        }
    }
};

// The archive of `name` in the temporary folder, changed by `change`.
void ChangeArchive(const Scene& s, const wchar_t* name, const std::function<void(std::string&)>& change) {
    std::string bytes = ReadFileBytes(s.temp + name);
    change(bytes);
    WriteFileBytes(s.temp + name, bytes);
}

// Where the records of a one-entry archive start.
std::size_t CentralHeader(const std::string& zip) {
    return zip.rfind(std::string("PK\x01\x02", 4));
}
std::size_t Get16(const std::string& bytes, std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1]))
                                                       << 8;
}
std::size_t DataStart(const std::string& zip) {
    return zt::local::kSize + Get16(zip, zt::local::kNameLength) + Get16(zip, zt::local::kExtraLength);
}

std::wstring CannotOpen(const std::wstring& path, DWORD code) {
    return L"Cannot open file \"" + path + L"\". " + SystemReason(code) + L".";
}
std::wstring CannotCreate(const std::wstring& path, DWORD code) {
    return L"Cannot create file \"" + path + L"\". " + SystemReason(code) + L".";
}
// As the error box shows it: a text that ends in a quote gets no full stop.
std::wstring InvalidArchive(const std::wstring& path, const std::wstring& why) {
    return L"Invalid ZIP archive \"" + path + L"\": " + why;
}

}  // namespace

// The archives start-up left in the temporary folder, damaged before the
// installation takes them: the run ends with the error box at the archive,
// nothing torn or foreign is written, and the clean-up removes the patchers
// unpacked so far (an older one of ours too).
TEST_F(Faults, ArchivesDamagedInTheTemporaryFolder) {
    const std::string olderPatcher = "MZ an older patcher left by an earlier run";
    const Case cases[] = {
        {"an archive truncated to half",
         [](Scene& s) { ChangeArchive(s, L"QDE_cz_v11p.zip", [](std::string& b) { b.resize(b.size() / 2); }); },
         {},
         [](const Scene& s) {
             return InvalidArchive(s.temp + L"QDE_cz_v11p.zip", L"end of central directory not found.");
         },
         {kAssets},
         Holds::Own,
         Holds::Nothing,
         Holds::Nothing},
        {"an archive of no bytes (a start-up whose write failed)",
         [](Scene& s) { WriteFileBytes(s.temp + L"QDE_cz_v11.zip", ""); },
         {},
         [](const Scene& s) {
             return InvalidArchive(s.temp + L"QDE_cz_v11.zip", L"end of central directory not found.");
         },
         {kAssets},
         Holds::Own,
         Holds::Nothing,
         Holds::Nothing},
        {"an archive with corrupt compressed data, an older patcher in the data folder",
         [&](Scene& s) {
             WriteFileBytes(s.data + kV11, olderPatcher);
             // A deflate block of the reserved type: refused by every inflater.
             ChangeArchive(s, L"QDE_cz_v11.zip", [](std::string& b) { b[DataStart(b)] = '\xFF'; });
         },
         {},
         [](const Scene& s) {
             return InvalidArchive(s.temp + L"QDE_cz_v11.zip",
                                   L"compressed data of entry \"QDE_cz_v11.exe\" is corrupt.");
         },
         {kAssets},
         Holds::Own,
         Holds::Nothing,
         Holds::Nothing},
        {"an archive whose checksum does not match its data",
         [](Scene& s) {
             ChangeArchive(s, L"QDE_cz_v12.zip", [](std::string& b) {
                 zt::Put32(b, zt::local::kCrc, zt::Get32(b, zt::local::kCrc) ^ 1);
                 zt::Put32(b, CentralHeader(b) + zt::central::kCrc, zt::Get32(b, zt::local::kCrc));
             });
         },
         {},
         [](const Scene& s) {
             return InvalidArchive(s.temp + L"QDE_cz_v12.zip", L"CRC-32 mismatch in entry \"QDE_cz_v12.exe\"");
         },
         {kAssets},
         Holds::Own,
         Holds::Nothing,
         Holds::Nothing},
        {"an archive whose entry climbs out of the data folder onto the game's executable",
         [](Scene& s) {
             WriteFileBytes(s.temp + L"QDE_cz_v11.zip", zt::BuildZip({{"../QD_Embers.exe", "not the game"}}).bytes);
         },
         {},
         [](const Scene& s) {
             return InvalidArchive(s.temp + L"QDE_cz_v11.zip",
                                   L"entry name \"../QD_Embers.exe\" leaves the target folder.");
         },
         {kAssets},
         Holds::Own,
         Holds::Nothing,
         Holds::Nothing},
        // Under its own name or another spelling of it, an entry may not
        // replace the game's own asset file.
        {"an archive with a second entry named resources.assets",
         [](Scene& s) {
             WriteFileBytes(s.temp + L"QDE_cz_v11.zip",
                            zt::BuildZip({{"QDE_cz_v11.exe", "MZ"}, {"resources.assets", "not the game's"}}).bytes);
         },
         {},
         [](const Scene& s) { return CannotCreate(s.data + kAssets, ERROR_ACCESS_DENIED); },
         {kAssets},
         Holds::Own,
         Holds::Nothing,
         Holds::Nothing},
        {"an archive with an entry named RESOURCES.ASSETS",
         [](Scene& s) {
             WriteFileBytes(s.temp + L"QDE_cz_v11p.zip", zt::BuildZip({{"RESOURCES.ASSETS", "not the game's"}}).bytes);
         },
         {},
         [](const Scene& s) { return CannotCreate(s.data + L"RESOURCES.ASSETS", ERROR_ACCESS_DENIED); },
         {kAssets},
         Holds::Own,
         Holds::Nothing,
         Holds::Nothing},
        {"an archive made read-only",
         [](Scene& s) { SetReadOnly(s.temp + L"QDE_cz_v11.zip", true); },
         {},
         [](const Scene& s) { return CannotOpen(s.temp + L"QDE_cz_v11.zip", ERROR_ACCESS_DENIED); },
         {kAssets},
         Holds::Own,
         Holds::Nothing,
         Holds::Nothing},
        {"an archive held open by a second copy of the installer",
         [](Scene& s) { s.Hold(s.temp + L"QDE_cz_v12.zip", FILE_SHARE_READ); },
         {},
         [](const Scene& s) { return CannotOpen(s.temp + L"QDE_cz_v12.zip", ERROR_SHARING_VIOLATION); },
         {kAssets},
         Holds::Own,
         Holds::Nothing,
         Holds::Nothing},
    };
    for (const Case& c : cases) {
        Scene s = NewScene();
        Run(c, s);
        SetReadOnly(s.temp + L"QDE_cz_v11.zip", false);
        EXPECT_EQ(FileSizeOf(s.root + L"QD_Embers.exe"), 20789248) << c.fault << ": the game's executable untouched";
        EXPECT_EQ(ListFolder(s.root), (std::vector<std::wstring>{L"QD_Embers.exe", L"QD_Embers_Data"})) << c.fault;
    }
}

// A data folder in which nothing can be created, renamed or deleted: from the
// start (a game installed where the player may not write), or from the wait
// on, when the patcher's output is already there.
TEST_F(Faults, DataFolderThatCannotBeWritten) {
    const Case cases[] = {
        {"not writable from the start",
         [](Scene& s) { s.Lock(s.data); },
         {},
         [](const Scene& s) { return CannotCreate(s.data + kV11, ERROR_ACCESS_DENIED); },
         {kAssets},
         Holds::Own,
         Holds::Nothing,
         Holds::Nothing},
        {"not writable from the wait on: neither rename nor the clean-up can happen",
         nullptr,
         {InstallerMessage::pul_minuty, InstallerMessage::cestina_nebyla_instalovana},
         nullptr,
         {kV11, kV11p, kV12, kBat, kAssets, kAssetsCZ},
         Holds::Own,
         Holds::Nothing,
         Holds::Output,
         [](Scene& s) {
             s.WaitForPatcher();
             s.Lock(s.data);
         }},
    };
    for (const Case& c : cases) {
        Scene s = NewScene();
        Run(c, s);
    }
}

// A write that fails while the first patcher is unpacked, as on a full disk.
// The small disk the start-up faults use fills up for real, but Wine reaches it
// only through /proc and can neither rename nor delete files there, so the
// unpacking meets a real failure of another kind: the run goes on in a child
// process whose files may not grow past 8 KiB, and the system refuses the
// write that would. The player sees the stream's write error, and neither a
// working file nor a patcher (an older one of that name included) is left.
TEST(FaultsUnpacking, AWriteThatFailsMidway) {
    const ChildRun child = RunTestsInChild("FaultsChild.UnpackingUnderAFileSizeLimit", L"8192");
    ASSERT_TRUE(child.finished) << child.output;
    EXPECT_EQ(child.exitCode, 0) << child.output;
    EXPECT_NE(child.output.find("[       OK ] FaultsChild.UnpackingUnderAFileSizeLimit"), std::string::npos)
        << child.output;
}

class FaultsChild : public Faults {
protected:
    void SetUp() override {
        if (ChildParameter().empty()) GTEST_SKIP() << "runs as the child of FaultsUnpacking.AWriteThatFailsMidway";
    }
};

TEST_F(FaultsChild, UnpackingUnderAFileSizeLimit) {
    const std::string olderPatcher = "MZ an older patcher left by an earlier run";
    const std::int64_t limit = _wtoi64(ChildParameter().c_str());
    const Case c{"a write refused midway through the first patcher",
                 [&](Scene& s) {
                     WriteFileBytes(s.data + kV11, olderPatcher);
                     ASSERT_TRUE(LimitFileSize(limit)) << "no limit on file size";
                 },
                 {},
                 [](const Scene&) { return std::wstring(L"Stream write error."); },
                 {kAssets},
                 Holds::Own,
                 Holds::Nothing,
                 Holds::Nothing};
    Scene s = NewScene();
    Run(c, s);
    ASSERT_TRUE(LimitFileSize(-1));
}

// Patchers that break their contract: an output cut short, empty, of the other
// build's patched size, or still being written when the wait ends.
TEST_F(Faults, PatcherThatMisbehaves) {
    // The wait ends as soon as the output has its first bytes.
    const auto untilOutputAppears = [](Scene& s) {
        const DWORD start = GetTickCount();
        while (FileSizeOf(s.data + kAssetsCZ) <= 0 && GetTickCount() - start < 30000) Sleep(5);
    };
    // The output is refused and the game's own file stays in place; the batch
    // file is deleted, also one still running when the clean-up comes.
    const auto rejected = [](const char* fault, std::function<void(Scene&)> arrange,
                             std::function<void(Scene&)> wait = nullptr) {
        const bool stillRunning = wait != nullptr;
        return Case{fault,
                    std::move(arrange),
                    {InstallerMessage::pul_minuty, InstallerMessage::cestina_nebyla_instalovana},
                    nullptr,
                    {kAssets, kAssetsCZ},
                    Holds::Own,
                    Holds::Nothing,
                    Holds::Output,
                    std::move(wait),
                    nullptr,
                    stillRunning};
    };
    const Case cases[] = {
        rejected("an output cut short", [](Scene& s) { s.Patcher(kPatched11 / 2, "exclusive", 0); }),
        rejected("an empty output", [](Scene& s) { s.Patcher(0, "exclusive", 0); }),
        // The other build's patched size: left in place it would make the next
        // run report an installed translation.
        rejected("an output of the other build's patched size",
                 [](Scene& s) { s.Patcher(kPatched12, "exclusive", 0); }),
        rejected(
            "still writing, holding its output for itself", [](Scene& s) { s.Patcher(kPatched11, "exclusive", 3000); },
            untilOutputAppears),
        rejected(
            "still writing, letting others rename its output", [](Scene& s) { s.Patcher(kPatched11, "shared", 3000); },
            untilOutputAppears),
        // Its size is right long before its content is.
        rejected(
            "still writing an output that has its full size from the start",
            [](Scene& s) { s.Patcher(kPatched11, "presized", 3000); }, untilOutputAppears),
    };
    for (const Case& c : cases) {
        Scene s = NewScene();
        Run(c, s);
    }
}

// Other processes in the swap's way. The game, running, holds its asset file
// open (letting others read and write it, not rename it): the first rename
// fails and nothing is moved. The game, started during the wait, holds its
// asset file and lets others only read it: nothing is moved, and its own file
// is measured for reading. A scanner holds the patched file, once it is in
// place: it is swapped back, or can't be measured. Each ends in
// cestina_nebyla_instalovana and the clean-up. (A folder where the game's own
// file should go stops the run before the launch:
// AnOutOfDateBackupOfTheGamesOwnFile.)
TEST_F(Faults, SwapUnderFaults) {
    const auto patcherEnded = [](Scene& s) { s.WaitForPatcher(); };
    const Case cases[] = {
        {"the running game holds resources.assets",
         [](Scene& s) { s.Hold(s.data + kAssets, FILE_SHARE_READ | FILE_SHARE_WRITE); },
         {InstallerMessage::pul_minuty, InstallerMessage::cestina_nebyla_instalovana},
         nullptr,
         {kAssets, kAssetsCZ},
         Holds::Own,
         Holds::Nothing,
         Holds::Output},
        {"the output held for good: the second rename fails and the first is undone",
         nullptr,
         {InstallerMessage::pul_minuty, InstallerMessage::cestina_nebyla_instalovana},
         nullptr,
         {kAssets, kAssetsCZ},
         Holds::Own,
         Holds::Nothing,
         Holds::Output,
         [&](Scene& s) {
             patcherEnded(s);
             s.Hold(s.data + kAssetsCZ, FILE_SHARE_READ | FILE_SHARE_WRITE);
         }},
        {"the game started during the wait: nothing moved, its own file measured",
         nullptr,
         {InstallerMessage::pul_minuty, InstallerMessage::cestina_nebyla_instalovana},
         nullptr,
         {kAssets, kAssetsCZ},
         Holds::Own,
         Holds::Nothing,
         Holds::Output,
         [&](Scene& s) {
             patcherEnded(s);
             s.Hold(s.data + kAssets, FILE_SHARE_READ);
         }},
        // It still has the file open for writing, as a patcher that is not done would.
        {"a scanner that lets others read and rename holds the patched file: swapped back",
         nullptr,
         {InstallerMessage::pul_minuty, InstallerMessage::cestina_nebyla_instalovana},
         nullptr,
         {kAssets, kAssetsCZ},
         Holds::Own,
         Holds::Nothing,
         Holds::Output,
         [&](Scene& s) {
             patcherEnded(s);
             s.Hold(s.data + kAssetsCZ, FILE_SHARE_READ | FILE_SHARE_DELETE);
         }},
        {"a scanner that lets others only rename holds the patched file: it can't be measured",
         nullptr,
         {InstallerMessage::pul_minuty, InstallerMessage::cestina_nebyla_instalovana},
         nullptr,
         {kAssets, kAssetsCZ},
         Holds::Own,
         Holds::Nothing,
         Holds::Output,
         [&](Scene& s) {
             patcherEnded(s);
             s.Hold(s.data + kAssetsCZ, FILE_SHARE_DELETE);
         }},
    };
    for (const Case& c : cases) {
        Scene s = NewScene();
        Run(c, s);
    }
}

// A resourcesCZ.assets that an earlier run left (its swap failed) is set
// aside as resourcesCZ.old.assets before the launch, so only this run's output
// can be swapped in: with a patcher that writes nothing, an earlier output of
// the right size must not be reported as installed. It replaces one set aside
// before. One that can't be moved aside stops the run before the launch.
TEST_F(Faults, AnEarlierOutputIsSetAside) {
    const std::wstring aside = L"resourcesCZ.old.assets";
    const auto earlier = [=](Scene& s) { MakeTaggedFile(s.data + kAssetsCZ, kPatched11, kEarlierTag); };
    const auto writesNothing = [](Scene& s) { WriteFileBytes(s.data + kBat, "rem nothing written"); };
    struct Row {
        Case c;
        std::wstring keptAs;  // where the earlier output is afterwards
    };
    const Row rows[] = {
        {{"an earlier output of the right size, a patcher that writes nothing",
          [=](Scene& s) {
              earlier(s);
              writesNothing(s);
          },
          {InstallerMessage::pul_minuty, InstallerMessage::behem_instalace_doslo_k_problemum},
          nullptr,
          {kAssets, aside},
          Holds::Own,
          Holds::Nothing,
          Holds::Nothing},
         aside},
        {{"an earlier output, one set aside before it, the real patcher: the newer replaces it",
          [=](Scene& s) {
              WriteFileBytes(s.data + aside, "set aside by a run before");
              earlier(s);
          },
          {InstallerMessage::pul_minuty, InstallerMessage::cestina_byla_instalovana},
          nullptr,
          {kAssets, kAssetsEN, aside},
          Holds::Output,
          Holds::Own,
          Holds::Nothing},
         aside},
        {{"outputs an earlier installer set aside under numbered names: they go, one set aside stays",
          [=](Scene& s) {
              for (const wchar_t* numbered :
                   {L"resourcesCZ.old2.assets", L"resourcesCZ.old17.assets", L"resourcesCZ.old99.assets"})
                  WriteFileBytes(s.data + numbered, "set aside by an earlier installer");
              WriteFileBytes(s.data + aside, "set aside by a run before");
              earlier(s);
          },
          {InstallerMessage::pul_minuty, InstallerMessage::cestina_byla_instalovana},
          nullptr,
          {kAssets, kAssetsEN, aside},
          Holds::Output,
          Holds::Own,
          Holds::Nothing},
         aside},
        {{"an earlier output held where it is: nothing is launched",
          [=](Scene& s) {
              earlier(s);
              s.Hold(s.data + kAssetsCZ, FILE_SHARE_READ | FILE_SHARE_WRITE);
          },
          {InstallerMessage::behem_instalace_doslo_k_problemum},
          nullptr,
          {kAssets, kAssetsCZ},
          Holds::Own,
          Holds::Nothing,
          Holds::Output},
         kAssetsCZ},
    };
    for (const Row& row : rows) {
        Scene s = NewScene();
        Run(row.c, s);
        EXPECT_TRUE(HasTag(s.data + row.keptAs, kPatched11, kEarlierTag))
            << row.c.fault << ": the earlier output is not kept as " << Narrow(row.keptAs);
    }
}

// A resourcesEN.assets from an earlier installation, found while
// resources.assets measures as a build the game ships: Steam has updated the
// game, or checked its files, and put its own file back. Before the launch an
// identical copy goes, another file is kept as resourcesEN.<its size>.assets
// (one per size); the run goes on, and afterwards resourcesEN.assets is the
// game's current file. One that can't be moved out of the way stops the run
// before the launch; a backup beside an installed translation is not touched.
TEST_F(Faults, AnOutOfDateBackupOfTheGamesOwnFile) {
    constexpr std::int64_t kBuild12 = 59083808;
    const std::wstring notes = L"resourcesEN.18.assets";  // a player's own file of 18 bytes
    const std::wstring notes2 = L"resourcesEN.18.2.assets", notes3 = L"resourcesEN.18.3.assets";
    Fingerprint earlier;  // the backup before the run
    // Installed on 1.1, then Steam updated the game to 1.2.
    const auto updatedTo12 = [&](Scene& s) {
        ASSERT_TRUE(MoveFileW((s.data + kAssets).c_str(), (s.data + kAssetsEN).c_str()));
        MakeTaggedFile(s.data + kAssets, kBuild12, "GAME-1.2-ASSETS");
        s.own = FingerprintOf(s.data + kAssets);
        s.patched = kPatched12;
    };
    const auto backup = [&](Scene& s, const std::string& bytes) {
        WriteFileBytes(s.data + kAssetsEN, bytes);
        earlier = FingerprintOf(s.data + kAssetsEN);
    };
    const std::vector<InstallerMessage> installed{InstallerMessage::pul_minuty,
                                                  InstallerMessage::cestina_byla_instalovana};
    const std::vector<InstallerMessage> problems{InstallerMessage::behem_instalace_doslo_k_problemum};
    struct Row {
        Case c;
        std::wstring kept;  // where the earlier backup's bytes are afterwards (none: gone)
    };
    const Row rows[] = {
        {{"installed on 1.1, Steam updated the game to 1.2: the 1.1 file is kept once",
          [&](Scene& s) {
              updatedTo12(s);
              earlier = FingerprintOf(s.data + kAssetsEN);
          },
          installed,
          nullptr,
          {kAssets, kAssetsEN, L"resourcesEN.58648744.assets"},
          Holds::Output,
          Holds::Own,
          Holds::Nothing},
         L"resourcesEN.58648744.assets"},
        {{"Steam checked the files: the backup is the same file as resources.assets",
          [](Scene& s) { ASSERT_TRUE(CopyFileW((s.data + kAssets).c_str(), (s.data + kAssetsEN).c_str(), TRUE)); },
          installed,
          nullptr,
          {kAssets, kAssetsEN},
          Holds::Output,
          Holds::Own,
          Holds::Nothing},
         L""},
        {{"a player's own file under that name, of no build's size",
          [&](Scene& s) { backup(s, "the player's notes"); },
          installed,
          nullptr,
          {kAssets, kAssetsEN, notes},
          Holds::Output,
          Holds::Own,
          Holds::Nothing},
         notes},
        {{"the same bytes already kept under its size: no second copy",
          [&](Scene& s) {
              backup(s, "the player's notes");
              WriteFileBytes(s.data + notes, "the player's notes");
          },
          installed,
          nullptr,
          {kAssets, kAssetsEN, notes},
          Holds::Output,
          Holds::Own,
          Holds::Nothing},
         notes},
        {{"other bytes already kept under its size, twice: both kept, the newer beside them",
          [&](Scene& s) {
              backup(s, "the player's notes");
              WriteFileBytes(s.data + notes, "an older backup!!!");
              WriteFileBytes(s.data + notes2, "an older backup!?!");
          },
          installed,
          nullptr,
          {kAssets, kAssetsEN, notes, notes2, notes3},
          Holds::Output,
          Holds::Own,
          Holds::Nothing},
         notes3},
        {{"the backup held open: nothing is launched",
          [&](Scene& s) {
              backup(s, "the player's notes");
              s.Hold(s.data + kAssetsEN, FILE_SHARE_READ | FILE_SHARE_WRITE);
          },
          problems,
          nullptr,
          {kAssets, kAssetsEN},
          Holds::Own,
          Holds::Output,
          Holds::Nothing},
         kAssetsEN},
        {{"a folder under the backup's name: nothing is launched",
          [](Scene& s) { MakeFolder(s.data + kAssetsEN); },
          problems,
          nullptr,
          {kAssets, kAssetsEN},
          Holds::Own,
          Holds::Folder,
          Holds::Nothing},
         L""},
        {{"the game folder on a disc that can't be written: the error box at the first patcher",
          [&](Scene& s) {
              updatedTo12(s);
              earlier = FingerprintOf(s.data + kAssetsEN);
              s.Lock(s.data);
          },
          {},
          [](const Scene& s) { return CannotCreate(s.data + kV11, ERROR_ACCESS_DENIED); },
          {kAssets, kAssetsEN},
          Holds::Own,
          Holds::Output,
          Holds::Nothing},
         kAssetsEN},
        {{"the translation installed: its backup is the game's own and stays",
          [](Scene& s) {
              ASSERT_TRUE(MoveFileW((s.data + kAssets).c_str(), (s.data + kAssetsEN).c_str()));
              MakeFileOfSize(s.data + kAssets, kPatched11);
          },
          {InstallerMessage::cestina_uz_existuje},
          nullptr,
          {kAssets, kAssetsEN},
          Holds::Output,
          Holds::Own,
          Holds::Nothing},
         L""},
    };
    for (const Row& row : rows) {
        Scene s = NewScene();
        earlier = Fingerprint{};
        Run(row.c, s);
        if (!row.kept.empty()) {
            EXPECT_TRUE(FingerprintOf(s.data + row.kept) == earlier)
                << row.c.fault << ": the earlier backup is not kept as " << Narrow(row.kept);
        }
        // Bytes kept by an earlier run stay as they were.
        if (Exists(s.data + notes2)) {
            EXPECT_EQ(ReadFileBytes(s.data + notes), "an older backup!!!") << row.c.fault;
            EXPECT_EQ(ReadFileBytes(s.data + notes2), "an older backup!?!") << row.c.fault;
        }
    }
}

// Any number of failing runs in a row leave at most two outputs of ours in the
// data folder besides the game's files: the last run's and one set aside. Ten
// runs whose patcher writes an output that never verifies, and ten with an
// out-of-date backup held open, which launch nothing.
TEST_F(Faults, TenFailingRunsInARow) {
    // The output, one byte too long, appears during the wait: the batch file
    // runs, but no patcher, which would only add a process start to each run.
    const auto writesNothing = [](Scene& s) { WriteFileBytes(s.data + kBat, "rem the output comes from the wait"); };
    const auto tooLongOutput = [](Scene& s) {
        s.WaitForPatcher();
        MakeFileOfSize(s.data + kAssetsCZ, kPatched11 + 1);
    };
    for (const bool holding : {false, true}) {
        Scene s = NewScene();
        // The backup is held by this process for all ten runs.
        HANDLE held = INVALID_HANDLE_VALUE;
        if (holding) {
            WriteFileBytes(s.data + kAssetsEN, "an earlier backup");
            held = CreateFileW((s.data + kAssetsEN).c_str(), GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(held, INVALID_HANDLE_VALUE);
        }
        for (int run = 1; run <= 10; ++run) {
            SCOPED_TRACE("run " + std::to_string(run));
            const Case output{"an output that never verifies",
                              writesNothing,
                              {InstallerMessage::pul_minuty, InstallerMessage::cestina_nebyla_instalovana},
                              nullptr,
                              run == 1 ? std::vector<std::wstring>{kAssets, kAssetsCZ}
                                       : std::vector<std::wstring>{kAssets, kAssetsCZ, L"resourcesCZ.old.assets"},
                              Holds::Own,
                              Holds::Nothing,
                              Holds::Output,
                              tooLongOutput};
            const Case backup{"an out-of-date backup held open",
                              nullptr,
                              {InstallerMessage::behem_instalace_doslo_k_problemum},
                              nullptr,
                              {kAssets, kAssetsEN},
                              Holds::Own,
                              Holds::Output,
                              Holds::Nothing};
            Run(holding ? backup : output, s);
            if (HasFailure()) break;
        }
        if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
    }
}

// A scanner that takes hold of a file the moment it appears, letting others
// read and write it but not rename it, for half a second or for ten: the
// game's own file just renamed to resourcesEN.assets, the patched file just
// renamed to resources.assets (both with an output one byte too long, so the
// swap is undone), or the patcher's output just written. A refused rename is
// tried again for about two seconds: a short hold only delays the run; after
// a long one the game still has a resources.assets, its own wherever that
// name is free. Those marked so on a file system without hard links, where
// the game's own file is renamed; the others where it gets a second name.
TEST_F(Faults, AScannerHoldsAFileItJustSawAppear) {
    // The scanner starts on the first rename to `name`.
    const auto scanOnRenameTo = [](const std::wstring& name, DWORD ms) {
        return [name, ms](Scene& s, const std::wstring& to) {
            if (!s.scanning && to == s.data + name) s.Scan(to, ms);
        };
    };
    const auto scanTheOutput = [](DWORD ms) {
        return [ms](Scene& s) {
            s.WaitForPatcher();
            s.Scan(s.data + kAssetsCZ, ms);
        };
    };
    const auto tooLong = [](Scene& s) { s.Patcher(kPatched11 + 1, "exclusive", 0); };
    const std::vector<InstallerMessage> notInstalled{InstallerMessage::pul_minuty,
                                                     InstallerMessage::cestina_nebyla_instalovana};
    const Case cases[] = {
        {"resourcesEN.assets held for 0.5 s: the game's own goes back once it is let go",
         tooLong,
         notInstalled,
         nullptr,
         {kAssets, kAssetsCZ},
         Holds::Own,
         Holds::Nothing,
         Holds::Output,
         nullptr,
         scanOnRenameTo(kAssetsEN, 500),
         false,
         true},
        {"resourcesEN.assets held for 10 s: a copy of the game's own takes its name",
         tooLong,
         notInstalled,
         nullptr,
         {kAssets, kAssetsCZ, kAssetsEN},
         Holds::Own,
         Holds::Own,
         Holds::Output,
         nullptr,
         scanOnRenameTo(kAssetsEN, 10000),
         false,
         true},
        {"the patched resources.assets held for 0.5 s: swapped back once it is let go",
         tooLong,
         notInstalled,
         nullptr,
         {kAssets, kAssetsCZ},
         Holds::Own,
         Holds::Nothing,
         Holds::Output,
         nullptr,
         scanOnRenameTo(kAssets, 500)},
        {"the patched resources.assets held for 10 s: it stays, the game's own is kept beside it",
         tooLong,
         notInstalled,
         nullptr,
         {kAssets, kAssetsEN},
         Holds::Output,
         Holds::Own,
         Holds::Nothing,
         nullptr,
         scanOnRenameTo(kAssets, 10000)},
        {"the output held for 0.5 s: it takes its place once it is let go",
         nullptr,
         {InstallerMessage::pul_minuty, InstallerMessage::cestina_byla_instalovana},
         nullptr,
         {kAssets, kAssetsEN},
         Holds::Output,
         Holds::Own,
         Holds::Nothing,
         scanTheOutput(500)},
        {"the output held for 10 s: the game's own goes back",
         nullptr,
         notInstalled,
         nullptr,
         {kAssets, kAssetsCZ},
         Holds::Own,
         Holds::Nothing,
         Holds::Output,
         scanTheOutput(10000)},
    };
    for (const Case& c : cases) {
        Scene s = NewScene();
        Run(c, s);
        EXPECT_TRUE(s.scanning) << c.fault << ": the scanner never started";
    }
}

// Two names of one file. A hard link from resourcesEN.assets to the game's
// file (what a run cut short after its link leaves) is only a second name: it
// goes, and the translation goes in. A symbolic link between the two, made
// from the Linux side (Wine's CreateSymbolicLinkW makes nothing), must not be
// taken for a copy: Wine's DeleteFile deletes the file a link leads to, so
// deleting the "copy too many" would delete the game's only one. The run stops
// before the launch, and both names are as they were.
TEST_F(Faults, TwoNamesOfOneFile) {
    const std::vector<InstallerMessage> problems{InstallerMessage::behem_instalace_doslo_k_problemum};
    struct Row {
        Case c;
        std::wstring link;  // the name that is a symbolic link, and stays one
    };
    const Row rows[] = {
        {{"resourcesEN.assets a hard link of resources.assets",
          [](Scene& s) {
              ASSERT_TRUE(CreateHardLinkW((s.data + kAssetsEN).c_str(), (s.data + kAssets).c_str(), nullptr));
          },
          {InstallerMessage::pul_minuty, InstallerMessage::cestina_byla_instalovana},
          nullptr,
          {kAssets, kAssetsEN},
          Holds::Output,
          Holds::Own,
          Holds::Nothing},
         L""},
        {{"resourcesEN.assets a symbolic link to resources.assets",
          [](Scene& s) { ASSERT_TRUE(MakeUnixLink(s.data + kAssetsEN, Narrow(kAssets))); },
          problems,
          nullptr,
          {kAssets, kAssetsEN},
          Holds::Own,
          Holds::Own,
          Holds::Nothing},
         kAssetsEN},
        {{"resources.assets a symbolic link to resourcesEN.assets",
          [](Scene& s) {
              ASSERT_TRUE(MoveFileW((s.data + kAssets).c_str(), (s.data + kAssetsEN).c_str()));
              ASSERT_TRUE(MakeUnixLink(s.data + kAssets, Narrow(kAssetsEN)));
          },
          problems,
          nullptr,
          {kAssets, kAssetsEN},
          Holds::Own,
          Holds::Own,
          Holds::Nothing},
         kAssets},
    };
    for (const Row& row : rows) {
        Scene s = NewScene();
        Run(row.c, s);
        if (!row.link.empty()) {
            ASSERT_TRUE(RemoveUnixLink(s.data + row.link));
            const std::vector<std::wstring> real = ListFolder(s.data);
            ASSERT_EQ(real.size(), 1u) << row.c.fault << ": one real file under the two names";
            EXPECT_TRUE(FingerprintOf(s.data + real[0]) == s.own) << row.c.fault << ": the game's own bytes";
        }
    }
}

// Every move of a run onto a name a scanner holds for a moment is tried again:
// the out-of-date backup's and the earlier output's set-aside, the game's own
// file put back after a swap cut short, the patched file replacing
// resources.assets, and both renames where there are no hard links.
TEST_F(Faults, EveryMoveIsTriedAgain) {
    const std::vector<InstallerMessage> installed{InstallerMessage::pul_minuty,
                                                  InstallerMessage::cestina_byla_instalovana};
    const auto busy = [&](const char* fault, std::function<void(Scene&)> arrange, std::wstring name,
                          std::vector<std::wstring> left, bool noHardLinks = false) {
        Case c{fault,           std::move(arrange), installed,  nullptr,
               std::move(left), Holds::Output,      Holds::Own, Holds::Nothing};
        c.busy = std::move(name);
        c.noHardLinks = noHardLinks;
        return c;
    };
    const Case cases[] = {
        busy("the out-of-date backup set aside",
             [](Scene& s) { WriteFileBytes(s.data + kAssetsEN, "the player's notes"); }, L"resourcesEN.18.assets",
             {kAssets, kAssetsEN, L"resourcesEN.18.assets"}),
        busy("the earlier output set aside",
             [](Scene& s) { MakeTaggedFile(s.data + kAssetsCZ, kPatched11, kEarlierTag); }, L"resourcesCZ.old.assets",
             {kAssets, kAssetsEN, L"resourcesCZ.old.assets"}),
        busy("the game's own file put back after a swap cut short",
             [](Scene& s) { ASSERT_TRUE(MoveFileW((s.data + kAssets).c_str(), (s.data + kAssetsEN).c_str())); },
             kAssets, {kAssets, kAssetsEN}),
        busy("the patched file replacing resources.assets", nullptr, kAssets, {kAssets, kAssetsEN}),
        busy("without hard links: the game's own file renamed", nullptr, kAssetsEN, {kAssets, kAssetsEN}, true),
        busy("without hard links: the patched file renamed", nullptr, kAssets, {kAssets, kAssetsEN}, true),
    };
    for (const Case& c : cases) {
        Scene s = NewScene();
        Run(c, s);
    }
}

// What is not ours stays: the installer kept in the data folder under the 1.2
// patcher's name and started from there (unpacking would overwrite it, the
// clean-up delete it: the run stops before anything is unpacked), and a
// read-me of the player's there, which nothing of ours writes any more.
TEST_F(Faults, WhatIsNotOursStays) {
    wchar_t self[MAX_PATH] = L"";
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::string notes = "{\\rtf1 the player's own notes}";
    const Case cases[] = {
        {"the installer started from the data folder",
         // The running program is that file: a second name of it.
         [&](Scene& s) { ASSERT_TRUE(CreateHardLinkW((s.data + kV12).c_str(), self, nullptr)); },
         {InstallerMessage::behem_instalace_doslo_k_problemum},
         nullptr,
         {kAssets, kV12},
         Holds::Own,
         Holds::Nothing,
         Holds::Nothing},
        {"the player's QDE_cz_v12.rtf in the data folder",
         [&](Scene& s) { WriteFileBytes(s.data + L"QDE_cz_v12.rtf", notes); },
         {InstallerMessage::pul_minuty, InstallerMessage::cestina_byla_instalovana},
         nullptr,
         {kAssets, kAssetsEN, L"QDE_cz_v12.rtf"},
         Holds::Output,
         Holds::Own,
         Holds::Nothing},
    };
    for (const Case& c : cases) {
        Scene s = NewScene();
        Run(c, s);
        if (Exists(s.data + kV12)) {
            EXPECT_EQ(FingerprintOf(s.data + kV12), FingerprintOf(self)) << "the installer is unchanged";
        }
        if (Exists(s.data + L"QDE_cz_v12.rtf")) {
            EXPECT_EQ(ReadFileBytes(s.data + L"QDE_cz_v12.rtf"), notes);
        }
    }
}

// ---- A run cut short ---------------------------------------------------------------

namespace {

// Where the child is ended: after its n-th change to the data folder (n > 0),
// when the notice comes right after the launch, or in the wait, as the task
// list's "End task" ends a program that does not answer.
constexpr int kAfterTheLaunch = -1, kInTheWait = -2;

// Until no batch file or patcher of a run ended meanwhile is still at work.
bool PatchersEnded(DWORD capMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        bool running = false;
        HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
        PROCESSENTRY32W entry{};
        entry.dwSize = sizeof entry;
        for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
            for (const wchar_t* name : {L"cmd.exe", L"QDE_cz_v11.exe", L"QDE_cz_v11p.exe", L"QDE_cz_v12.exe"})
                if (_wcsicmp(entry.szExeFile, name) == 0) running = true;
        CloseHandle(snapshot);
        if (!running) return true;
        if (GetTickCount() - start >= capMs) return false;
        Sleep(50);
    }
}

}  // namespace

// The child: the procedure on the parent's game folder, ended right after the
// step the parameter names ("<step>|<1: no hard links>|<game folder>"), the
// way a crash, a power cut or "End task" ends it. It says what it did last.
TEST_F(FaultsChild, ProcedureEndedAfterAStep) {
    const std::wstring parameter = ChildParameter();
    const auto bar1 = parameter.find(L'|'), bar2 = parameter.find(L'|', bar1 + 1);
    ASSERT_NE(bar2, std::wstring::npos) << Narrow(parameter);
    const int step = _wtoi(parameter.substr(0, bar1).c_str());
    const bool noHardLinks = parameter.substr(bar1 + 1, bar2 - bar1 - 1) == L"1";
    const std::wstring root = parameter.substr(bar2 + 1);
    Form3->FormCreate(nullptr);
    Form3->LabeledEdit1->SetText(root);

    const auto end = [](const std::wstring& what) {
        std::printf("ENDED after: %s\n", Narrow(what).c_str());
        std::fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 3);
    };
    ProcedureServices recorder;
    qde::InstallServices services = recorder.Services();
    int changes = 0;
    services.changed = [&](const std::wstring& what) {
        if (++changes == step) end(what);
    };
    services.show = [&, show = services.show](InstallerMessage message) {
        if (message == InstallerMessage::pul_minuty && step == kAfterTheLaunch) end(L"launch");
        show(message);
    };
    services.wait = [&, wait = services.wait](qde::PatcherRun& run, const std::function<void()>& progress) {
        if (step == kInTheWait) end(L"wait");
        return wait(run, progress);
    };
    services.sleep = [&, sleep = services.sleep](unsigned long ms) {
        if (step == kInTheWait) end(L"wait");
        sleep(ms);
    };
    if (noHardLinks)
        services.link = [](const std::wstring&, const std::wstring&) -> unsigned long {
            return ERROR_INVALID_FUNCTION;
        };
    qde::Installation(services).Run(*Form3);
    std::printf("COMPLETED after %d changes\n", changes);
}

// A run ended right after each of its changes to the data folder in turn (each
// archive unpacked, the batch file copied, the launch, the wait, the link or
// rename, the replacement, each deletion), in a child process: the game is
// never without a resources.assets holding its own bytes or the patched ones
// (on a file system without hard links, but between the two renames), and the
// next run puts everything right: the translation in, the game's own bytes
// under resourcesEN.assets, nothing else of ours left. A run ended after the
// patched file took its place had installed it: the next run says so.
class RunCutShort : public Faults {
protected:
    // The steps are the run's changes in order, or kAfterTheLaunch and
    // kInTheWait; the list ends with the run once it completes. With
    // `noDrive` the game's folder is given by its name in Wine's unix
    // namespace (\\?\unix\...), as in a prefix without Z:, which can't be a
    // working folder: the patcher runs in the run's work folder in the
    // temporary folder, and the run makes seven changes more there.
    // The scene's game folder by its name in Wine's unix namespace.
    static std::wstring NoDriveName(const std::wstring& root) {
        std::wstring name = L"\\\\?\\unix" + vcl::Utf8ToWide(UnixPath(root)) + L"\\";
        for (wchar_t& c : name)
            if (c == L'/') c = L'\\';
        while (name.size() > 2 && name.compare(name.size() - 2, 2, L"\\\\") == 0) name.pop_back();
        return name;
    }

    void EndEachStepInTurn(bool noHardLinks, std::initializer_list<int> steps, bool noDrive = false) {
        for (int step : steps) {
            Scene s = NewScene();
            std::wstring root = s.root;
            if (noDrive) {
                root = NoDriveName(s.root);
                ASSERT_TRUE(vcl::DirectoryExists(root + L"QD_Embers_Data")) << Narrow(root);
            }
            const std::string data = Narrow(root + L"QD_Embers_Data\\");
            const ChildRun child =
                RunTestsInWindowsChild("FaultsChild.ProcedureEndedAfterAStep",
                                       std::to_wstring(step) + L"|" + (noHardLinks ? L"1" : L"0") + L"|" + root);
            ASSERT_TRUE(child.finished) << child.output;
            if (child.output.find("COMPLETED") != std::string::npos) {
                EXPECT_EQ(step, noDrive ? 18 : 11)
                    << "a run makes " << (noDrive ? "seventeen" : "ten") << " changes: " << child.output;
                break;
            }
            const auto at = child.output.find("ENDED after: ");
            ASSERT_NE(at, std::string::npos) << "step " << step << ": " << child.output;
            const std::string what = child.output.substr(at + 13, child.output.find('\n', at) - at - 13);
            SCOPED_TRACE("ended after " + what);
            EXPECT_EQ(child.exitCode, 3);
            ASSERT_TRUE(PatchersEnded(60000)) << "the ended run's patcher never ended";

            // The game's file, as the run left it.
            const Holds assets = WhatIsAt(s.data + kAssets, s.own);
            const bool betweenRenames = noHardLinks && what.find("rename ") == 0 &&
                                        what.find(Narrow(kAssetsEN)) != std::string::npos && assets == Holds::Nothing;
            if (!betweenRenames) {
                EXPECT_TRUE(assets == Holds::Own ||
                            (assets == Holds::Output && FileSizeOf(s.data + kAssets) == kPatched11))
                    << "the game is without its file";
            }
            // The patched file in place, or the clean-up after it: the translation is in.
            const bool installed =
                what.find(Narrow(kAssetsCZ) + " -> " + data + Narrow(kAssets)) != std::string::npos ||
                what.find("delete " + data) == 0;

            const Case next{"the next run",
                            nullptr,
                            installed ? std::vector<InstallerMessage>{InstallerMessage::cestina_uz_existuje}
                                      : std::vector<InstallerMessage>{InstallerMessage::pul_minuty,
                                                                      InstallerMessage::cestina_byla_instalovana},
                            nullptr,
                            {kAssets, kAssetsEN},
                            Holds::Output,
                            Holds::Own,
                            Holds::Nothing};
            s.root = root;  // the same folder as the ended run named it
            Run(next, s);
            EXPECT_EQ(FileSizeOf(s.data + kAssets), kPatched11);
            // No work folder stays in the temporary folder, the ended run's included.
            for (const std::wstring& name : ListFolder(s.temp))
                EXPECT_EQ(name.find(L"QDE_cz_patch"), std::wstring::npos) << Narrow(name);
            if (HasFailure()) break;
        }
    }
};

// Each road in three parts, each within a test's time on a busy machine:
// unpacking and the batch file's copy, the launch to the swap, the clean-up.
constexpr std::initializer_list<int> kUnpackAndCopy{1, 2, 3, 4};
constexpr std::initializer_list<int> kLaunchToSwap{kAfterTheLaunch, kInTheWait, 5, 6};
constexpr std::initializer_list<int> kCleanUp{7, 8, 9, 10, 11, 12};

TEST_F(RunCutShort, WhileUnpackingTheNextRunPutsItRight) {
    EndEachStepInTurn(false, kUnpackAndCopy);
}
TEST_F(RunCutShort, FromTheLaunchToTheSwapTheNextRunPutsItRight) {
    EndEachStepInTurn(false, kLaunchToSwap);
}
TEST_F(RunCutShort, InTheCleanUpTheNextRunPutsItRight) {
    EndEachStepInTurn(false, kCleanUp);
}
TEST_F(RunCutShort, WithoutHardLinksWhileUnpackingTheNextRunPutsItRight) {
    EndEachStepInTurn(true, kUnpackAndCopy);
}
TEST_F(RunCutShort, WithoutHardLinksFromTheLaunchToTheSwapTheNextRunPutsItRight) {
    EndEachStepInTurn(true, kLaunchToSwap);
}
TEST_F(RunCutShort, WithoutHardLinksInTheCleanUpTheNextRunPutsItRight) {
    EndEachStepInTurn(true, kCleanUp);
}

// The game in a folder on no drive: the work folder made, the patchers
// unpacked and the batch file copied there, the game's file linked (or
// copied) there; the launch, the wait, the output moved into the data folder,
// the work folder emptied and removed, the swap.
constexpr std::initializer_list<int> kNoDriveToTheLaunch{1, 2, 3, 4, 5, 6, 7};
constexpr std::initializer_list<int> kNoDriveFromTheLaunch{
    kAfterTheLaunch, kInTheWait, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

// On the work-folder road a run removes the work folders of earlier runs that
// were ended (their process gone), which are named by a process id; a folder
// whose name only looks like one (a number beyond any process id, letters) is
// not ours and stays, empty as it is.
TEST_F(RunCutShort, OnNoDriveOnlyWorkFoldersNamedByAProcessIdAreRemoved) {
    Scene s = NewScene();
    const std::wstring ended = s.temp + L"QDE_cz_patch.4294967295\\";
    const std::wstring notOurs[] = {s.temp + L"QDE_cz_patch.4294967297\\", s.temp + L"QDE_cz_patch.12ab\\"};
    for (const std::wstring& folder : {ended, notOurs[0], notOurs[1]})
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << Narrow(folder);
    s.root = NoDriveName(s.root);
    Run({"a run on the work-folder road",
         nullptr,
         {InstallerMessage::pul_minuty, InstallerMessage::cestina_byla_instalovana},
         nullptr,
         {kAssets, kAssetsEN},
         Holds::Output,
         Holds::Own,
         Holds::Nothing},
        s);
    EXPECT_FALSE(vcl::DirectoryExists(ended)) << "an ended run's work folder";
    for (const std::wstring& folder : notOurs)
        EXPECT_TRUE(vcl::DirectoryExists(folder)) << Narrow(folder) << " is not ours";
}

TEST_F(RunCutShort, OnNoDriveToTheLaunchTheNextRunPutsItRight) {
    EndEachStepInTurn(false, kNoDriveToTheLaunch, true);
}
TEST_F(RunCutShort, OnNoDriveFromTheLaunchTheNextRunPutsItRight) {
    EndEachStepInTurn(false, kNoDriveFromTheLaunch, true);
}
TEST_F(RunCutShort, OnNoDriveWithoutHardLinksTheNextRunPutsItRight) {
    EndEachStepInTurn(true, {7, kAfterTheLaunch, 8, 16, 17, 18}, true);
}

// ---- Start-up ---------------------------------------------------------------------------

namespace {

std::string PayloadBytes(const wchar_t* name) {
    vcl::TResourceStream stream(GetModuleHandleW(nullptr), name, L"EXEFILE");
    return std::string(static_cast<const char*>(stream.Memory()), stream.Size());
}

// The eight payload targets in the temporary folder, in the order start-up
// writes them, and the window whose creation writes each.
struct Target {
    const wchar_t* file;
    const wchar_t* payload;
    int window;  // 1, 2 or 3
};
constexpr Target kTargets[] = {
    {L"QDE_MainTheme.mp3", L"QDE_mp3", 1}, {L"QDE_cz_v12.rtf", L"QDE_readme", 2},
    {L"QDE_cz_v11.zip", L"QDE_cz_v11", 3}, {L"QDE_cz_v11p.zip", L"QDE_cz_v11p", 3},
    {L"QDE_cz_v12.zip", L"QDE_cz_v12", 3}, {L"QDE_start.bat", L"QDE_start", 3},
    {L"QDE_startp.bat", L"QDE_startp", 3}, {L"QDE_start_v12.bat", L"QDE_start_v12", 3},
};

enum class Blocked { FolderInItsPlace, HeldOpen, DiskFull };

const char* Name(Blocked b) {
    switch (b) {
        case Blocked::FolderInItsPlace: return "a folder in its place";
        case Blocked::HeldOpen: return "held open by another process";
        case Blocked::DiskFull: return "on a full disk";
    }
    return "?";
}

// The program usable after a start-up with errors: the main window shows, and
// the installation window opens and closes again as usual.
void ExpectUsable() {
    ASSERT_NE(Form1, nullptr);
    ASSERT_NE(Form2, nullptr);
    ASSERT_NE(Form3, nullptr);
    vcl::Application->MainForm->Show();
    EXPECT_TRUE(IsWindowVisible(Form1->Handle()));
    Form1->Button1Click(nullptr);
    EXPECT_TRUE(IsWindowVisible(Form3->Handle()));
    EXPECT_FALSE(IsWindowEnabled(Form1->Handle()));
    Form3->Close();
    EXPECT_TRUE(IsWindowEnabled(Form1->Handle()));
}

}  // namespace

// Every payload target that can't be created or written: one error box with
// the exact text at start-up, that window's later payloads not written, the
// other windows' payloads written, and the program usable. The read-me is
// shown all the same, with no box.
TEST(StartUpFaults, EachPayloadTargetThatCannotBeCreatedOrWritten) {
    wchar_t home[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, home);
    // A full disk with an empty file for each target, for the targets to be links to.
    SmallDisk disk(256 * 1024);
    if (disk.Ready()) {
        for (std::size_t k = 0; k < std::size(kTargets); ++k)
            WriteFileBytes(disk.Path() + L"target" + std::to_wstring(k), "");
        disk.Fill(0);
    }
    for (const Blocked blocked : {Blocked::FolderInItsPlace, Blocked::HeldOpen, Blocked::DiskFull}) {
        for (std::size_t k = 0; k < std::size(kTargets); ++k) {
            const Target& target = kTargets[k];
            SCOPED_TRACE(Narrow(target.file) + ", " + Name(blocked));
            if (blocked == Blocked::DiskFull && !disk.Ready()) {
                if (k == 0) ADD_FAILURE() << "no small disk: " << disk.Why();
                continue;
            }
            TempFolder work(L"work");
            TempFolder temp(L"temp", true);
            SetCurrentDirectoryW(work.Path().c_str());
            vcl::Application->Title = L"qde_tests";
            const std::wstring path = temp.Path() + target.file;
            std::unique_ptr<HeldFile> held;
            switch (blocked) {
                case Blocked::FolderInItsPlace: MakeFolder(path + L"\\"); break;
                case Blocked::HeldOpen:
                    WriteFileBytes(path, "from an earlier start");
                    held = std::make_unique<HeldFile>(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
                    break;
                case Blocked::DiskFull:
                    ASSERT_TRUE(MakeUnixLink(path, disk.UnixRoot() + "target" + std::to_string(k))) << "no link";
                    break;
            }
            // Whatever is in the read-me's way, the information window shows
            // this build's read-me, and nothing is reported.
            const bool readme = target.window == 2;
            const std::wstring expected = blocked == Blocked::FolderInItsPlace ? CannotCreate(path, ERROR_ACCESS_DENIED)
                                          : blocked == Blocked::HeldOpen ? CannotCreate(path, ERROR_SHARING_VIOLATION)
                                                                         : std::wstring(L"Stream write error.");

            DialogWatcher watcher({Answer::Ok});
            {
                ProgramWindows windows;
                const auto seen = watcher.Seen();
                if (readme) {
                    EXPECT_TRUE(seen.empty())
                        << "a box for the read-me: " << (seen.empty() ? "" : Narrow(seen[0].text));
                } else {
                    ASSERT_EQ(seen.size(), 1u);
                    EXPECT_EQ(seen[0].text, expected);
                    EXPECT_EQ(seen[0].caption, L"qde_tests");
                    EXPECT_TRUE(seen[0].icon);
                }

                // The payloads: what the failing window had still to write is
                // not there, everything else is, byte for byte.
                for (std::size_t j = 0; j < std::size(kTargets); ++j) {
                    if (j == k) continue;
                    const Target& other = kTargets[j];
                    const bool skipped = other.window == target.window && j > k;
                    const std::wstring at = temp.Path() + other.file;
                    if (skipped) {
                        EXPECT_FALSE(Exists(at)) << Narrow(other.file) << " written after the error";
                    } else {
                        EXPECT_EQ(ReadFileBytes(at), PayloadBytes(other.payload)) << Narrow(other.file);
                    }
                }
                if (readme) {
                    EXPECT_EQ(Form2->RichEdit1->PlainText().rfind(L"Quill Dawn - Embers\r", 0), 0u)
                        << "this build's read-me in the view";
                }
                EXPECT_TRUE(ListFolder(work.Path()).empty()) << "nothing in the working folder";
                ExpectUsable();
            }
            held.reset();
            if (blocked == Blocked::DiskFull) {
                EXPECT_TRUE(RemoveUnixLink(path));
            }
            SetCurrentDirectoryW(home);
        }
    }
}

// The temporary folder itself missing: each window's first write fails, one
// error box per window, and the program still starts.
TEST(StartUpFaults, TemporaryFolderThatDoesNotExist) {
    wchar_t home[MAX_PATH] = L"";
    GetCurrentDirectoryW(MAX_PATH, home);
    TempFolder work(L"work");
    TempFolder parent(L"parent");
    const std::wstring missing = parent.Path() + L"missing\\";
    SetEnvironmentVariableW(L"TMP", missing.c_str());
    SetEnvironmentVariableW(L"TEMP", missing.c_str());
    SetCurrentDirectoryW(work.Path().c_str());
    vcl::Application->Title = L"qde_tests";

    DialogWatcher watcher({Answer::Ok, Answer::Ok, Answer::Ok});
    ProgramWindows windows;
    const auto seen = watcher.Seen();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].text, CannotCreate(missing + L"QDE_MainTheme.mp3", ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(seen[1].text, CannotCreate(missing + L"QDE_cz_v12.rtf", ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(seen[2].text, CannotCreate(missing + L"QDE_cz_v11.zip", ERROR_PATH_NOT_FOUND));
    for (const SeenBox& box : seen) EXPECT_EQ(box.caption, L"qde_tests");
    EXPECT_TRUE(ListFolder(work.Path()).empty()) << "nothing in the working folder";
    EXPECT_FALSE(Exists(missing)) << "nothing creates the folder";
    ExpectUsable();
    SetCurrentDirectoryW(home);
}
