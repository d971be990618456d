// Catches a search in Steam's records that visits a library twice, in the wrong
// order, or not at all when a Unix path names it; trusts a manifest that leads
// nowhere; reads a record beyond the size Steam writes; does not read a root
// as a root when it was met as a library first; lets libraries that hang hold
// every worker; or is ended by a probe that throws. Real folders and records
// under Wine, Unix paths turned into Windows ones by a converter the test
// gives (or Wine's own), libraries absent or named by hostile records; a fake
// disk handed to the search for hangs and throws.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <cwctype>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "FaultKit.h"
#include "SteamLibraries.h"
#include "SteamSearch.h"
#include "SysUtils.h"
#include "TestKit.h"
#include "steam/SteamRecords.h"

using namespace testkit;

namespace {

// A KeyValues string (UTF-8), escaped as Steam writes it.
std::string Quoted(const std::wstring& text) {
    std::string out = "\"";
    for (char c : Utf8(text)) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string NewFormat(const std::vector<std::string>& quoted) {
    std::string text = "\"libraryfolders\"\n{\n\t\"contentstatsid\"\t\"-1\"\n";
    for (size_t i = 0; i < quoted.size(); ++i)
        text += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t" + quoted[i] + "\n\t\t\"label\"\t\"\"\n\t}\n";
    return text + "}\n";
}

std::string Manifest(const std::string& installDir) {
    return "\"AppState\"\n{\n\t\"appid\"\t\"792164\"\n\t\"installdir\"\t\"" + installDir + "\"\n}\n";
}

std::wstring Library(const std::wstring& folder) {
    MakeFolder(folder + L"\\steamapps\\common\\");
    MakeFolder(folder + L"\\config\\");
    return folder;
}

// Wine's Z: path of a folder (Z: reaches / in every prefix Wine makes): the
// same folder by another drive, and through a Unix symlink, the prefix's
// dosdevices\c: (as ~/.steam/steam leads to ~/.local/share/Steam).
std::wstring ByDriveZ(const std::wstring& folder) {
    using UnixFileName = char*(CDECL*)(const WCHAR*);
    const auto unixFileName = reinterpret_cast<UnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixFileName) return {};
    char* unix = unixFileName(folder.c_str());
    if (!unix) return {};
    std::wstring z = L"Z:" + std::wstring(unix, unix + strlen(unix));
    HeapFree(GetProcessHeap(), 0, unix);
    for (wchar_t& c : z)
        if (c == L'/') c = L'\\';
    return z;
}

}  // namespace

// Roots first, each followed by what its two records list; every library once,
// however it was written; absent ones, files, relative and unconvertible paths
// passed over.
TEST(SteamLibraries, EachLibraryOnceInTheSearchOrder) {
    TempFolder base(L"steam");
    const std::wstring a = Library(base / L"A Steam");
    const std::wstring b = Library(base / L"Knihovna Jiří");
    const std::wstring c = Library(base / L"C");
    const std::wstring d = Library(base / L"D");
    const std::wstring e = Library(base / L"E");
    WriteFileBytes(base / L"soubor", "x");
    std::wstring upper = a;
    for (wchar_t& ch : upper) ch = static_cast<wchar_t>(towupper(ch));
    WriteFileBytes(
        a + L"\\steamapps\\libraryfolders.vdf",
        NewFormat({Quoted(upper + L"\\"), "\"Q:\\\\SteamLibrary\"", Quoted(base / L"soubor"), "\"SteamLibrary\"",
                   "\"/knihovny/b\"", Quoted(ByDriveZ(c)), Quoted(c), Quoted(base / L"chybi")}));
    WriteFileBytes(a + L"\\config\\libraryfolders.vdf",
                   "\"LibraryFolders\"\n{\n\t\"1\"\t" + Quoted(d) + "\n\t\"2\"\t" + Quoted(b) + "\n}\n");

    qde::SteamPlaces places;
    std::wstring forward = a + L"/";
    for (wchar_t& ch : forward)
        if (ch == L'\\') ch = L'/';
    places.windowsRoots = {L"", forward, a, base / L"chybi"};
    places.unixRoots = {"/knihovny/e", "/knihovny/b", "relativni"};
    places.toWindows = [&](const std::string& unix) {
        return unix == "/knihovny/b" ? b : unix == "/knihovny/e" ? e : std::wstring();
    };
    ASSERT_FALSE(ByDriveZ(c).empty());
    EXPECT_EQ(qde::SteamLibraries(places), (std::vector<std::wstring>{a, b, ByDriveZ(c), d, e}));

    // Outside Wine there is no converter: Unix paths lead nowhere.
    places.toWindows = nullptr;
    EXPECT_EQ(qde::SteamLibraries(places), (std::vector<std::wstring>{a, ByDriveZ(c), d, b}));
}

