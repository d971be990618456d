// Catches a recognition that misses the game where Steam keeps it without (or
// despite) an uninstall entry: in a second library on Windows, through a Proton
// prefix's stub records, in a Linux Steam of the test user's Unix home written
// with Unix paths; that trusts a stale entry or a manifest whose folder is
// gone; that patches a stale copy an older Steam left in the home instead of
// the player's, misses the folder protontricks-launch names, or loses the home
// in a prefix without a Z: drive; and a browse dialog that does not start in
// the first library's steamapps\common. The real QDE_cz_v12.exe, each road
// with its own registry values, libraries and, where it needs one, files in
// the Unix home.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

#include "FaultKit.h"
#include "Remote.h"
#include "SysUtils.h"
#include "TestKit.h"

using namespace remote;
using testkit::Answer;
using testkit::SeenBox;

namespace {

constexpr std::int64_t kKnownSize = 20789248;
constexpr wchar_t kSuccess[] = L"Rozpoznání verze hry - úspěšné!";
constexpr wchar_t kFailure[] = L"Rozpoznání verze hry - neúspěšné!";
constexpr wchar_t kGameDir[] = L"Quill Dawn - Embers";

std::string UnixOf(const std::wstring& zPath) {
    if (zPath.size() < 2 || (zPath[0] != L'Z' && zPath[0] != L'z') || zPath[1] != L':') return {};
    std::string unix = testkit::Utf8(zPath.substr(2));
    for (char& c : unix)
        if (c == '\\') c = '/';
    return unix;
}

// A KeyValues string as Steam writes one (UTF-8): backslashes and quotes escaped.
std::string Quoted(const std::string& utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}
std::string Quoted(const std::wstring& text) {
    return Quoted(testkit::Utf8(text));
}

// libraryfolders.vdf in the format since 2021: numbered blocks from 0, siblings
// that are not libraries, the game's id in the library that holds it.
std::string NewFormat(const std::vector<std::string>& quotedPaths) {
    std::string text = "\"libraryfolders\"\n{\n\t\"contentstatsid\"\t\t\"-4321\"\n";
    for (size_t i = 0; i < quotedPaths.size(); ++i)
        text += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t" + quotedPaths[i] +
                "\n\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"792164\"\t\t\"61234567\"\n\t\t}\n\t}\n";
    return text + "}\n";
}

// What Proton's stub steam.exe writes into a prefix: root key "LibraryFolders",
// blocks numbered from 0 holding only the path.
std::string StubFormat(const std::vector<std::string>& quotedPaths) {
    std::string text = "\"LibraryFolders\"\n{\n";
    for (size_t i = 0; i < quotedPaths.size(); ++i)
        text += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t" + quotedPaths[i] + "\n\t}\n";
    return text + "}\n";
}

// The format before 2021: paths as values of keys numbered from 1.
std::string OldFormat(const std::vector<std::string>& quotedPaths) {
    std::string text = "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1600000000\"\n";
    for (size_t i = 0; i < quotedPaths.size(); ++i)
        text += "\t\"" + std::to_string(i + 1) + "\"\t\t" + quotedPaths[i] + "\n";
    return text + "}\n";
}

std::string Manifest(const std::wstring& installDir) {
    return "\"AppState\"\n{\n\t\"appid\"\t\t\"792164\"\n\t\"name\"\t\t\"Quill Dawn - "
           "Embers\"\n\t\"StateFlags\"\t\t\"4\"\n"
           "\t\"installDir\"\t\t" +
           Quoted(installDir) + "\n}\n";
}

// A value under a Steam key, removed with its key at the end.
class SteamValue {
public:
    SteamValue(HKEY root, const wchar_t* key, const wchar_t* name, const std::wstring& value, REGSAM view = 0)
        : root_(root), key_(key), view_(view) {
        HKEY opened = nullptr;
        RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr, &opened, nullptr);
        if (!opened) return;
        RegSetValueExW(opened, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(opened);
    }
    ~SteamValue() { RegDeleteKeyExW(root_, key_, view_, 0); }
    SteamValue(const SteamValue&) = delete;
    SteamValue& operator=(const SteamValue&) = delete;

private:
    HKEY root_;
    const wchar_t* key_;
    REGSAM view_;
};

