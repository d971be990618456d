// Catches what shows only when the real QDE_cz_v12.exe (in the 32-bit build's
// suite, the shipped file itself) runs as its own process and is driven from
// outside through window messages: a message out of order on the player's
// road, the patched file not in place or the game's own not kept as
// resourcesEN.assets, anything left in the data folder, a second run that does
// not see the game already patched, an installation that can't be done again
// after Steam updated the game or checked its files, keys pressed during the
// wait that close the result unread or start a second run, the player's
// read-me beside the installer changed or removed, a patcher left in the data
// folder after an error box, folder names with spaces and Czech letters
// mishandled, the Steam entry looked for in the registry's 32-bit view, and a
// quit that does not wait for the player's Yes.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include "FaultKit.h"
#include "ProcedureKit.h"
#include "Remote.h"
#include "TestKit.h"

using namespace remote;
using testkit::Answer;
using testkit::SeenBox;

namespace {

std::wstring Product() {
    return remote::Beside(L"QDE_cz_v12.exe");
}

const std::vector<std::wstring> kTempFiles = {L"QDE_MainTheme.mp3", L"QDE_cz_v11.zip", L"QDE_cz_v11p.zip",
                                              L"QDE_cz_v12.rtf",    L"QDE_cz_v12.zip", L"QDE_start.bat",
                                              L"QDE_start_v12.bat", L"QDE_startp.bat"};

// A data folder after the installation, the patched file in place and the
// game's own kept; and one left as it was.
const std::vector<std::wstring> kSwapped = {L"resources.assets", L"resourcesEN.assets"};
const std::vector<std::wstring> kUnswapped = {L"resources.assets"};

// The installer removes what it placed in the data folder only after the
// player has closed its last box: read the folder once that is done.
std::vector<std::wstring> SettledFolder(const std::wstring& folder, const std::vector<std::wstring>& expected) {
    std::vector<std::wstring> seen;
    WaitUntil([&] { return (seen = testkit::ListFolder(folder)) == expected; });
    return seen;
}

// True while a process of that image name runs.
bool ProcessNamed(const wchar_t* name) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry))
        found = _wcsicmp(entry.szExeFile, name) == 0;
    CloseHandle(snapshot);
    return found;
}

std::string Head(const std::wstring& path, size_t n) {
    return testkit::ReadFileBytes(path).substr(0, n);
}

// One player's machine: a temporary folder and a downloads folder of their own.
struct Player {
    explicit Player(const std::wstring& name)
        : base(L"road"),
          temp(base / (L"Users\\" + name + L"\\Temp\\")),
          downloads(base / (L"Users\\" + name + L"\\Stažené soubory\\")) {
        testkit::MakeFolder(temp);
        testkit::MakeFolder(downloads);
    }
    std::vector<std::wstring> Env() const { return {L"TMP=" + temp, L"TEMP=" + temp}; }
    testkit::TempFolder base;
    std::wstring temp;
    std::wstring downloads;
};

struct MainWindow {
    explicit MainWindow(App& app) : window(app.WaitWindow(L"TForm1")) {
        install = Child(window, L"Button", L"Instalace češtiny");
        recognise = Child(window, L"Button", L"Rozpoznání verze hry");
        info = Child(window, L"Button", L"Info o češtině...");
        status = Child(window, STATUSCLASSNAMEW);
        progress = status ? Child(status, PROGRESS_CLASSW) : nullptr;
    }
    HWND window, install, recognise, info, status, progress;
};

void ExpectBox(const SeenBox& box, const std::wstring& caption, const std::wstring& textStart) {
    EXPECT_EQ(box.caption, caption);
    EXPECT_EQ(box.text.substr(0, textStart.size()), textStart)
        << "in the box captioned " << std::string(caption.begin(), caption.end());
    EXPECT_FALSE(box.icon) << "message boxes carry no icon";
}

}  // namespace

