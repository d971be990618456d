// Catches a search in Steam's records that visits a library twice, in the wrong
// order, or not at all when a Unix path names it; trusts a manifest that leads
// nowhere; or reads a record beyond the size Steam writes. Real folders and
// records under Wine, Unix paths turned into Windows ones by a converter the
// test gives (or Wine's own), libraries absent or named by hostile records.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "SteamLibraries.h"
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