// One road's machine. Folders it makes outside its own temporary folder (the
// home's, Steam's default folder) go at the end, as do its registry values.
struct Scene {
    Scene() : base(L"steam") {
        testkit::MakeFolder(temp);
        testkit::MakeFolder(downloads);
    }
    ~Scene() {
        for (const std::wstring& folder : made) testkit::RemoveTree(folder);
    }
    std::vector<std::wstring> Env() const {
        std::vector<std::wstring> all{L"TMP=" + temp, L"TEMP=" + temp};
        all.insert(all.end(), env.begin(), env.end());
        return all;
    }

    // A library folder with its steamapps, made by the road and removed after it.
    std::wstring Library(const std::wstring& folder) {
        testkit::MakeFolder(folder + L"\\steamapps\\common\\");
        return folder;
    }
    std::wstring Outside(const std::wstring& folder) {
        made.push_back(folder);
        return Library(folder);
    }
    // The game in a library: its manifest and, unless exeSize < 0, its folder.
    std::wstring Game(const std::wstring& library, std::int64_t exeSize = kKnownSize) {
        testkit::WriteFileBytes(library + L"\\steamapps\\appmanifest_792164.acf", Manifest(kGameDir));
        const std::wstring folder = library + L"\\steamapps\\common\\" + kGameDir;
        if (exeSize >= 0) testkit::GameFolder(folder, exeSize);
        return folder;
    }
    void Record(const std::wstring& path, const std::string& text) { testkit::WriteFileBytes(path, text); }

    testkit::TempFolder base;
    std::wstring temp = base / L"Temp\\";
    std::wstring downloads = base / L"Stažené soubory\\";
    std::vector<std::wstring> made;
    std::vector<std::wstring> env;  // more of the program's environment ("NAME=value")
    std::vector<std::unique_ptr<SteamValue>> values;
    std::optional<testkit::UninstallKey> entry;
};

struct SteamRoad {
    const char* name;
    // Lays the machine out; returns the path field expected after the
    // recognition ("\" when nothing is found).
    std::function<std::wstring(Scene&)> set;
    const wchar_t* caption;
};

// Steam's default folder, which Proton's stub fills in a prefix.
std::wstring SteamDefaultFolder() {
    return EnvironmentValue(L"ProgramFiles(x86)") + L"\\Steam";
}