// A record larger than Steam writes is not read at all; one of exactly that
// size is.
TEST(SteamLibraries, RecordsBeyondTheCapAreNotRead) {
    TempFolder base(L"steam");
    const std::wstring root = Library(base / L"Steam");
    const std::wstring listed = Library(base / L"Listed");
    const std::string text = NewFormat({Quoted(listed)});
    qde::SteamPlaces places;
    places.windowsRoots = {root};
    for (const std::size_t size : {steam::kMaxRecordBytes, steam::kMaxRecordBytes + 1}) {
        SCOPED_TRACE(size);
        // The text, then a comment that fills it up to the size.
        std::string record = text + "//";
        record.append(size - record.size() - 1, 'x');
        record += '\n';
        WriteFileBytes(root + L"\\steamapps\\libraryfolders.vdf", record);
        const std::vector<std::wstring> expected =
            size <= steam::kMaxRecordBytes ? std::vector<std::wstring>{root, listed} : std::vector<std::wstring>{root};
        EXPECT_EQ(qde::SteamLibraries(places), expected);
    }
}

// The game is in the first library whose manifest names a folder holding the
// executable; a manifest that leads nowhere is passed over, not trusted.
TEST(SteamLibraries, GameInTheFirstLibraryThatHoldsIt) {
    struct GameCase {
        const char* name;
        std::string manifest;  // in the first library; the second always holds the game
        bool exeInFirst;       // QD_Embers.exe in the first library's game folder
        bool exeIsFolder;
        bool firstWins;
    };
    const GameCase cases[] = {
        {"whole in the first", Manifest("Quill Dawn - Embers"), true, false, true},
        {"the folder gone", Manifest("Quill Dawn - Embers"), false, false, false},
        {"the executable a folder", Manifest("Quill Dawn - Embers"), false, true, false},
        {"a folder outside steamapps\\common", Manifest("..\\\\..\\\\Steam"), true, false, false},
        {"no installdir", "\"AppState\"\n{\n\t\"appid\"\t\"792164\"\n}\n", true, false, false},
        {"binary", std::string("\0\xff\xfe\"AppState\"{", 14), true, false, false},
        {"unterminated", "\"AppState\"\n{\n\t\"installdir\"\t\"Quill Dawn - Embers", true, false, false},
    };
    for (const GameCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder base(L"steam");
        const std::wstring first = Library(base / L"Prvni");
        const std::wstring second = Library(base / L"Druha");
        WriteFileBytes(first + L"\\steamapps\\appmanifest_792164.acf", c.manifest);
        const std::wstring firstGame = first + L"\\steamapps\\common\\Quill Dawn - Embers";
        MakeFolder(firstGame + L"\\");
        if (c.exeInFirst) MakeFileOfSize(firstGame + L"\\QD_Embers.exe", 10);
        if (c.exeIsFolder) MakeFolder(firstGame + L"\\QD_Embers.exe\\");
        WriteFileBytes(second + L"\\steamapps\\appmanifest_792164.acf", Manifest("Hra"));
        GameFolder game(second + L"\\steamapps\\common\\Hra", 10);
        qde::SteamPlaces places;
        places.windowsRoots = {first, second};
        EXPECT_EQ(qde::GameInSteamLibraries(places), c.firstWins ? firstGame : second + L"\\steamapps\\common\\Hra");
        EXPECT_EQ(qde::SteamCommonFolder(places), first + L"\\steamapps\\common");
    }
}

