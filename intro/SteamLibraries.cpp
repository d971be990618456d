#include "SteamLibraries.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <new>
#include <tuple>
#include <utility>

#include "GameData.h"
#include "SysUtils.h"
#include "TextChecks.h"
#include "SteamSearch.h"
#include "steam/SteamRecords.h"

namespace qde {

namespace {

// Wine's own exports: none of them exists on Windows, so they are looked up,
// never imported. The buffers both return are the caller's, on the process heap.
using WineGetDosFileName = WCHAR*(CDECL*)(const char*);
using WineGetUnixFileName = char*(CDECL*)(const WCHAR*);

template <typename Function>
Function Export(const wchar_t* module, const char* name) {
    HMODULE loaded = GetModuleHandleW(module);
    return loaded ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(loaded, name))) : nullptr;
}

std::wstring Environment(const wchar_t* name) {
    std::wstring value(256, L'\0');
    for (;;) {
        const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
        if (length == 0) return {};
        if (length < value.size()) {
            value.resize(length);
            return value;
        }
        value.resize(length);
    }
}

// A string value of a Steam key in one registry view; empty when missing or of another type.
std::wstring RegistryString(HKEY root, const wchar_t* key, const wchar_t* name, REGSAM view) {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE | view, &opened) != ERROR_SUCCESS) return {};
    std::wstring value;
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(opened, name, nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS && type == REG_SZ &&
        bytes > 0 && bytes < 65536) {
        std::wstring data(bytes / sizeof(wchar_t) + 1, L'\0');
        if (RegQueryValueExW(opened, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &bytes) ==
                ERROR_SUCCESS &&
            type == REG_SZ)
            value.assign(data.c_str());  // up to the first NUL
    }
    RegCloseKey(opened);
    return value;
}

std::wstring UnixToWindowsUnderWine(const std::string& unixPath) {
    static const auto dosFileName = Export<WineGetDosFileName>(L"kernel32.dll", "wine_get_dos_file_name");
    // Wine takes a relative path against the working folder: only absolute ones are given.
    if (!dosFileName || unixPath.empty() || unixPath.front() != '/') return {};
    WCHAR* converted = dosFileName(unixPath.c_str());
    if (!converted) return {};
    std::wstring result(converted);
    HeapFree(GetProcessHeap(), 0, converted);
    return result;
}

// A path Wine gives in NT form ("\\??\\Z:\\home\\deck", "\\??\\unix\\home\\deck") as a
// Windows path: through a drive, the plain drive path; otherwise the "\\\\?\\"
// form of the same NT path (cutting "\\??\\" off would leave a relative path).
std::wstring WindowsPathOfNt(std::wstring path) {
    if (path.compare(0, 4, L"\\??\\") != 0) return path;
    const bool drive = path.size() >= 7 && std::iswalpha(path[4]) && path[5] == L':' && path[6] == L'\\';
    return drive ? path.substr(4) : path.replace(0, 4, L"\\\\?\\");
}

// The player's Unix home, as Wine knows it. Measured under Wine 8: a Windows
// program does not see HOME (nor WINEHOME); Wine gives it WINEHOMEDIR, the home
// in NT form through the drive that reaches it ("\??\Z:\home\deck" for
// /home/deck; in a prefix without a Z: drive, "\??\unix\home\deck"), and
// wine_get_dos_file_name("~") expands no tilde (it takes "~" as a relative name
// in the working folder). So the home comes from WINEHOMEDIR, turned back into
// its Unix path by wine_get_unix_file_name, which takes a Windows path: the NT
// prefix "\??\" becomes the Windows "\\?\" (merely cutting it off would leave
// "unix\home\deck", a name relative to the working folder).
std::string UnixHomeUnderWine() {
    static const auto unixFileName = Export<WineGetUnixFileName>(L"kernel32.dll", "wine_get_unix_file_name");
    std::wstring home = Environment(L"WINEHOMEDIR");
    if (!unixFileName || home.empty()) return {};
    home = WindowsPathOfNt(home);
    char* converted = unixFileName(home.c_str());
    if (!converted) return {};
    std::string result(converted);
    HeapFree(GetProcessHeap(), 0, converted);
    while (result.size() > 1 && result.back() == '/') result.pop_back();
    return result;
}

