#include "SteamLibraries.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <deque>
#include <map>
#include <new>
#include <tuple>
#include <utility>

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

// A folder's Windows path from a path as a record, a variable or the registry
// writes it; empty when it cannot be one here.
std::wstring WindowsPathOfAny(const std::string& utf8, const std::wstring& windows, const SteamPlaces& places) {
    return windows.empty() ? WindowsPathOf(utf8, places) : Normalised(windows);
}

// The size of a file (not a folder) by its attributes, without opening it; -1
// when there is no such file.
long long FileSizeOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return -1;
    return static_cast<long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// --- One search: its places, its probes, the workers that run them -----------

// What a place is to the search: a Steam root (a library whose records list
// more), a library, or a game folder the launcher named.
enum class PlaceKind { Root, Library, LauncherGame };

// A place to probe and, once probed, what the disk said. The order of the
// search: first the launcher's places, then each root followed by what its
// records list (`order`, compared as a pair).
struct Place {
    Place(PlaceKind kind_, std::string utf8_, std::wstring windows_, std::pair<std::size_t, std::size_t> order_ = {},
          bool current_ = false, bool launcher_ = false)
        : kind(kind_),
          utf8(std::move(utf8_)),
          windows(std::move(windows_)),
          order(order_),
          current(current_),
          launcher(launcher_) {}

    PlaceKind kind;
    std::string utf8;      // as a record or a variable writes it
    std::wstring windows;  // or as a Windows path already
    std::pair<std::size_t, std::size_t> order;
    bool current = false;   // reached through the Steam that runs or ran last
    bool launcher = false;  // named by the launcher

    bool probed = false;
    bool present = false;
    std::wstring folder, identity;
    std::vector<std::string> listed;  // a root's libraries
    bool common = false;              // holds steamapps\common
    std::wstring game, gameIdentity;  // the game's folder when it holds QD_Embers.exe
    long long exeSize = -1;
    bool incomplete = false;  // its manifest says an install or update is under way
};