namespace {

// A library holding the game: its manifest (with StateFlags when given) and
// the executable of a size.
std::wstring LibraryWithGame(const std::wstring& folder, std::int64_t exeSize, const char* stateFlags = nullptr) {
    Library(folder);
    std::string manifest = "\"AppState\"\n{\n\t\"appid\"\t\"792164\"\n";
    if (stateFlags) manifest += "\t\"StateFlags\"\t\"" + std::string(stateFlags) + "\"\n";
    WriteFileBytes(folder + L"\\steamapps\\appmanifest_792164.acf", manifest + "\t\"installdir\"\t\"Hra\"\n}\n");
    const std::wstring game = folder + L"\\steamapps\\common\\Hra";
    GameFolder made(game, exeSize);
    return game;
}

// An environment variable set for one block, then as it was.
class EnvironmentValue {
public:
    EnvironmentValue(const wchar_t* name, const std::wstring& value) : name_(name) {
        wchar_t former[1024];
        const DWORD length = GetEnvironmentVariableW(name, former, 1024);
        had_ = length > 0 && length < 1024;
        if (had_) former_.assign(former, length);
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~EnvironmentValue() { SetEnvironmentVariableW(name_, had_ ? former_.c_str() : nullptr); }
    EnvironmentValue(const EnvironmentValue&) = delete;
    EnvironmentValue& operator=(const EnvironmentValue&) = delete;

private:
    const wchar_t* name_;
    bool had_ = false;
    std::wstring former_;
};

constexpr std::int64_t kKnown = 20789248;

std::wstring Wide(const std::string& utf8) {
    return vcl::Utf8ToWide(utf8);
}

}  // namespace

// Among several copies, the one the player plays: the launcher's, then the
// known build, then the Steam that runs or ran last, then a whole install
// before one mid-update, then the order of the search. Each case's libraries
// are tried in the order A, B, C.
TEST(SteamLibraries, TheCopyThePlayerPlays) {
    struct CopyCase {
        const char* name;
        // Lays out the libraries under `base` and the places; returns the game folder expected.
        std::function<std::wstring(const std::wstring& base, qde::SteamPlaces&)> set;
    };
    // Unix roots stand for folders under base ("/steam/A" is base\A).
    const CopyCase cases[] = {
        {"the stale copy first, of an unknown size: the known build after it",
         [](const std::wstring& base, qde::SteamPlaces& p) {
             LibraryWithGame(base + L"A", kKnown + 1);
             p.unixRoots = {"/steam/A", "/steam/B"};
             return LibraryWithGame(base + L"B", kKnown);
         }},
        {"two known builds: the Steam that ran last before the older root",
         [](const std::wstring& base, qde::SteamPlaces& p) {
             LibraryWithGame(base + L"A", kKnown);
             p.unixRoots = {"/steam/A", "/steam/B"};
             p.currentUnixRoots = {"/steam/B"};
             return LibraryWithGame(base + L"B", kKnown);
         }},
        {"a library the current root lists counts as the current Steam's",
         [](const std::wstring& base, qde::SteamPlaces& p) {
             LibraryWithGame(base + L"A", kKnown);
             Library(base + L"B");
             WriteFileBytes(base + L"B\\steamapps\\libraryfolders.vdf", NewFormat({"\"/steam/C\""}));
             p.unixRoots = {"/steam/A", "/steam/B"};
             p.currentUnixRoots = {"/steam/B"};
             return LibraryWithGame(base + L"C", kKnown);
         }},
        {"but a known build before the current Steam's copy of another size",
         [](const std::wstring& base, qde::SteamPlaces& p) {
             LibraryWithGame(base + L"B", kKnown + 1);
             p.unixRoots = {"/steam/A", "/steam/B"};
             p.currentUnixRoots = {"/steam/B"};
             return LibraryWithGame(base + L"A", kKnown);
         }},
        {"a copy mid-update after a whole one",
         [](const std::wstring& base, qde::SteamPlaces& p) {
             LibraryWithGame(base + L"A", kKnown, "1026");
             p.unixRoots = {"/steam/A", "/steam/B"};
             return LibraryWithGame(base + L"B", kKnown, "4");
         }},
        {"alike in all: the first in the order of the search",
         [](const std::wstring& base, qde::SteamPlaces& p) {
             LibraryWithGame(base + L"B", kKnown);
             p.unixRoots = {"/steam/A", "/steam/B"};
             return LibraryWithGame(base + L"A", kKnown);
         }},
        {"only unknown sizes: the first (the size check then says so)",
         [](const std::wstring& base, qde::SteamPlaces& p) {
             LibraryWithGame(base + L"B", kKnown - 1);
             p.unixRoots = {"/steam/A", "/steam/B"};
             return LibraryWithGame(base + L"A", kKnown + 1);
         }},
        {"the launcher's game folder first, even of an unknown size",
         [](const std::wstring& base, qde::SteamPlaces& p) {
             LibraryWithGame(base + L"A", kKnown);
             p.unixRoots = {"/steam/A"};
             p.currentUnixRoots = {"/steam/A"};
             const std::wstring launched = base + L"Jinde\\Quill Dawn - Embers";
             GameFolder made(launched, kKnown + 1);
             p.launcherGames = {"/steam/Jinde/Quill Dawn - Embers/"};
             return launched;
         }},
        {"the game in the launcher's library first",
         [](const std::wstring& base, qde::SteamPlaces& p) {
             LibraryWithGame(base + L"A", kKnown);
             p.unixRoots = {"/steam/A"};
             p.launcherLibraries = {Utf8(base + L"C")};  // a Windows path, as WINECONFIGDIR gives it
             return LibraryWithGame(base + L"C", kKnown);
         }},
        {"a launcher's folder without the game counts for nothing",
         [](const std::wstring& base, qde::SteamPlaces& p) {
             MakeFolder(base + L"Jina hra\\");
             WriteFileBytes(base + L"Jina hra\\jine_jmeno.exe", "x");
             p.launcherGames = {"/steam/Jina hra", "/steam/chybi",
                                Utf8(base + L"A\\steamapps\\appmanifest_792164.acf")};
             p.unixRoots = {"/steam/A"};
             return LibraryWithGame(base + L"A", kKnown + 1);
         }},
    };
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder base(L"copies");
        qde::SteamPlaces places;
        const std::wstring expected = c.set(base.Path(), places);
        const std::wstring root = base.Path();
        places.toWindows = [root](const std::string& unix) {
            if (unix.rfind("/steam/", 0) != 0) return std::wstring();
            std::wstring path = root + std::wstring(unix.begin() + 7, unix.end());
            for (wchar_t& ch : path)
                if (ch == L'/') ch = L'\\';
            return path;
        };
        EXPECT_EQ(qde::GameInSteamLibraries(places), std::optional<std::wstring>(expected));
    }
}