// The libraries of Proton's STEAM_COMPAT_LIBRARY_PATHS: their steamapps
// folders, separated by colons; a path that ends in no steamapps folder is
// taken as it is.
std::vector<std::string> LibrariesOfProtonPaths(const std::string& paths) {
    std::vector<std::string> libraries;
    for (std::size_t start = 0; start <= paths.size();) {
        std::size_t end = paths.find(':', start);
        if (end == std::string::npos) end = paths.size();
        std::string steamapps = paths.substr(start, end - start);
        while (steamapps.size() > 1 && steamapps.back() == '/') steamapps.pop_back();
        const std::size_t slash = steamapps.rfind('/');
        if (slash != std::string::npos && slash > 0) {
            const bool steamappsFolder =
                EqualsIgnoringAsciiCase(std::string_view(steamapps).substr(slash + 1), "steamapps");
            libraries.push_back(steamappsFolder ? steamapps.substr(0, slash) : steamapps);
        }
        start = end + 1;
    }
    return libraries;
}

std::wstring Joined(const std::wstring& folder, const wchar_t* tail) {
    return folder.empty() || folder.back() == L'\\' ? folder + tail : folder + L'\\' + tail;
}

// A folder that is there, asked without a wait: with critical errors failed
// (set by the caller) a drive letter that names no drive, an empty card reader
// or an unplugged disk answers at once, without the system's "insert a disk"
// box. (Asking GetDriveTypeW first bought nothing but time: under Wine it made
// a search that finds nothing take tens of milliseconds instead of one.)
bool FolderPresent(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// What a folder is, whatever path reached it: its final path, symlinks and
// capitals resolved (Wine resolves Unix symlinks there too: ~/.steam/steam
// gives the final path of ~/.local/share/Steam). Where the system cannot tell,
// the path itself in capitals.
std::wstring Identity(const std::wstring& folder) {
    std::wstring identity;
    HANDLE handle =
        CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        std::wstring buffer(MAX_PATH, L'\0');
        DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
        if (length >= buffer.size()) {
            buffer.resize(length + 1);
            length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
        }
        if (length > 0 && length < buffer.size()) identity.assign(buffer.data(), length);
        CloseHandle(handle);
    }
    if (identity.empty()) identity = folder;
    for (wchar_t& c : identity) c = static_cast<wchar_t>(std::towupper(c));
    return identity;
}

// A record's text, or nothing: a missing file, a folder, one larger than a
// record Steam writes (never read at all) or one that cannot be read.
std::optional<std::string> ReadRecord(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<std::string> text;
    LARGE_INTEGER size{};
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) && size.QuadPart >= 0 &&
        static_cast<unsigned long long>(size.QuadPart) <= steam::kMaxRecordBytes) {
        std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
        std::size_t done = 0;
        DWORD got = 0;
        while (done < bytes.size() &&
               ReadFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &got, nullptr) && got > 0)
            done += got;
        bytes.resize(done);
        text = std::move(bytes);
    }
    CloseHandle(file);
    return text;
}

// A path as a record or a variable writes it, as a Windows path; empty when it
// cannot be one here (a relative path, a Unix path outside Wine, a NUL inside).
std::wstring WindowsPathOf(const std::string& path, const SteamPlaces& places) {
    if (path.find('\0') != std::string::npos) return {};
    switch (steam::KindOf(path)) {
        case steam::PathKind::Windows: return Normalised(vcl::Utf8ToWide(path));
        case steam::PathKind::Unix: return places.toWindows ? Normalised(places.toWindows(path)) : std::wstring();
        case steam::PathKind::Relative: break;
    }
    return {};
}

// A folder's Windows path from a path as a record, a variable or the registry
// writes it; empty when it cannot be one here.
std::wstring WindowsPathOfAny(const std::string& utf8, const std::wstring& windows, const SteamPlaces& places) {
    return windows.empty() ? WindowsPathOf(utf8, places) : Normalised(windows);
}

// Everything a place tells, asked of the disk. Runs on a worker: any call may
// hang (a share whose server is gone), and then this place is given up.
void Probe(Place& place, const SteamPlaces& places) {
    const std::wstring folder = WindowsPathOfAny(place.utf8, place.windows, places);
    if (folder.empty()) return;
    if (place.kind == PlaceKind::LauncherGame) {
        place.exeSize = vcl::FileSizeOf(Joined(folder, kGameExecutable));
        if (!place.exeSize) return;
        place.present = true;
        place.folder = place.game = folder;
        place.identity = place.gameIdentity = Identity(folder);
        return;
    }
    if (!FolderPresent(folder)) return;
    place.present = true;
    place.folder = folder;
    place.identity = Identity(folder);
    if (place.kind == PlaceKind::Root)
        for (const wchar_t* record : {L"steamapps\\libraryfolders.vdf", L"config\\libraryfolders.vdf"})
            if (const auto text = ReadRecord(Joined(folder, record)))
                for (std::string& listed : steam::LibraryFolders(*text)) place.listed.push_back(std::move(listed));
    const std::wstring common = Joined(folder, L"steamapps\\common");
    place.common = FolderPresent(common);
    std::wstring manifest = L"steamapps\\appmanifest_";
    manifest += vcl::Utf8ToWide(steam::kAppId) + L".acf";
    const auto text = ReadRecord(Joined(folder, manifest.c_str()));
    if (!text) return;
    const auto installDir = steam::InstallDir(*text);
    if (!installDir) return;
    const std::wstring game = Joined(common, vcl::Utf8ToWide(*installDir).c_str());
    place.exeSize = vcl::FileSizeOf(Joined(game, kGameExecutable));
    if (!place.exeSize) return;
    place.game = game;
    place.gameIdentity = Identity(game);
    place.incomplete = steam::InstallIncomplete(*text);
}