const SteamRoad kRoads[] = {
    {"a: Windows, SteamPath and a second library in the format since 2021, the game in the second",
     [](Scene& s) {
         // Steam writes SteamPath with forward slashes.
         const std::wstring root = s.Library(s.base / L"Steam");
         std::wstring forward = root;
         for (wchar_t& c : forward)
             if (c == L'\\') c = L'/';
         s.values.push_back(
             std::make_unique<SteamValue>(HKEY_CURRENT_USER, L"Software\\Valve\\Steam", L"SteamPath", forward));
         const std::wstring second = s.Library(s.base / L"Hry Jiří\\Steam Library");
         // An unplugged drive and a library that is a file come first: passed over at once.
         testkit::WriteFileBytes(s.base / L"soubor", "x");
         s.Record(root + L"\\steamapps\\libraryfolders.vdf",
                  NewFormat({Quoted(root), "\"Q:\\\\SteamLibrary\"", Quoted(s.base / L"soubor"), Quoted(second)}));
         return s.Game(second) + L"\\";
     },
     kSuccess},
    {"b: Proton, no Steam registry values, the stub folder's libraryfolders.vdf with a Z: library",
     [](Scene& s) {
         const std::wstring stub = s.Outside(SteamDefaultFolder());
         const std::wstring library = s.Outside(HomeWindows() + L"\\Proton Knihovna");
         s.Record(stub + L"\\steamapps\\libraryfolders.vdf", StubFormat({Quoted(stub), Quoted(library)}));
         return s.Game(library) + L"\\";
     },
     kSuccess},
    {"c: Linux, a library under ~/.local/share/Steam written as a Unix path",
     [](Scene& s) {
         const std::wstring root = s.Outside(HomeWindows() + L"\\.local\\share\\Steam");
         const std::wstring library = s.Outside(HomeWindows() + L"\\Hry Jiří");
         s.Record(root + L"\\steamapps\\libraryfolders.vdf",
                  NewFormat({Quoted(UnixOf(root)), Quoted(UnixOf(library))}));
         return s.Game(library) + L"\\";
     },
     kSuccess},
    {"d: a stale uninstall entry, the game in a library of the old format",
     [](Scene& s) {
         s.entry.emplace(testkit::UninstallKey::View64);
         s.entry->SetString(s.base / L"Přesunutá hra");
         const std::wstring root = s.Library(s.base / L"Steam");
         s.values.push_back(std::make_unique<SteamValue>(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Valve\\Steam", L"InstallPath",
                                                         root, KEY_WOW64_32KEY));
         testkit::MakeFolder(root + L"\\config\\");
         const std::wstring library = s.Library(s.base / L"D\\SteamLibrary");
         s.Record(root + L"\\config\\libraryfolders.vdf", OldFormat({Quoted(library)}));
         return s.Game(library) + L"\\";
     },
     kSuccess},
    {"i: two Linux Steams in the home, the old one first with a stale copy of another size: the other",
     [](Scene& s) {
         const std::wstring old = s.Outside(HomeWindows() + L"\\.local\\share\\Steam");
         s.Game(old, kKnownSize - 4096);
         s.made.push_back(HomeWindows() + L"\\.var");
         return s.Game(s.Library(HomeWindows() + L"\\.var\\app\\com.valvesoftware.Steam\\.local\\share\\Steam")) +
                L"\\";
     },
     kSuccess},
    {"j: protontricks-launch's STEAM_APP_PATH, no Steam anywhere else",
     [](Scene& s) {
         s.made.push_back(HomeWindows() + L"\\Hry Jiří");
         const std::wstring game = HomeWindows() + L"\\Hry Jiří\\Quill Dawn - Embers";
         testkit::GameFolder folder(game);
         s.env.push_back(L"STEAM_APP_PATH=" + vcl::Utf8ToWide(UnixOf(game)));
         return game + L"\\";
     },
     kSuccess},
    {"e: nothing anywhere", [](Scene&) { return std::wstring(L"\\"); }, kFailure},
    {"f: a manifest whose folder is gone",
     [](Scene& s) {
         const std::wstring root = s.Library(s.base / L"Steam");
         s.values.push_back(
             std::make_unique<SteamValue>(HKEY_CURRENT_USER, L"Software\\Valve\\Steam", L"SteamPath", root));
         s.Game(root, -1);
         return std::wstring(L"\\");
     },
     kFailure},
    {"g: an executable of another size in a library",
     [](Scene& s) {
         const std::wstring root = s.Library(s.base / L"Steam");
         s.values.push_back(
             std::make_unique<SteamValue>(HKEY_CURRENT_USER, L"Software\\Valve\\Steam", L"SteamPath", root));
         return s.Game(root, kKnownSize + 1) + L"\\";
     },
     kFailure},
};

struct Started {
    explicit Started(Scene& s, const std::wstring& exe = Beside(L"QDE_cz_v12.exe")) : app(exe, s.downloads, s.Env()) {
        window = app.WaitWindow(L"TForm1");
    }
    // Recognition, then the installation window: its path field.
    HWND RecogniseAndOpen(const wchar_t* caption) {
        const Opening opening = OpenInstallation(app, window);
        EXPECT_EQ(opening.recognition.caption, caption);
        form3 = opening.form3;
        return form3 ? Child(form3, L"Edit") : nullptr;
    }
    ~Started() {
        if (window) PostMessageW(window, WM_CLOSE, 0, 0);
        app.WaitExit(15000);
    }
    App app;
    HWND window = nullptr, form3 = nullptr;
};

}  // namespace

