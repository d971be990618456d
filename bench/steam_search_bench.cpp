// What the search in Steam's records adds to the recognition, under Wine:
// gathering the places (registry values, the home's Linux Steam folders,
// Proton's variables) and looking through them, timed around the call as the
// recognition makes it. Two machines, in the same rounds:
//   nothing: no Steam anywhere (what every player without the game pays)
//   found:   a Linux Steam in the home (written as Unix paths), a Windows
//            SteamPath root, an unplugged drive and the game in the last library
// and once each, a libraryfolders.vdf at the size cap full of libraries.
//
//   steam_search_bench.exe [ROUNDS]   (through the Wine bench: scripts/bench)
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "SteamLibraries.h"
#include "SysUtils.h"
#include "BenchKit.h"

namespace {

using bench::MakeFolder;
using bench::Median;
using bench::Now;
using bench::RemoveTree;

// Steam's own record of its folder, as Windows Steam writes it for the user.
void SetSteamPath(const std::wstring& folder) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Valve\\Steam", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key, L"SteamPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                   static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

void WriteText(const std::wstring& path, const std::string& text) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    if (text.empty()) {  // the executable: its size only
        LARGE_INTEGER size{};
        size.QuadPart = 20789248;
        SetFilePointerEx(h, size, nullptr, FILE_BEGIN);
        SetEndOfFile(h);
    }
    CloseHandle(h);
}

std::wstring Home() {
    wchar_t value[1024];
    const DWORD n = GetEnvironmentVariableW(L"WINEHOMEDIR", value, 1024);
    std::wstring home(value, n < 1024 ? n : 0);
    if (home.compare(0, 4, L"\\??\\") == 0) home.erase(0, 4);
    return home;
}

std::string Unix(const std::wstring& zPath) {
    std::string unix = vcl::WideToUtf8(zPath.substr(2));
    std::replace(unix.begin(), unix.end(), '\\', '/');
    return unix;
}

// The call as the recognition makes it; milliseconds, and whether it found the game.
double Timed(bool& found) {
    const double start = Now();
    found = qde::GameInSteamLibraries(qde::SteamPlacesOfThisSystem()).has_value();
    return (Now() - start) * 1000;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int rounds = argc > 1 ? std::max(1, _wtoi(argv[1])) : 21;
    const std::wstring home = Home();
    if (home.size() < 2 || home[1] != L':') {
        std::printf("steam search: no Unix home from Wine (WINEHOMEDIR); run through the Wine bench\n");
        return 1;
    }
    std::printf("steam search: %d rounds, under Wine: %s\n", rounds, qde::RunningUnderWine() ? "yes" : "no");

    // The Linux Steam and its second library, with the game.
    const std::wstring root = home + L"\\.local\\share\\Steam";
    const std::wstring library = home + L"\\Hry\\SteamLibrary";
    const std::wstring windowsRoot = home + L"\\Windows Steam";
    auto layOut = [&] {
        MakeFolder(root + L"\\steamapps\\common");
        MakeFolder(windowsRoot + L"\\steamapps\\common");
        MakeFolder(library + L"\\steamapps\\common\\Quill Dawn - Embers");
        WriteText(root + L"\\steamapps\\libraryfolders.vdf",
                  "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + Unix(root) +
                      "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"/run/media/deck/SD "
                      "card\"\n\t}\n\t\"2\"\n\t{\n\t\t\"path\"\t\t\"" +
                      Unix(library) + "\"\n\t}\n}\n");
        WriteText(windowsRoot + L"\\steamapps\\libraryfolders.vdf",
                  "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"Q:\\\\SteamLibrary\"\n\t}\n}\n");
        WriteText(library + L"\\steamapps\\appmanifest_792164.acf",
                  "\"AppState\"\n{\n\t\"appid\"\t\t\"792164\"\n\t\"installdir\"\t\t\"Quill Dawn - Embers\"\n}\n");
        WriteText(library + L"\\steamapps\\common\\Quill Dawn - Embers\\QD_Embers.exe", "");
        SetSteamPath(windowsRoot);
    };
    auto clear = [&] {
        RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Valve\\Steam");
        RemoveTree(root);
        RemoveTree(home + L"\\Hry");
        RemoveTree(windowsRoot);
    };

    clear();
    bool found = false;
    const double firstNothing = Timed(found);
    std::vector<double> nothing, some;
    bool allNothing = !found, allFound = true;
    layOut();
    const double firstFound = Timed(found);
    allFound = allFound && found;
    for (int i = 0; i < rounds; ++i) {
        clear();
        nothing.push_back(Timed(found));
        allNothing = allNothing && !found;
        layOut();
        some.push_back(Timed(found));
        allFound = allFound && found;
    }
    clear();

    // A hostile record at the size cap: as many libraries as fit, each a folder
    // that is not there, then the same present folder over and over.
    std::vector<double> hostile;
    for (const bool present : {false, true}) {
        MakeFolder(windowsRoot + L"\\steamapps\\common");
        std::string text = "\"libraryfolders\"\n{\n";
        for (int i = 0;; ++i) {
            const std::string path = present ? vcl::WideToUtf8(windowsRoot) : "C:\\Chybi\\" + std::to_string(i);
            std::string entry = "\"" + std::to_string(i) + "\" { \"path\" \"";
            for (char c : path) entry += c == '\\' ? std::string("\\\\") : std::string(1, c);
            entry += "\" }\n";
            if (text.size() + entry.size() + 2 > 1048576) break;
            text += entry;
        }
        WriteText(windowsRoot + L"\\steamapps\\libraryfolders.vdf", text + "}\n");
        SetSteamPath(windowsRoot);
        hostile.push_back(Timed(found));
        clear();
    }
    std::printf("a 1 MiB libraryfolders.vdf: %7.2f ms with every library absent, %7.2f ms with one folder repeated\n",
                hostile[0], hostile[1]);
    std::printf("nothing anywhere:  first call %7.2f ms, median %7.2f ms (min %.2f, max %.2f)%s\n", firstNothing,
                Median(nothing), *std::min_element(nothing.begin(), nothing.end()),
                *std::max_element(nothing.begin(), nothing.end()), allNothing ? "" : "  FOUND SOMETHING");
    std::printf("the game found:    first call %7.2f ms, median %7.2f ms (min %.2f, max %.2f)%s\n", firstFound,
                Median(some), *std::min_element(some.begin(), some.end()), *std::max_element(some.begin(), some.end()),
                allFound ? "" : "  NOT FOUND");
    return allNothing && allFound ? 0 : 1;
}