// The typical road, in a player's folders whose names hold spaces and Czech
// letters: recognition, the installation window, "Instalovat", the notice and
// the wait, which ends when the patcher has (the result within a few seconds of
// its end, not 30 s later), success, "100%"; then "Instalovat" again, "Zpět",
// and closing the main window.
TEST(Roads, TypicalInstallationThenAgain) {
    Player jiri(L"Jiří Dvořák");
    SampleGame game(jiri.base / L"Hry Jiří\\Steam Library\\Quill Dawn Embers");
    App app(Product(), jiri.downloads, jiri.Env());
    MainWindow main(app);
    ASSERT_TRUE(main.window && main.install && main.recognise && main.info && main.status && main.progress);
    EXPECT_EQ(Text(main.window), L"Quill Dawn - Embers CZ instalátor");
    EXPECT_FALSE(Enabled(main.install));
    EXPECT_EQ(StatusPanel(main.status, 0), L"Verze češtiny: 1.2");
    EXPECT_EQ(StatusPanel(main.status, 1), L"Pro verzi hry: Steam 5.3.0.9440");
    EXPECT_EQ(StatusPanel(main.status, 2), L"Průběh instalace češtiny:");
    EXPECT_EQ(StatusPanel(main.status, 4), L"100%");
    EXPECT_EQ(ProgressPosition(main.progress), 0);
    EXPECT_EQ(testkit::ListFolder(jiri.temp), kTempFiles) << "every payload written at start";

    PressButton(main.recognise);
    SeenBox box = app.Answer(Answer::Ok);
    ExpectBox(box, L"Rozpoznání verze hry - úspěšné!",
              L"Máte Steam verzi 5.3.0.9440.\r\nNyní můžete přejít do obrazovky Instalace češtiny.");
    ASSERT_TRUE(WaitUntil([&] { return Enabled(main.install); }));

    PressButton(main.install);
    HWND form3 = app.WaitWindow(L"TForm3");
    ASSERT_TRUE(form3);
    EXPECT_TRUE(WaitUntil([&] { return !Enabled(main.window); })) << "the main window waits while another is open";
    HWND path = Child(form3, L"Edit");
    EXPECT_EQ(Text(path), game.folder + L"\\");

    PressButton(Child(form3, L"Button", L"Instalovat"));
    box = app.Answer(Answer::Ok, 120000);
    ExpectBox(box, L"Rekompilace zdrojového souboru.", L"Upozornění!\r\nTato akce bude trvat pevných 30 vteřin");
    // The moment the patcher's process is last seen, up to the result.
    std::atomic<bool> resultShown{false};
    std::atomic<DWORD> patcherLastSeen{0};
    std::thread watcher([&] {
        while (!resultShown) {
            if (ProcessNamed(L"QDE_cz_v11.exe")) patcherLastSeen = GetTickCount();
            Sleep(20);
        }
    });
    const HWND result = app.WaitBox(120000);
    const DWORD shownAt = GetTickCount();
    resultShown = true;
    watcher.join();
    EXPECT_NE(patcherLastSeen.load(), 0u) << "the patcher was never seen";
    // About 1 s on a machine at rest; generous for a busy one, far below 30 s.
    EXPECT_LT(shownAt - patcherLastSeen, 8000u) << "the result came long after the patcher had ended";
    ASSERT_TRUE(result);
    box = app.Answer(Answer::Ok, 10000);
    ExpectBox(box, L"Čeština byla instalována.", L"Spusťte hru a vyzkoušejte.");
    ASSERT_TRUE(WaitUntil([&] { return ProgressPosition(main.progress) == 1; }));
    EXPECT_EQ(ProgressMax(main.progress), 1);
    EXPECT_EQ(StatusPanel(main.status, 4), L"100%");

    // The data folder: the patched file in place, the game's own kept, nothing else left.
    EXPECT_EQ(SettledFolder(game.Data(), kSwapped), kSwapped);
    EXPECT_EQ(testkit::FileSizeOf(game.Data() + L"resources.assets"), 58645520);
    EXPECT_EQ(testkit::FileSizeOf(game.Data() + L"resourcesEN.assets"), 58648744);
    EXPECT_EQ(Head(game.Data() + L"resourcesEN.assets", 15), "GAME-OWN-ASSETS");
    EXPECT_EQ(testkit::ListFolder(jiri.temp), kTempFiles);
    EXPECT_TRUE(testkit::ListFolder(jiri.downloads).empty()) << "the read-me never stays in the working folder";

    // Again: the file now has the patched size.
    PressButton(Child(form3, L"Button", L"Instalovat"));
    box = app.Answer(Answer::Ok);
    ExpectBox(box, L"Čeština už byla instalována?",
              L"Podle předem zadaných parametrů instalační program zjistil, že cílový soubor resources.assets");
    EXPECT_EQ(SettledFolder(game.Data(), kSwapped), kSwapped);

    PressButton(Child(form3, L"Button", L"Zpět"));
    EXPECT_TRUE(WaitUntil([&] { return !Visible(form3) && Enabled(main.window); }));
    PostMessageW(main.window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(EndsAfterClosing(app)) << "closing the main window ends the program";
    EXPECT_EQ(testkit::ListFolder(jiri.temp), kTempFiles) << "nothing is deleted from the temporary folder";
}

// A game of another build: recognised executable, unknown asset size.
TEST(Roads, AnotherBuildOfTheGame) {
    Player player(L"hrac");
    SampleGame game(player.base / L"Steam\\QuillDawn", 58000000);
    App app(Product(), player.downloads, player.Env());
    MainWindow main(app);
    ASSERT_TRUE(main.window);
    const Opening opening = OpenInstallation(app, main.window, true);
    ExpectBox(opening.recognition, L"Rozpoznání verze hry - úspěšné!", L"Máte Steam verzi 5.3.0.9440.");
    ASSERT_TRUE(opening.form3);
    ExpectBox(app.Answer(Answer::Ok), L"Čeština nebyla instalována.",
              L"Podle předem zadaných parametrů se měl program pokusit nainstalovat češtinu a nezdařilo se.");
    EXPECT_EQ(SettledFolder(game.Data(), kUnswapped), kUnswapped) << "nothing moved, patchers removed";
    EXPECT_EQ(testkit::FileSizeOf(game.Data() + L"resources.assets"), 58000000);
    EXPECT_EQ(testkit::ListFolder(player.temp), kTempFiles);
}

// No game registered: recognition fails, the player types the folder by hand.
TEST(Roads, NoGameFoundThenThePathTypedByHand) {
    Player player(L"hrac");
    SampleGame game(player.base / L"Moje hry\\Quill Dawn", 59083808, false);
    App app(Product(), player.downloads, player.Env());
    MainWindow main(app);
    ASSERT_TRUE(main.window);
    PressButton(main.recognise);
    ExpectBox(app.Answer(Answer::Ok), L"Rozpoznání verze hry - neúspěšné!",
              L"Bohužel, nedokázal jsem rozpoznat Vaší verzi hry");
    ASSERT_TRUE(WaitUntil([&] { return Enabled(main.install); })) << "enabled also when nothing was found";
    PressButton(main.install);
    HWND form3 = app.WaitWindow(L"TForm3");
    ASSERT_TRUE(form3);
    HWND path = Child(form3, L"Edit");
    EXPECT_EQ(Text(path), L"\\");
    TypeText(path, game.folder + L"\\");
    EXPECT_TRUE(WaitUntil([&] { return Text(path) == game.folder + L"\\"; })) << "the typed path arrives whole";
    PressEnter(path);  // Enter in the path field installs, as "Instalovat" does
    ExpectBox(app.Answer(Answer::Ok, 120000), L"Rekompilace zdrojového souboru.", L"Upozornění!");
    ExpectBox(app.Answer(Answer::Ok, 120000), L"Čeština byla instalována.", L"Spusťte hru a vyzkoušejte.");
    EXPECT_EQ(testkit::FileSizeOf(game.Data() + L"resources.assets"), 59086048);
    EXPECT_EQ(testkit::FileSizeOf(game.Data() + L"resourcesEN.assets"), 59083808);
    EXPECT_EQ(SettledFolder(game.Data(), kSwapped), kSwapped);
    EXPECT_EQ(testkit::ListFolder(player.temp), kTempFiles);
}

// The information window and back.
TEST(Roads, InformationWindowAndBack) {
    Player player(L"hrac");
    App app(Product(), player.downloads, player.Env());
    MainWindow main(app);
    ASSERT_TRUE(main.window);
    PressButton(main.info);
    HWND form2 = app.WaitWindow(L"TForm2");
    ASSERT_TRUE(form2);
    EXPECT_EQ(Text(form2), L"Info o češtině...");
    EXPECT_TRUE(WaitUntil([&] { return !Enabled(main.window); }));
    // Children come top of the z-order first, and later controls lie on top:
    // the links view before the read-me view.
    HWND readme = Child(form2, L"RichEdit20W", L"", 1);
    ASSERT_TRUE(readme);
    EXPECT_NE(Text(readme).find(L"5.3.0.9440"), std::wstring::npos);
    EXPECT_NE(Text(readme).find(L"resourcesEN.assets"), std::wstring::npos);
    HWND links = Child(form2, L"RichEdit20W", L"", 0);
    EXPECT_EQ(Text(links).substr(0, 24), L"Další Tessarovy češtiny:");
    PressButton(Child(form2, L"Button", L"Zavřít"));
    EXPECT_TRUE(WaitUntil([&] { return !Visible(form2) && Enabled(main.window); }));
    EXPECT_TRUE(testkit::ListFolder(player.downloads).empty());
    EXPECT_EQ(testkit::ListFolder(player.temp), kTempFiles);
}

// Quitting from the installation window: No keeps the program, Yes ends it.
TEST(Roads, QuittingWithTheConfirmation) {
    Player player(L"hrac");
    App app(Product(), player.downloads, player.Env());
    MainWindow main(app);
    ASSERT_TRUE(main.window);
    PressButton(main.recognise);
    app.Answer(Answer::Ok);
    ASSERT_TRUE(WaitUntil([&] { return Enabled(main.install); }));
    PressButton(main.install);
    HWND form3 = app.WaitWindow(L"TForm3");
    ASSERT_TRUE(form3);
    HWND quit = Child(form3, L"Button", L"Ukončit");
    PressButton(quit);
    SeenBox box = app.Answer(Answer::No);
    ExpectBox(box, L"Ukončení programu.", L"Opravdu chcete program ukončit?");
    EXPECT_EQ(box.buttons, (std::vector<std::wstring>{L"&Yes", L"&No"}));
    Sleep(300);
    EXPECT_TRUE(app.Running());
    EXPECT_TRUE(Visible(form3));
    PressButton(quit);
    app.Answer(Answer::Yes);
    EXPECT_TRUE(EndsAfterClosing(app));
    EXPECT_EQ(testkit::ListFolder(player.temp), kTempFiles);
}

// The game is found through the Steam uninstall entry in the registry's 64-bit
// view, where Steam writes it. A 32-bit program reads the 32-bit view unless it
// asks for the other (a 64-bit one reads its own either way), so this matters
// for the shipped 32-bit installer: one program, one click per case, each case
// with its own entries and game folders.
TEST(Roads, RecognitionReadsTheRegistrys64BitView) {
    constexpr std::int64_t kKnown = 20789248;
    struct ViewCase {
        const char* name;
        std::int64_t exe64, exe32;  // QD_Embers.exe's size in the folder each view names; -1: no entry
        bool recognised;
    };
    const ViewCase cases[] = {
        {"64-bit view only", kKnown, -1, true},
        {"32-bit view only", -1, kKnown, false},
        {"both, the 64-bit one naming another build", kKnown + 1, kKnown, false},
        {"both, the 32-bit one naming another build", kKnown, kKnown + 1, true},
    };
    Player player(L"hrac");
    App app(Product(), player.downloads, player.Env());
    MainWindow main(app);
    ASSERT_TRUE(main.window);
    int number = 0;
    for (const ViewCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<testkit::UninstallKey> keys[2];
        const std::pair<testkit::UninstallKey::View, std::int64_t> entries[] = {
            {testkit::UninstallKey::View64, c.exe64}, {testkit::UninstallKey::View32, c.exe32}};
        for (int i = 0; i < 2; ++i) {
            if (entries[i].second < 0) continue;
            const std::wstring folder = player.base / (L"Hra " + std::to_wstring(++number));
            testkit::GameFolder game(folder, entries[i].second);
            keys[i].emplace(entries[i].first);
            keys[i]->SetString(folder);
        }
        PressButton(main.recognise);
        const SeenBox box = app.Answer(Answer::Ok);
        EXPECT_EQ(box.caption,
                  c.recognised ? L"Rozpoznání verze hry - úspěšné!" : L"Rozpoznání verze hry - neúspěšné!");
    }
    PostMessageW(main.window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(EndsAfterClosing(app));
}

namespace {

// Enter on the keyboard: into the input queue of the window in front, whether
// or not its program is answering.
// A batch line that runs the misbehaving patcher of the fault tests: `size`
// bytes written over `milliseconds`; detached, the batch file ends at once.
std::string SlowPatcherLine(std::int64_t size, int milliseconds, bool detached) {
    const std::wstring helper = testkit::HelperProgram(L"fault_patcher.exe");
    EXPECT_TRUE(testkit::Exists(helper)) << testkit::Utf8(helper) << " is not beside the test program";
    return std::string(detached ? "start \"\" /b " : "") + "\"" + testkit::Utf8(helper) + "\" resourcesCZ.assets " +
           std::to_string(size) + " exclusive " + std::to_string(milliseconds);
}

void PressEnterOnTheKeyboard() {
    INPUT keys[2] = {};
    keys[0].type = INPUT_KEYBOARD;
    keys[0].ki.wVk = VK_RETURN;
    keys[1] = keys[0];
    keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, keys, sizeof(INPUT));
}

// The window with the keyboard focus in the window in front, whichever program
// it belongs to.
HWND FocusInFront() {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    const HWND front = GetForegroundWindow();
    if (!front || !GetGUIThreadInfo(GetWindowThreadProcessId(front, nullptr), &info)) return nullptr;
    return info.hwndFocus;
}

}  // namespace

// The player who comes back. The translation was installed on build 1.1, then
// Steam updated the game to 1.2: its own resources.assets is back, and the
// resourcesEN.assets kept then is the 1.1 file. "Instalovat" installs again:
// resourcesEN.assets becomes the 1.2 file and the 1.1 file is kept once, under
// its size. Enter, pressed twice during the wait, reaches nothing: the result
// box stays until answered, and no second run starts. Then Steam checks the
// game's files and puts its 1.2 file back, the same bytes as resourcesEN.assets:
// installed again, with one backup of it.
TEST(Roads, AfterSteamUpdatedTheGameAndCheckedItsFiles) {
    Player player(L"hrac");
    SampleGame game(player.base / L"Steam\\steamapps\\common\\Quill Dawn - Embers", 59083808);
    const std::wstring data = game.Data();
    testkit::MakeTaggedFile(data + L"resourcesEN.assets", 58648744, "GAME-1.1-ASSETS");
    // The slow batch file below is in the data folder before the run: the
    // clean-up leaves it, as it leaves any file of ours by name that it did not place.
    const std::vector<std::wstring> installed = {L"QDE_start_v12.bat", L"resources.assets",
                                                 L"resourcesEN.58648744.assets", L"resourcesEN.assets"};
    const auto expectInstalled = [&] {
        EXPECT_EQ(SettledFolder(data, installed), installed);
        EXPECT_EQ(testkit::FileSizeOf(data + L"resources.assets"), 59086048);
        EXPECT_EQ(testkit::FileSizeOf(data + L"resourcesEN.assets"), 59083808);
        EXPECT_EQ(Head(data + L"resourcesEN.assets", 15), "GAME-OWN-ASSETS");
        EXPECT_TRUE(testkit::HasTag(data + L"resourcesEN.58648744.assets", 58648744, "GAME-1.1-ASSETS"));
    };

    App app(Product(), player.downloads, player.Env());
    MainWindow main(app);
    ASSERT_TRUE(main.window);
    const Opening opening = OpenInstallation(app, main.window);
    ExpectBox(opening.recognition, L"Rozpoznání verze hry - úspěšné!", L"Máte Steam verzi 5.3.0.9440.");
    HWND form3 = opening.form3;
    ASSERT_TRUE(form3);
    HWND install = Child(form3, L"Button", L"Instalovat");
    // A patcher that writes the right size over 6 s: the wait lasts while the keys are pressed.
    testkit::WriteFileBytes(data + L"QDE_start_v12.bat", SlowPatcherLine(59086048, 6000, false));
    PressButton(install);
    ExpectBox(app.Answer(Answer::Ok, 120000), L"Rekompilace zdrojového souboru.", L"Upozornění!");
    // The wait has begun, with "Instalovat" focused again once the notice has
    // gone: where the player's Enter goes.
    ASSERT_TRUE(WaitUntil([&] { return FocusInFront() == install; }, 10000)) << "the keys would go elsewhere";
    PressEnterOnTheKeyboard();
    Sleep(300);
    PressEnterOnTheKeyboard();
    ExpectBox(app.Answer(Answer::Ok, 120000), L"Čeština byla instalována.", L"Spusťte hru a vyzkoušejte.");
    expectInstalled();
    EXPECT_EQ(app.WaitBox(3000), nullptr) << "a second run started";

    // Steam checks the game's files.
    ASSERT_TRUE(DeleteFileW((data + L"resources.assets").c_str()));
    ASSERT_TRUE(CopyFileW((data + L"resourcesEN.assets").c_str(), (data + L"resources.assets").c_str(), TRUE));
    PressButton(install);
    ExpectBox(app.Answer(Answer::Ok, 120000), L"Rekompilace zdrojového souboru.", L"Upozornění!");
    ExpectBox(app.Answer(Answer::Ok, 120000), L"Čeština byla instalována.", L"Spusťte hru a vyzkoušejte.");
    expectInstalled();

    PressButton(Child(form3, L"Button", L"Zpět"));
    EXPECT_TRUE(WaitUntil([&] { return !Visible(form3) && Enabled(main.window); }));
    PostMessageW(main.window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(EndsAfterClosing(app));
}

// The download unpacked: the installer and its read-me side by side, and the
// installer started there, then again with that folder made one nobody may
// write to (a disc, a share). Start-up neither changes nor removes the
// player's read-me, and reports nothing; the information window shows this
// build's read-me. And an error box (the game running when "Instalovat" is
// pressed) leaves no patcher in the game's data folder.
TEST(Roads, ThePlayersReadmeStaysAndAnErrorBoxLeavesNoPatcher) {
    Player player(L"hrac");
    const std::string readme = "{\\rtf1\\ansi The read-me of the download\\par}";
    testkit::WriteFileBytes(player.downloads + L"QDE_cz_v12.rtf", readme);
    SampleGame game(player.base / L"Steam\\QuillDawn");
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "a folder nobody may write to" : "the download folder");
        std::optional<testkit::UnwritableFolder> locked;
        if (readOnly) {
            locked.emplace(player.downloads);
            ASSERT_TRUE(locked->Applied());
        }
        App app(Product(), player.downloads, player.Env());
        MainWindow main(app);
        ASSERT_TRUE(main.window) << "a box at start-up holds the main window back";
        EXPECT_EQ(app.WaitBox(200), nullptr);
        EXPECT_EQ(testkit::ListFolder(player.downloads), std::vector<std::wstring>{L"QDE_cz_v12.rtf"});
        EXPECT_EQ(testkit::ReadFileBytes(player.downloads + L"QDE_cz_v12.rtf"), readme);
        PressButton(main.info);
        HWND form2 = app.WaitWindow(L"TForm2");
        ASSERT_TRUE(form2);
        EXPECT_NE(Text(Child(form2, L"RichEdit20W", L"", 1)).find(L"5.3.0.9440"), std::wstring::npos);
        PressButton(Child(form2, L"Button", L"Zavřít"));
        EXPECT_TRUE(WaitUntil([&] { return !Visible(form2) && Enabled(main.window); }));

        if (readOnly) {
            // The game running: it holds its asset file, letting others only read it.
            HWND form3 = OpenInstallation(app, main.window).form3;
            ASSERT_TRUE(form3);
            testkit::HeldFile running(game.Data() + L"resources.assets", FILE_SHARE_READ);
            PressButton(Child(form3, L"Button", L"Instalovat"));
            const SeenBox box = app.Answer(Answer::Ok, 120000);
            EXPECT_EQ(box.text, L"I/O error 32.");
            EXPECT_TRUE(box.icon);
            EXPECT_EQ(SettledFolder(game.Data(), kUnswapped), kUnswapped) << "a patcher or batch file left";
            PressButton(Child(form3, L"Button", L"Zpět"));
            EXPECT_TRUE(WaitUntil([&] { return !Visible(form3) && Enabled(main.window); }));
        }
        PostMessageW(main.window, WM_CLOSE, 0, 0);
        EXPECT_TRUE(EndsAfterClosing(app));
        EXPECT_EQ(testkit::ReadFileBytes(player.downloads + L"QDE_cz_v12.rtf"), readme);
    }
}