// Each road: the program started on that machine, "Rozpoznání verze hry", the
// message, and the path field the installation window then shows.
TEST(SteamRoads, RecognitionFindsTheGameWhereSteamKeepsIt) {
    ASSERT_FALSE(HomeWindows().empty()) << "Wine names the Unix home in WINEHOMEDIR";
    for (const SteamRoad& road : kRoads) {
        SCOPED_TRACE(road.name);
        Scene scene;
        const std::wstring expected = road.set(scene);
        Started program(scene);
        ASSERT_TRUE(program.window);
        HWND path = program.RecogniseAndOpen(road.caption);
        ASSERT_TRUE(path);
        EXPECT_EQ(Text(path), expected);
    }
}

// h: the browse dialog with a field that names no folder (the lone "\" a
// failed recognition leaves, then an empty one) starts in the steamapps\common
// of the first library: a name typed relative to where it starts picks the
// game there. With a folder in the field it starts in that folder.
TEST(SteamRoads, BrowseStartsInSteamsGamesFolder) {
    Scene scene;
    const std::wstring root = scene.Library(scene.base / L"Steam");
    scene.values.push_back(
        std::make_unique<SteamValue>(HKEY_CURRENT_USER, L"Software\\Valve\\Steam", L"SteamPath", root));
    // The game's folder is there but no manifest names it: the recognition fails.
    const std::wstring game = root + L"\\steamapps\\common\\" + kGameDir + L"\\";
    testkit::GameFolder folder(game);
    const std::wstring elsewhere = scene.base / L"Jinde\\";
    testkit::GameFolder other(elsewhere + kGameDir);

    Started program(scene);
    ASSERT_TRUE(program.window);
    HWND path = program.RecogniseAndOpen(kFailure);
    ASSERT_TRUE(path);
    ASSERT_EQ(Text(path), L"\\");
    HWND browse = Child(program.form3, L"Button", L"Procházet...");
    const std::wstring typed = std::wstring(kGameDir) + L"\\QD_Embers.exe";

    PressButton(browse);
    SeenBox box = program.app.Answer(Answer::Typed(typed));
    EXPECT_TRUE(box.answered);
    EXPECT_TRUE(WaitUntil([&] { return Text(path) == game; })) << testkit::Utf8(Text(path));

    TypeText(path, L"");
    ASSERT_TRUE(WaitUntil([&] { return Text(path).empty(); }));
    PressButton(browse);
    program.app.Answer(Answer::Typed(typed));
    EXPECT_TRUE(WaitUntil([&] { return Text(path) == game; })) << testkit::Utf8(Text(path));

    // Any other path: the dialog starts there, as it always did.
    TypeText(path, elsewhere);
    ASSERT_TRUE(WaitUntil([&] { return Text(path) == elsewhere; }));
    PressButton(browse);
    program.app.Answer(Answer::Typed(typed));
    EXPECT_TRUE(WaitUntil([&] { return Text(path) == elsewhere + kGameDir + L"\\"; })) << testkit::Utf8(Text(path));
}

namespace {

// The prefix without its Z: drive while this lives, as in a "sandboxed"
// prefix: Wine then names the home "\??\unix\..." in WINEHOMEDIR and Unix
// paths "\\?\unix\...". A Unix shell moves dosdevices\z: aside and puts it
// back when told, or after two minutes whatever became of this test.
class WithoutDriveZ {
public:
    WithoutDriveZ() : control_(L"no-z") {
        const std::string prefix = UnixOf(HomeWindows().substr(0, 2) + PrefixWindows().substr(2));
        const std::string gone = testkit::UnixPath(control_ / L"gone"), back = testkit::UnixPath(control_ / L"back");
        restored_ = control_ / L"restored";
        const std::string script = "cd '" + prefix + "/dosdevices' && mv z: qde-z-away && touch '" + gone +
                                   "' && i=0; while [ ! -e '" + back +
                                   "' ] && [ $i -lt 2400 ]; do sleep 0.05; i=$((i+1)); done; mv qde-z-away z: && "
                                   "touch '" +
                                   testkit::UnixPath(restored_) + "'";
        if (prefix.empty() || gone.empty() || !testkit::StartUnixProgram({"/bin/sh", "-c", script})) return;
        removed_ = WaitUntil([&] { return testkit::Exists(control_ / L"gone"); });
        // Wine looks at the drives again after a second.
        Sleep(1200);
    }
    ~WithoutDriveZ() {
        testkit::WriteFileBytes(control_ / L"back", "");
        if (removed_) WaitUntil([&] { return testkit::Exists(restored_); });
        Sleep(1200);
    }
    WithoutDriveZ(const WithoutDriveZ&) = delete;
    WithoutDriveZ& operator=(const WithoutDriveZ&) = delete;
    bool Removed() const { return removed_; }

private:
    static std::wstring PrefixWindows() {
        std::wstring prefix = EnvironmentValue(L"WINECONFIGDIR");
        if (prefix.compare(0, 4, L"\\??\\") == 0) prefix.erase(0, 4);
        return prefix;
    }
    testkit::TempFolder control_;  // on C:, which stays
    std::wstring restored_;
    bool removed_ = false;
};

}  // namespace