// Everything a place tells, asked of the disk. Runs on a worker: any call may
// hang (a share whose server is gone), and then this place is given up.
void Probe(Place& place, const SteamPlaces& places) {
    const std::wstring folder = WindowsPathOfAny(place.utf8, place.windows, places);
    if (folder.empty()) return;
    if (place.kind == PlaceKind::LauncherGame) {
        place.exeSize = FileSizeOf(Joined(folder, kGameExecutable));
        if (place.exeSize < 0) return;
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
    place.exeSize = FileSizeOf(Joined(game, kGameExecutable));
    if (place.exeSize < 0) return;
    place.game = game;
    place.gameIdentity = Identity(game);
    place.incomplete = steam::InstallIncomplete(*text);
}

// How many places may be probed at once: a library that hangs holds one
// worker, and after kPatienceMs without any probe ending another one takes
// the next place.
constexpr int kWorkers = 4;
constexpr DWORD kPatienceMs = 100;

// A path as the search compares spellings: Windows paths in capitals with
// backslashes, Unix paths as written; a record may repeat one path thousands
// of times, and the disk is asked once.
std::wstring SpellingOf(const std::string& utf8, const std::wstring& windows) {
    std::wstring spelling;
    if (!windows.empty()) {
        spelling = L"W" + Normalised(windows);
    } else {
        std::string path = utf8;
        while (path.size() > 1 && path.back() == '/') path.pop_back();
        spelling = (steam::KindOf(path) == steam::PathKind::Windows ? L"W" : L"U") + vcl::Utf8ToWide(path);
        if (spelling[0] == L'W') spelling = L"W" + Normalised(spelling.substr(1));
    }
    if (spelling[0] == L'W')
        for (wchar_t& c : spelling) c = static_cast<wchar_t>(std::towupper(c));
    return spelling;
}

// One search's shared state, owned jointly by the caller and its workers:
// whoever leaves last frees it, so a worker that hangs past the deadline
// touches nothing of the caller's when it comes back.
class Search {
public:
    explicit Search(SteamPlaces places) : places_(std::move(places)) {
        InitializeSRWLock(&lock_);
        done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }

    // The places in the order of the search, each probed, or unprobed when the
    // disk did not answer in time.
    std::vector<Place> Run() {
        Lock();
        try {
            std::size_t next = 0;
            for (const std::string& path : places_.launcherGames)
                Add(PlaceKind::LauncherGame, path, {}, {next++, 0}, false, true);
            for (const std::string& path : places_.launcherLibraries)
                Add(PlaceKind::Library, path, {}, {next++, 0}, false, true);
            for (const std::wstring& root : places_.windowsRoots)
                Add(PlaceKind::Root, {}, root, {next++, 0}, false, false);
            for (const std::string& root : places_.unixRoots) {
                bool current = false;
                for (const std::string& newest : places_.currentUnixRoots) current = current || newest == root;
                Add(PlaceKind::Root, root, {}, {next++, 0}, current, false);
            }
        } catch (const std::bad_alloc&) {
            // The search goes on with the places it has.
        }
        if (queue_.empty() && running_ == 0) SetEvent(done_);
        Unlock();

        if (done_) WaitAnswering(kSearchDeadlineMs);

        Lock();
        stopped_ = true;
        std::vector<Place> result(places_list_.begin(), places_list_.end());
        // A worker still in a call to the disk: the call is cancelled where the
        // system can (a network redirector can), and the worker left to end by
        // itself; it holds no handle of a library while it waits.
        for (HANDLE thread : threads_) {
            if (WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) CancelSynchronousIo(thread);
            CloseHandle(thread);
        }
        threads_.clear();
        Unlock();
        std::sort(result.begin(), result.end(), [](const Place& a, const Place& b) { return a.order < b.order; });
        return result;
    }

    void AddRef() { InterlockedIncrement(&refs_); }
    void Release() {
        if (InterlockedDecrement(&refs_) == 0) delete this;
    }

private:
    ~Search() {
        if (done_) CloseHandle(done_);
    }

    void Lock() { AcquireSRWLockExclusive(&lock_); }
    void Unlock() { ReleaseSRWLockExclusive(&lock_); }

    // A place, unless one of the same spelling is there already (then that one
    // takes the earlier position and either's flags). With the lock held.
    void Add(PlaceKind kind, const std::string& utf8, const std::wstring& windows,
             std::pair<std::size_t, std::size_t> order, bool current, bool launcher) {
        if (utf8.find('\0') != std::string::npos || (utf8.empty() && windows.empty())) return;
        if (kind != PlaceKind::LauncherGame && windows.empty() && steam::KindOf(utf8) == steam::PathKind::Relative)
            return;
        std::wstring spelling = (kind == PlaceKind::LauncherGame ? L"G" : L"L") + SpellingOf(utf8, windows);
        const auto seen = spellings_.find(spelling);
        if (seen != spellings_.end()) {
            Place& earlier = *seen->second;
            earlier.order = std::min(earlier.order, order);
            earlier.current = earlier.current || current;
            earlier.launcher = earlier.launcher || launcher;
            return;
        }
        places_list_.emplace_back(kind, utf8, windows, order, current, launcher);
        spellings_.emplace(std::move(spelling), &places_list_.back());
        queue_.push_back(&places_list_.back());
        // One worker to start with; more only when the ones there stop getting
        // anywhere (Grow): a search of a few local folders starts one thread.
        if (workers_ == 0) StartWorker();
        // Not even one worker: the places are probed by nobody, and count as absent.
        if (workers_ == 0) queue_.clear();
    }

    // With the lock held.
    bool StartWorker() {
        AddRef();
        HANDLE thread = CreateThread(nullptr, 64 * 1024, Worker, this, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
        if (!thread) {
            Release();
            return false;
        }
        ++workers_;
        threads_.push_back(thread);
        return true;
    }

    // Called while waiting: when no probe has ended since the last call and
    // places still wait, every worker sits in a call that does not come back
    // (a library that does not answer), and one more takes the next place.
    void Grow() {
        Lock();
        if (!stopped_ && !queue_.empty() && probes_ == probesSeen_ && workers_ < kWorkers) StartWorker();
        probesSeen_ = probes_;
        Unlock();
    }

    static DWORD WINAPI Worker(void* self) {
        static_cast<Search*>(self)->Work();
        static_cast<Search*>(self)->Release();
        return 0;
    }

    void Work() {
        // An absent drive answers at once instead of the system asking for a disk.
        SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, nullptr);
        Lock();
        while (!stopped_ && !queue_.empty()) {
            Place& place = *queue_.front();
            queue_.pop_front();
            ++running_;
            Unlock();
            Place probed(place.kind, place.utf8, place.windows);
            try {
                Probe(probed, places_);
                probed.probed = true;
            } catch (const std::bad_alloc&) {
                // Whatever a record held: this place counts as absent.
            }
            Lock();
            --running_;
            ++probes_;
            if (stopped_) break;
            place.probed = probed.probed;
            place.present = probed.present;
            place.folder = std::move(probed.folder);
            place.identity = std::move(probed.identity);
            place.common = probed.common;
            place.game = std::move(probed.game);
            place.gameIdentity = std::move(probed.gameIdentity);
            place.exeSize = probed.exeSize;
            place.incomplete = probed.incomplete;
            const auto order = place.order;
            const bool current = place.current;
            std::size_t index = 0;
            try {
                for (const std::string& listed : probed.listed)
                    Add(PlaceKind::Library, listed, {}, {order.first, ++index}, current, false);
            } catch (const std::bad_alloc&) {
            }
        }
        --workers_;
        if (queue_.empty() && running_ == 0) SetEvent(done_);
        Unlock();
    }

    // Waits for the event until the time is up, the calling thread's windows
    // meanwhile answering what is sent to them and repainting; input and
    // posted messages stay queued for after the search.
    void WaitAnswering(DWORD ms) {
        const ULONGLONG end = GetTickCount64() + ms;
        for (;;) {
            const ULONGLONG now = GetTickCount64();
            if (now >= end) return;
            const DWORD slice = static_cast<DWORD>(std::min<ULONGLONG>(end - now, kPatienceMs));
            const DWORD waited = MsgWaitForMultipleObjects(1, &done_, FALSE, slice, QS_SENDMESSAGE | QS_PAINT);
            if (waited == WAIT_TIMEOUT) {
                Grow();
                continue;
            }
            if (waited != WAIT_OBJECT_0 + 1) return;  // the search's end, or a failure
            MSG message;
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE | PM_QS_SENDMESSAGE | PM_QS_PAINT))
                DispatchMessageW(&message);
        }
    }

    SteamPlaces places_;
    SRWLOCK lock_;
    HANDLE done_ = nullptr;  // set when no place waits and none is being probed
    LONG refs_ = 1;          // the caller's
    bool stopped_ = false;   // the caller took the results: nothing more is done
    int workers_ = 0, running_ = 0;
    unsigned probes_ = 0, probesSeen_ = 0;  // probes ended: all, and at the last Grow
    std::deque<Place> places_list_;         // stable addresses as it grows
    std::map<std::wstring, Place*> spellings_;
    std::deque<Place*> queue_;
    std::vector<HANDLE> threads_;
};

// The places of one search, probed within the deadline.
std::vector<Place> Probed(const SteamPlaces& places) {
    Search* search = new Search(places);
    std::vector<Place> result;
    try {
        result = search->Run();
    } catch (...) {
        search->Release();
        throw;
    }
    search->Release();
    return result;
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