// The places of one search, probed within the deadline.
std::vector<Place> Probed(const SteamPlaces& places) {
    return ProbedWithin(places, Probe, kSearchDeadlineMs);
}

// A library as the search found it, once whatever path reached it.
struct FoundLibrary {
    const Place* place;
    bool current, launcher;
};

std::vector<FoundLibrary> LibrariesOf(const std::vector<Place>& places) {
    std::vector<FoundLibrary> libraries;
    std::map<std::wstring, std::size_t> byIdentity;
    for (const Place& place : places) {
        if (place.kind == PlaceKind::LauncherGame || !place.present) continue;
        const auto seen = byIdentity.find(place.identity);
        if (seen != byIdentity.end()) {
            FoundLibrary& earlier = libraries[seen->second];
            earlier.current = earlier.current || place.current;
            earlier.launcher = earlier.launcher || place.launcher;
            continue;
        }
        byIdentity.emplace(place.identity, libraries.size());
        libraries.push_back({&place, place.current, place.launcher});
    }
    return libraries;
}

// A search that finds nothing rather than ending the recognition when memory
// runs out (whatever a record held).
template <typename Search>
auto Guarded(Search search) -> decltype(search()) {
    try {
        return search();
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace

bool RunningUnderWine() {
    return Export<FARPROC>(L"ntdll.dll", "wine_get_version") != nullptr;
}

namespace {

// A launcher's variable that names a path: longer than any path is not one.
std::string PathVariable(const wchar_t* name) {
    const std::wstring value = Environment(name);
    return value.size() <= 4096 ? vcl::WideToUtf8(value) : std::string();
}

bool EndsWithIgnoringCase(const std::wstring& text, const std::wstring& tail) {
    if (text.size() < tail.size()) return false;
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (std::towlower(text[text.size() - tail.size() + i]) != std::towlower(tail[i])) return false;
    return true;
}

// The library of a prefix Steam made for the game: <library>/steamapps/compatdata/792164.
std::string LibraryOfCompatData(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::string tail = std::string("/steamapps/compatdata/") + steam::kAppId;
    if (path.size() <= tail.size() || path.compare(path.size() - tail.size(), tail.size(), tail) != 0) return {};
    return path.substr(0, path.size() - tail.size());
}

// The same from the prefix's own path as Wine names it in WINECONFIGDIR
// ("\??\Z:\...\steamapps\compatdata\792164\pfx"), as a Windows path.
std::wstring LibraryOfPrefix(const std::wstring& nt) {
    const std::wstring prefix = Normalised(WindowsPathOfNt(nt));
    const std::wstring tail = L"\\steamapps\\compatdata\\" + vcl::Utf8ToWide(steam::kAppId) + L"\\pfx";
    if (prefix.size() <= tail.size() || !EndsWithIgnoringCase(prefix, tail)) return {};
    return prefix.substr(0, prefix.size() - tail.size());
}

}  // namespace

SteamPlaces SteamPlacesOfThisSystem() {
    SteamPlaces places;
    // Steam writes SteamPath for the user (with forward slashes) and InstallPath
    // for the machine, in the 32-bit view (WOW6432Node) and, newer, the 64-bit one.
    places.windowsRoots.push_back(RegistryString(HKEY_CURRENT_USER, L"Software\\Valve\\Steam", L"SteamPath", 0));
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY})
        places.windowsRoots.push_back(
            RegistryString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Valve\\Steam", L"InstallPath", view));
    // Steam's own folder when it is installed where it offers to be; inside a
    // Proton prefix, the stub folder whose libraryfolders.vdf Proton writes with
    // the real libraries' Z: paths.
    std::wstring programFiles = Environment(L"ProgramFiles(x86)");
    if (programFiles.empty()) programFiles = Environment(L"ProgramFiles");
    if (!programFiles.empty()) places.windowsRoots.push_back(Joined(programFiles, L"Steam"));

    // The launcher's word: Steam names the game it starts (and the prefix it
    // runs it in) to Proton's programs, protontricks-launch the game whose
    // prefix it opens.
    for (const wchar_t* name : {L"STEAM_COMPAT_INSTALL_PATH", L"STEAM_APP_PATH"}) {
        std::string game = PathVariable(name);
        if (!game.empty()) places.launcherGames.push_back(std::move(game));
    }
    std::string library = LibraryOfCompatData(PathVariable(L"STEAM_COMPAT_DATA_PATH"));
    if (!library.empty()) places.launcherLibraries.push_back(std::move(library));

    if (!RunningUnderWine()) return places;
    places.toWindows = UnixToWindowsUnderWine;
    const std::wstring prefixLibrary = LibraryOfPrefix(Environment(L"WINECONFIGDIR"));
    if (!prefixLibrary.empty()) places.launcherLibraries.push_back(vcl::WideToUtf8(prefixLibrary));
    // Linux Steam: its usual folder, the links to it, the Debian package's,
    // Flatpak's and Snap's (also with Snap's hidden-folder layout).
    const std::string home = UnixHomeUnderWine();
    if (!home.empty()) {
        for (const char* tail :
             {"/.local/share/Steam", "/.steam/steam", "/.steam/root", "/.steam/debian-installation",
              "/.var/app/com.valvesoftware.Steam/.local/share/Steam", "/.var/app/com.valvesoftware.Steam/data/Steam",
              "/snap/steam/common/.local/share/Steam", "/.snap/data/steam/common/.local/share/Steam"})
            places.unixRoots.push_back(home + tail);
        // Steam's launcher keeps these two pointing at the install that runs or ran last.
        for (const char* tail : {"/.steam/root", "/.steam/steam"}) places.currentUnixRoots.push_back(home + tail);
    }
    // What Proton hands the programs it starts: the Steam root, and the
    // libraries' steamapps folders separated by colons.
    const std::string client = PathVariable(L"STEAM_COMPAT_CLIENT_INSTALL_PATH");
    if (!client.empty()) places.unixRoots.push_back(client);
    for (std::string& listed : LibrariesOfProtonPaths(vcl::WideToUtf8(Environment(L"STEAM_COMPAT_LIBRARY_PATHS"))))
        places.unixRoots.push_back(std::move(listed));
    return places;
}

std::vector<std::wstring> SteamLibraries(const SteamPlaces& places) {
    return Guarded([&] {
        const std::vector<Place> probed = Probed(places);
        std::vector<std::wstring> folders;
        for (const FoundLibrary& library : LibrariesOf(probed)) folders.push_back(library.place->folder);
        return folders;
    });
}

std::optional<std::wstring> GameInSteamLibraries(const SteamPlaces& places) {
    return Guarded([&]() -> std::optional<std::wstring> {
        const std::vector<Place> probed = Probed(places);
        struct Copy {
            const std::wstring* folder;
            const std::wstring* identity;
            bool launcher, knownBuild, current, whole;
        };
        std::vector<Copy> copies;
        for (const Place& place : probed)
            if (place.kind == PlaceKind::LauncherGame && place.present)
                copies.push_back(
                    {&place.game, &place.gameIdentity, true, place.exeSize == kKnownExecutableSize, false, true});
        for (const FoundLibrary& library : LibrariesOf(probed)) {
            const Place& place = *library.place;
            if (!place.game.empty())
                copies.push_back({&place.game, &place.gameIdentity, library.launcher,
                                  place.exeSize == kKnownExecutableSize, library.current, !place.incomplete});
        }
        // Each folder once: the same copy through two libraries' paths (links)
        // keeps its first place and the better of its marks.
        std::vector<Copy> unique;
        for (const Copy& copy : copies) {
            bool merged = false;
            for (Copy& earlier : unique) {
                if (*earlier.identity != *copy.identity) continue;
                earlier.launcher = earlier.launcher || copy.launcher;
                earlier.current = earlier.current || copy.current;
                earlier.whole = earlier.whole && copy.whole;
                merged = true;
                break;
            }
            if (!merged) unique.push_back(copy);
        }
        const auto rank = [](const Copy& c) {
            return std::make_tuple(!c.launcher, !c.knownBuild, !c.current, !c.whole);
        };
        // The order of the search breaks the ties.
        std::stable_sort(unique.begin(), unique.end(), [&](const Copy& a, const Copy& b) { return rank(a) < rank(b); });
        if (unique.empty()) return std::nullopt;
        return *unique.front().folder;
    });
}

std::optional<std::wstring> SteamCommonFolder(const SteamPlaces& places) {
    return Guarded([&]() -> std::optional<std::wstring> {
        const std::vector<Place> probed = Probed(places);
        for (const FoundLibrary& library : LibrariesOf(probed))
            if (library.place->common) return Joined(library.place->folder, L"steamapps\\common");
        return std::nullopt;
    });
}

}  // namespace qde
