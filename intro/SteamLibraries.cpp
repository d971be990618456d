#include "SteamLibraries.h"

#include <windows.h>

#include <cwctype>
#include <new>
#include <set>

#include "GameData.h"
#include "SysUtils.h"
#include "TextChecks.h"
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

// The player's Unix home, as Wine knows it. Measured under Wine 8: a Windows
// program does not see HOME (nor WINEHOME); Wine gives it WINEHOMEDIR, the home
// in NT form through the drive that reaches it ("\??\Z:\home\deck" for
// /home/deck), and wine_get_dos_file_name("~") expands no tilde (it takes "~"
// as a relative name in the working folder). So the home comes from
// WINEHOMEDIR, turned back into its Unix path by wine_get_unix_file_name.
std::string UnixHomeUnderWine() {
    static const auto unixFileName = Export<WineGetUnixFileName>(L"kernel32.dll", "wine_get_unix_file_name");
    std::wstring home = Environment(L"WINEHOMEDIR");
    if (!unixFileName || home.empty()) return {};
    if (home.compare(0, 4, L"\\??\\") == 0) home.erase(0, 4);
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

// Windows path, backslashes only, no final backslash (but a drive root keeps its own).
std::wstring Normalised(std::wstring path) {
    for (wchar_t& c : path)
        if (c == L'/') c = L'\\';
    while (path.size() > 1 && path.back() == L'\\' && !(path.size() == 3 && path[1] == L':')) path.pop_back();
    return path;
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

// Critical errors failed for the search's time: an absent drive answers at
// once instead of the system asking for a disk. The former mode comes back.
class NoDiskBoxes {
public:
    NoDiskBoxes() : former_(GetErrorMode()) { SetErrorMode(former_ | SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX); }
    ~NoDiskBoxes() { SetErrorMode(former_); }
    NoDiskBoxes(const NoDiskBoxes&) = delete;
    NoDiskBoxes& operator=(const NoDiskBoxes&) = delete;

private:
    UINT former_;
};

class LibrarySearch {
public:
    explicit LibrarySearch(const SteamPlaces& places) : places_(places) {}

    std::vector<std::wstring> Run() {
        for (const std::wstring& root : places_.windowsRoots) Root(Normalised(root));
        for (const std::string& root : places_.unixRoots) Root(WindowsPathOf(root, places_));
        return std::move(libraries_);
    }

private:
    // A root is a library itself and lists more in its records.
    void Root(const std::wstring& root) {
        if (!Library(root)) return;
        for (const wchar_t* record : {L"steamapps\\libraryfolders.vdf", L"config\\libraryfolders.vdf"})
            if (const auto text = ReadRecord(Joined(root, record)))
                for (const std::string& listed : steam::LibraryFolders(*text)) Library(WindowsPathOf(listed, places_));
    }

    // Taken when present and not seen before by any path. A path written the
    // same way again is passed over before the disk is asked: a record may
    // repeat one path thousands of times.
    bool Library(const std::wstring& folder) {
        if (folder.empty()) return false;
        std::wstring spelling = folder;
        for (wchar_t& c : spelling) c = static_cast<wchar_t>(std::towupper(c));
        if (!spellings_.insert(std::move(spelling)).second) return false;
        if (!FolderPresent(folder)) return false;
        if (!identities_.insert(Identity(folder)).second) return false;
        libraries_.push_back(folder);
        return true;
    }

    const SteamPlaces& places_;
    std::set<std::wstring> spellings_;   // every path looked at, in capitals
    std::set<std::wstring> identities_;  // every library taken, by its final path
    std::vector<std::wstring> libraries_;
};

// A search run with no disk boxes; when memory runs out (whatever a record
// held), it finds nothing rather than ending the recognition.
template <typename Search>
auto GuardedSearch(Search search) -> decltype(search()) {
    try {
        NoDiskBoxes noDiskBoxes;
        return search();
    } catch (const std::bad_alloc&) {
        return {};
    }
}

}  // namespace

bool RunningUnderWine() {
    return Export<FARPROC>(L"ntdll.dll", "wine_get_version") != nullptr;
}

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

    if (!RunningUnderWine()) return places;
    places.toWindows = UnixToWindowsUnderWine;
    // Linux Steam: its usual folder, the links to it, the Debian package's,
    // Flatpak's and Snap's.
    const std::string home = UnixHomeUnderWine();
    if (!home.empty())
        for (const char* tail :
             {"/.local/share/Steam", "/.steam/steam", "/.steam/root", "/.steam/debian-installation",
              "/.var/app/com.valvesoftware.Steam/.local/share/Steam", "/.var/app/com.valvesoftware.Steam/data/Steam",
              "/snap/steam/common/.local/share/Steam"})
            places.unixRoots.push_back(home + tail);
    // What Proton hands the programs it starts: the Steam root, and the
    // libraries' steamapps folders separated by colons.
    const std::string client = vcl::WideToUtf8(Environment(L"STEAM_COMPAT_CLIENT_INSTALL_PATH"));
    if (!client.empty()) places.unixRoots.push_back(client);
    for (std::string& library : LibrariesOfProtonPaths(vcl::WideToUtf8(Environment(L"STEAM_COMPAT_LIBRARY_PATHS"))))
        places.unixRoots.push_back(std::move(library));
    return places;
}

std::vector<std::wstring> SteamLibraries(const SteamPlaces& places) {
    return GuardedSearch([&] { return LibrarySearch(places).Run(); });
}

std::optional<std::wstring> GameInSteamLibraries(const SteamPlaces& places) {
    return GuardedSearch([&]() -> std::optional<std::wstring> {
        std::wstring manifest = L"steamapps\\appmanifest_";
        manifest += vcl::Utf8ToWide(steam::kAppId) + L".acf";
        for (const std::wstring& library : LibrarySearch(places).Run()) {
            const auto text = ReadRecord(Joined(library, manifest.c_str()));
            if (!text) continue;
            const auto installDir = steam::InstallDir(*text);
            if (!installDir) continue;
            const std::wstring folder = Joined(library, L"steamapps\\common\\") + vcl::Utf8ToWide(*installDir);
            if (vcl::FileExists(folder + L"\\" + kGameExecutable)) return folder;
        }
        return std::nullopt;
    });
}

std::optional<std::wstring> SteamCommonFolder(const SteamPlaces& places) {
    return GuardedSearch([&]() -> std::optional<std::wstring> {
        for (const std::wstring& library : LibrarySearch(places).Run()) {
            const std::wstring common = Joined(library, L"steamapps\\common");
            if (FolderPresent(common)) return common;
        }
        return std::nullopt;
    });
}

}  // namespace qde