// The launcher's variables, as Steam, Proton and protontricks-launch set them:
// a game folder or the game's prefix leads to the game; a value that names no
// folder of the game is passed over and the search goes on (and here finds
// nothing, as no Steam is anywhere else).
TEST(SteamLibraries, TheLaunchersWord) {
    TempFolder base(L"launcher");
    const std::wstring game = LibraryWithGame(base / L"Knihovna", kKnown);
    const std::string library = UnixPath(base / L"Knihovna");
    const std::string gameUnix = UnixPath(game);
    ASSERT_FALSE(library.empty());
    MakeFolder(base / L"Jina hra\\");
    wchar_t former[MAX_PATH];
    ASSERT_TRUE(GetCurrentDirectoryW(MAX_PATH, former));
    ASSERT_TRUE(SetCurrentDirectoryW((base / L"Knihovna\\steamapps\\common").c_str()));
    const struct {
        const wchar_t* variable;
        std::wstring value;
        bool found;
    } cases[] = {
        {L"STEAM_COMPAT_INSTALL_PATH", Wide(gameUnix), true},
        {L"STEAM_APP_PATH", Wide(gameUnix) + L"/", true},
        {L"STEAM_APP_PATH", game, true},
        {L"STEAM_COMPAT_DATA_PATH", Wide(library) + L"/steamapps/compatdata/792164", true},
        {L"STEAM_COMPAT_DATA_PATH", Wide(library) + L"/steamapps/compatdata/792164/", true},
        {L"WINECONFIGDIR", L"\\??\\" + base / L"Knihovna\\steamapps\\compatdata\\792164\\pfx", true},
        {L"STEAM_APP_PATH", Wide(UnixPath(base / L"chybi")), false},
        {L"STEAM_APP_PATH", Wide(UnixPath(base / L"Jina hra")), false},
        {L"STEAM_APP_PATH", Wide(gameUnix) + L"/QD_Embers.exe", false},
        {L"STEAM_APP_PATH", L"", false},
        {L"STEAM_APP_PATH", L"Hra", false},  // relative: the working folder holds it, and is not asked
        {L"STEAM_APP_PATH", L"/" + std::wstring(32 * 1024 - 2, L'a'), false},
        {L"STEAM_COMPAT_DATA_PATH", Wide(library) + L"/steamapps/compatdata/228980", false},
        {L"STEAM_COMPAT_DATA_PATH", Wide(library), false},
        {L"WINECONFIGDIR", L"\\??\\" + base / L"Knihovna", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Utf8(c.variable) + "=" + Utf8(c.value.substr(0, 200)));
        EnvironmentValue set(c.variable, c.value);
        const auto found = qde::GameInSteamLibraries(qde::SteamPlacesOfThisSystem());
        EXPECT_EQ(found, c.found ? std::optional<std::wstring>(game) : std::nullopt);
    }
    SetCurrentDirectoryW(former);
}