// What a run cut short and a player's habits leave in the way. A read-only
// read-me in the temporary folder from an earlier start: no box, and this
// build's read-me shown. A game whose swap was cut short (its own file as
// resourcesEN.assets, no resources.assets, on a card without hard links): the
// game's own file goes back and the translation goes in. Then the installer
// copied into the data folder and started from there: the run stops before
// anything is unpacked, and nothing of it is overwritten or deleted.
TEST(Roads, WhatARunCutShortAndThePlayerLeftInTheWay) {
    Player player(L"hrac");
    const std::string older = "{\\rtf1\\ansi An older read-me\\par}";
    testkit::WriteFileBytes(player.temp + L"QDE_cz_v12.rtf", older);
    testkit::SetReadOnly(player.temp + L"QDE_cz_v12.rtf", true);
    SampleGame game(player.base / L"Steam\\QuillDawn");
    ASSERT_TRUE(MoveFileW((game.Data() + L"resources.assets").c_str(), (game.Data() + L"resourcesEN.assets").c_str()));
    {
        App app(Product(), player.downloads, player.Env());
        MainWindow main(app);
        ASSERT_TRUE(main.window) << "a box at start-up holds the main window back";
        EXPECT_EQ(app.WaitBox(200), nullptr);
        PressButton(main.info);
        HWND form2 = app.WaitWindow(L"TForm2");
        ASSERT_TRUE(form2);
        EXPECT_NE(Text(Child(form2, L"RichEdit20W", L"", 1)).find(L"5.3.0.9440"), std::wstring::npos)
            << "this build's read-me";
        PressButton(Child(form2, L"Button", L"Zavřít"));
        EXPECT_TRUE(WaitUntil([&] { return !Visible(form2) && Enabled(main.window); }));

        ASSERT_TRUE(OpenInstallation(app, main.window, true).form3);
        ExpectBox(app.Answer(Answer::Ok, 120000), L"Rekompilace zdrojového souboru.", L"Upozornění!");
        ExpectBox(app.Answer(Answer::Ok, 120000), L"Čeština byla instalována.", L"Spusťte hru a vyzkoušejte.");
        EXPECT_EQ(SettledFolder(game.Data(), kSwapped), kSwapped);
        EXPECT_EQ(testkit::FileSizeOf(game.Data() + L"resources.assets"), 58645520);
        EXPECT_EQ(Head(game.Data() + L"resourcesEN.assets", 15), "GAME-OWN-ASSETS");
        PostMessageW(main.window, WM_CLOSE, 0, 0);
        EXPECT_TRUE(EndsAfterClosing(app));
    }
    const std::wstring inData = game.Data() + L"QDE_cz_v12.exe";
    ASSERT_TRUE(CopyFileW(Product().c_str(), inData.c_str(), TRUE));
    const testkit::Fingerprint installer = testkit::FingerprintOf(inData);
    {
        App app(inData, game.Data(), player.Env());
        MainWindow main(app);
        ASSERT_TRUE(main.window);
        ASSERT_TRUE(OpenInstallation(app, main.window, true).form3);
        ExpectBox(app.Answer(Answer::Ok, 120000), L"Během instalace došlo k problémům.", L"Podle předem zadaných");
        const std::vector<std::wstring> withInstaller = {L"QDE_cz_v12.exe", L"resources.assets", L"resourcesEN.assets"};
        EXPECT_EQ(SettledFolder(game.Data(), withInstaller), withInstaller);
        PostMessageW(main.window, WM_CLOSE, 0, 0);
        EXPECT_TRUE(EndsAfterClosing(app));
    }
    EXPECT_TRUE(testkit::FingerprintOf(inData) == installer) << "the installer in the data folder is unchanged";
    EXPECT_EQ(Head(game.Data() + L"resourcesEN.assets", 15), "GAME-OWN-ASSETS");
}