// k: a prefix without Z:: the home's Steam is found through Wine's unix
// namespace, and the path field shows the game's folder by that name. There
// "Instalovat" installs: the patcher can't run in a folder outside the drives,
// so it runs in one of the installer's own on C:, and the translation goes in
// beside the game's own bytes, with nothing of the run left behind.
TEST(SteamRoads, APrefixWithoutDriveZ) {
    Scene scene;
    const std::wstring root = scene.Outside(HomeWindows() + L"\\.local\\share\\Steam");
    const std::wstring folder = scene.Game(root);
    const std::string game = UnixOf(folder);
    // The game's own asset file, marked at its start.
    const SampleGame assets(folder, 58648744, false);
    std::wstring expected = L"\\\\?\\unix" + vcl::Utf8ToWide(game) + L"\\";
    for (wchar_t& c : expected)
        if (c == L'/') c = L'\\';
    // The program runs from C:, which stays.
    const std::wstring exe = scene.base / L"QDE_cz_v12.exe";
    ASSERT_TRUE(CopyFileW(Beside(L"QDE_cz_v12.exe").c_str(), exe.c_str(), FALSE));

    WithoutDriveZ noZ;
    ASSERT_TRUE(noZ.Removed());
    ASSERT_EQ(GetFileAttributesW((HomeWindows() + L"\\.local").c_str()), INVALID_FILE_ATTRIBUTES);
    Started program(scene, exe);
    ASSERT_TRUE(program.window);
    HWND path = program.RecogniseAndOpen(kSuccess);
    ASSERT_TRUE(path);
    EXPECT_EQ(Text(path), expected);

    PressButton(Child(program.form3, L"Button", L"Instalovat"));
    SeenBox box = program.app.Answer(Answer::Ok, 120000);
    EXPECT_EQ(box.caption, L"Rekompilace zdrojového souboru.");
    box = program.app.Answer(Answer::Ok, 120000);
    EXPECT_EQ(box.caption, L"Čeština byla instalována.") << testkit::Utf8(box.text);
    // The data folder, reached as the program reaches it: the patched file in
    // place, the game's own kept, nothing else once the run has cleaned up.
    const std::wstring data = expected + L"QD_Embers_Data\\";
    const std::vector<std::wstring> swapped = {L"resources.assets", L"resourcesEN.assets"};
    std::vector<std::wstring> seen;
    EXPECT_TRUE(WaitUntil([&] { return (seen = testkit::ListFolder(data)) == swapped; }))
        << seen.size() << " files, the first " << (seen.empty() ? "" : testkit::Utf8(seen[0]));
    EXPECT_EQ(testkit::FileSizeOf(data + L"resources.assets"), 58645520);
    EXPECT_EQ(testkit::FileSizeOf(data + L"resourcesEN.assets"), 58648744);
    EXPECT_EQ(testkit::ReadFileBytes(data + L"resourcesEN.assets").substr(0, 15), "GAME-OWN-ASSETS");
    // The work folder is gone from the temporary folder; the payloads stay.
    for (const std::wstring& name : testkit::ListFolder(scene.temp))
        EXPECT_EQ(name.find(L"QDE_cz_patch"), std::wstring::npos) << testkit::Utf8(name);
}