// The home in every prefix: WINEHOMEDIR through the Z: drive or, in a prefix
// without one, through Wine's unix namespace; both give the home's Steam
// folders, Snap's hidden-folder layout among them, and the two links to the
// Steam that runs or ran last.
TEST(SteamLibraries, TheHomeInEveryPrefix) {
    wchar_t value[1024];
    const DWORD length = GetEnvironmentVariableW(L"WINEHOMEDIR", value, 1024);
    ASSERT_TRUE(length > 4 && length < 1024);
    const std::wstring zForm(value, length);
    ASSERT_EQ(zForm.compare(0, 4, L"\\??\\"), 0);
    const std::string home = UnixPath(zForm.substr(4));
    ASSERT_FALSE(home.empty());
    std::wstring unixForm = L"\\??\\unix" + Wide(home);
    for (wchar_t& ch : unixForm)
        if (ch == L'/') ch = L'\\';
    for (const std::wstring& form : {zForm, unixForm}) {
        SCOPED_TRACE(Utf8(form));
        EnvironmentValue set(L"WINEHOMEDIR", form);
        const qde::SteamPlaces places = qde::SteamPlacesOfThisSystem();
        std::string trimmed = home;
        while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
        ASSERT_GE(places.unixRoots.size(), 8u);
        EXPECT_EQ(places.unixRoots[0], trimmed + "/.local/share/Steam");
        EXPECT_EQ(places.unixRoots[7], trimmed + "/.snap/data/steam/common/.local/share/Steam");
        EXPECT_EQ(places.currentUnixRoots,
                  (std::vector<std::string>{trimmed + "/.steam/root", trimmed + "/.steam/steam"}));
    }
}