// A patcher that takes 45 s, started detached by its batch file, which ends at
// once: the wait lasts until it has ended, and the translation is installed
// (30 s of fixed wait would have found its output unfinished). Meanwhile the
// windows answer a sent message within 200 ms at every look, the main window
// paints what was covered, the progress display rises with the output, and
// keys, clicks and closes of every kind do nothing.
TEST(Roads, ASlowPatcherIsAwaitedWithTheWindowsAlive) {
    Player player(L"hrac");
    SampleGame game(player.base / L"Steam\\QuillDawn");
    testkit::WriteFileBytes(game.Data() + L"QDE_start.bat", SlowPatcherLine(58645520, 45000, true));
    App app(Product(), player.downloads, player.Env());
    MainWindow main(app);
    ASSERT_TRUE(main.window && main.progress);
    HWND form3 = OpenInstallation(app, main.window).form3;
    ASSERT_TRUE(form3);
    HWND install = Child(form3, L"Button", L"Instalovat");
    PressButton(install);
    ExpectBox(app.Answer(Answer::Ok, 120000), L"Rekompilace zdrojového souboru.", L"Upozornění!");
    const DWORD noticeClosed = GetTickCount();

    int looks = 0, late = 0, hung = 0, unpainted = 0, enabled = 0;
    std::vector<int> positions;
    int maxDuring = 0;
    // A look every 3 s while the patcher writes, and the player's hands on the keys.
    // Once the output is whole, the patcher has one pause left before it ends;
    // keys given then could fall after the wait, where they would count.
    // The output is whole, or already swapped in: the patcher is done or nearly.
    bool outputSeen = false;
    const auto outputDone = [&] {
        const std::int64_t size = testkit::FileSizeOf(game.Data() + L"resourcesCZ.assets");
        if (size > 0) outputSeen = true;
        return size >= 58645520 || (outputSeen && size <= 0);
    };
    while (GetTickCount() - noticeClosed < 60000) {
        Sleep(3000);
        if (outputDone()) break;
        ++looks;
        for (HWND window : {main.window, form3}) {
            DWORD_PTR result = 0;
            // Within 200 ms; on a machine so busy that the program got no turn
            // meanwhile, at least well before the system's 5 s.
            if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 200, &result))
                ++(SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 4000, &result) ? late : hung);
            if (Enabled(window)) ++enabled;
        }
        positions.push_back(ProgressPosition(main.progress));
        maxDuring = std::max(maxDuring, ProgressMax(main.progress));
        // Covered and uncovered: the main window paints again.
        RedrawWindow(main.window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
        if (!WaitUntil([&] { return !GetUpdateRect(main.window, nullptr, FALSE); }, 2000)) ++unpainted;
        // The look may have taken seconds on a busy machine: the keys only
        // while the output is still growing (its last piece comes 2 s before the end).
        if (outputDone()) break;
        PostMessageW(install, WM_KEYDOWN, VK_RETURN, 0x001C0001);
        PostMessageW(install, WM_KEYUP, VK_RETURN, 0xC01C0001);
        PostMessageW(install, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
        PostMessageW(install, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        PostMessageW(install, BM_CLICK, 0, 0);
        PostMessageW(form3, WM_SYSKEYDOWN, VK_F4, 0x203E0001);
        PostMessageW(form3, WM_SYSCOMMAND, SC_CLOSE, 0);
        PostMessageW(form3, WM_CLOSE, 0, 0);
        PostMessageW(main.window, WM_CLOSE, 0, 0);
        if (const HWND box = app.WaitBox(100)) {
            const SeenBox seen = testkit::ReadBox(box);
            ADD_FAILURE() << "a box during the wait, " << looks << " looks after the notice, "
                          << GetTickCount() - noticeClosed << " ms: " << testkit::Utf8(seen.caption) << " / "
                          << testkit::Utf8(seen.text);
            break;
        }
    }
    const SeenBox result = app.Answer(Answer::Ok, 120000);
    const DWORD waited = GetTickCount() - noticeClosed;
    ExpectBox(result, L"Čeština byla instalována.", L"Spusťte hru a vyzkoušejte.");
    EXPECT_GE(waited, 44000u) << "the result came before the patcher had ended";
    EXPECT_FALSE(ProcessNamed(L"fault_patcher.exe")) << "the patcher outlived the wait";

    EXPECT_GE(looks, 8);
    EXPECT_LE(late, looks / 2) << "sent messages waited more than 200 ms";
    EXPECT_EQ(hung, 0) << "a sent message waited more than 4 s";
    EXPECT_EQ(unpainted, 0) << "the main window did not paint again";
    EXPECT_EQ(enabled, 0) << "a window took input during the wait";
    EXPECT_EQ(maxDuring, 58645520) << "the progress counts against the output's expected size";
    ASSERT_GE(positions.size(), 4u);
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end())) << "the progress went back";
    EXPECT_LT(positions.front(), positions.back()) << "the progress did not rise";

    // After the run: one run's result, the display full, the windows usable, nothing closed.
    ASSERT_TRUE(WaitUntil([&] { return ProgressPosition(main.progress) == 1; }));
    EXPECT_EQ(ProgressMax(main.progress), 1);
    EXPECT_EQ(app.WaitBox(2000), nullptr) << "a second run or the quit question";
    EXPECT_TRUE(app.Running());
    EXPECT_TRUE(Visible(form3));
    EXPECT_TRUE(Enabled(form3));
    EXPECT_FALSE(Enabled(main.window)) << "the main window waits while the installation window is open";
    // The slow batch file was there before the run: it stays.
    const std::vector<std::wstring> swapped = {L"QDE_start.bat", L"resources.assets", L"resourcesEN.assets"};
    EXPECT_EQ(SettledFolder(game.Data(), swapped), swapped);
    PressButton(Child(form3, L"Button", L"Zpět"));
    EXPECT_TRUE(WaitUntil([&] { return !Visible(form3) && Enabled(main.window); }));
    PostMessageW(main.window, WM_CLOSE, 0, 0);
    EXPECT_TRUE(EndsAfterClosing(app));
}