// A Steam root that the launcher names first as its library (the game's prefix
// lies in the root's own steamapps) is read as a root all the same: the
// libraries its records list, an SD card's among them, are searched. Named by
// Unix paths (STEAM_COMPAT_DATA_PATH and the home's Steam) and by Windows ones
// (WINECONFIGDIR and the registry's).
TEST(SteamLibraries, ARootMetFirstAsTheLaunchersLibraryIsReadAsARoot) {
    for (const bool unix : {true, false}) {
        SCOPED_TRACE(unix ? "Unix paths" : "Windows paths");
        TempFolder base(L"root");
        const std::wstring root = Library(base / L"Steam");
        const std::wstring card = base / L"SD card";
        const std::wstring game = LibraryWithGame(card, kKnown);
        WriteFileBytes(root + L"\\steamapps\\libraryfolders.vdf", NewFormat({Quoted(root), Quoted(card)}));
        qde::SteamPlaces places;
        if (unix) {
            places.launcherLibraries = {"/steam/Steam"};
            places.unixRoots = {"/steam/Steam/"};
            places.toWindows = [&](const std::string& path) { return path == "/steam/Steam" ? root : std::wstring(); };
        } else {
            places.launcherLibraries = {Utf8(root)};
            places.windowsRoots = {root + L"\\"};
        }
        EXPECT_EQ(qde::GameInSteamLibraries(places), std::optional<std::wstring>(game));
        EXPECT_EQ(qde::SteamLibraries(places), (std::vector<std::wstring>{root, card}));
    }
}

namespace {

// A probe standing in for the disk: places under /nas/ never answer until the
// event is set (a NAS asleep), /throws/... throw, the others are there at once.
qde::ProbePlace ProbeOfAFakeDisk(std::shared_ptr<void> hangUntil) {
    return [hangUntil](qde::Place& place, const qde::SteamPlaces&) {
        if (place.utf8.rfind("/nas/", 0) == 0) WaitForSingleObject(hangUntil.get(), INFINITE);
        if (place.utf8 == "/throws/bad_alloc") throw std::bad_alloc();
        if (place.utf8 == "/throws/other") throw std::runtime_error("a probe's own failure");
        place.present = true;
        place.folder = place.identity = Wide(place.utf8);
    };
}

}  // namespace

// Four libraries that never answer ahead of a local one: each hangs a worker
// of its own, and the local one is still probed within the search's deadline.
TEST(SteamSearch, ALocalLibraryBehindFourThatHangIsProbedInTime) {
    const std::shared_ptr<void> hang(CreateEventW(nullptr, TRUE, FALSE, nullptr), CloseHandle);
    ASSERT_TRUE(hang.get());
    qde::SteamPlaces places;
    places.unixRoots = {"/nas/1", "/nas/2", "/nas/3", "/nas/4", "/local"};
    const std::vector<qde::Place> probed = qde::ProbedWithin(places, ProbeOfAFakeDisk(hang), qde::kSearchDeadlineMs);
    SetEvent(hang.get());  // the hung workers come back, find the search over, and end
    ASSERT_EQ(probed.size(), 5u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_FALSE(probed[i].probed) << probed[i].utf8;
    EXPECT_TRUE(probed[4].probed && probed[4].present) << "the local library was never looked at";
}

// A probe that throws, std::bad_alloc or anything else, ends neither the
// program nor the search: that place counts as absent, the others are found,
// and the search ends when they are done, not at its deadline.
TEST(SteamSearch, AProbeThatThrowsLeavesThatPlaceAbsent) {
    const std::shared_ptr<void> hang(CreateEventW(nullptr, TRUE, FALSE, nullptr), CloseHandle);
    qde::SteamPlaces places;
    places.unixRoots = {"/throws/bad_alloc", "/throws/other", "/local", "/local/2"};
    constexpr DWORD kLongDeadline = 60000;
    const ULONGLONG start = GetTickCount64();
    const std::vector<qde::Place> probed = qde::ProbedWithin(places, ProbeOfAFakeDisk(hang), kLongDeadline);
    EXPECT_LT(GetTickCount64() - start, kLongDeadline / 2) << "the search waited for a worker that had gone";
    ASSERT_EQ(probed.size(), 4u);
    EXPECT_FALSE(probed[0].present);
    EXPECT_FALSE(probed[1].present);
    EXPECT_TRUE(probed[2].present);
    EXPECT_TRUE(probed[3].present);
}
