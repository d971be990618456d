#include "Installation.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <cwchar>
#include <functional>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "Exceptions.h"
#include "NumberFormat.h"
#include "FileIO.h"
#include "GameData.h"
#include "Handles.h"
#include "Payloads.h"
#include "QDE_cz_instalace.h"
#include "QDE_cz_uvodni.h"
#include "SysUtils.h"
#include "Waiting.h"
#include "ZipFile.h"

using namespace vcl;

namespace qde {

namespace {

// Tails appended to the installation path; no separator is inserted or removed.
const std::wstring kData = std::wstring(kDataFolder) + L"\\";
const std::wstring kAssets = kData + kAssetFile;
const std::wstring kAssetsCZ = kData + kPatchedAssetFile;
const std::wstring kAssetsEN = kData + kOwnAssetFile;

// The wait where the patcher's run can't be watched.
constexpr unsigned long kPatchWait = 30000;

// The game's three asset files in one data folder.
struct AssetFiles {
    explicit AssetFiles(const std::wstring& ADRESAR)
        : game(ADRESAR + kAssets), patched(ADRESAR + kAssetsCZ), own(ADRESAR + kAssetsEN) {}
    std::wstring game;     // resources.assets, the one the game loads
    std::wstring patched;  // resourcesCZ.assets, the patcher's output
    std::wstring own;      // resourcesEN.assets, the game's own kept aside
};

// Starts a batch file, found in the data folder, hidden, with the data folder
// as its working folder, and returns at once. A refused launch raises the system's text.
PatcherRun StartBatchFile(const wchar_t* FFile, const std::wstring& ADRESAR) {
    const std::wstring FDirectory = ADRESAR + kData;
    const std::wstring FOperation = L"open";
    const std::wstring FParameters;
    return PatcherRun::Start(FFile, FDirectory, FOperation, FParameters);
}

// The row names its launch routine; the routine knows its own batch file.
using LaunchRoutine = PatcherRun (*)(const std::wstring& ADRESAR);
LaunchRoutine LaunchRoutineOf(Launch launch) {
    constexpr LaunchRoutine kRoutines[] = {start_bat, start_batp, start_bat_v12};  // in Launch's order
    static_assert(std::size(kRoutines) == std::size(kPatchers), "one launch routine per patcher");
    return kRoutines[static_cast<std::size_t>(launch)];
}

// True while another process has the file open for writing. Opening it for
// reading while refusing writers fails exactly then.
bool StillBeingWritten(const std::wstring& path) {
    const FileHandle probe(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return !probe && GetLastError() == ERROR_SHARING_VIOLATION;
}

// Open for reading, sharing reading and writing but not deletion: nothing can
// rename another file onto it or delete it meanwhile. Nothing to hold when the
// file is not there.
FileHandle HoldAgainstReplacement(const std::wstring& path) {
    return FileHandle(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// A scanner or an indexer often opens a file it has just seen appear, for a
// moment, without letting others rename it. A rename refused with a sharing
// violation or access denied is therefore tried again for about two seconds.
constexpr int kRenameRetries = 8;
constexpr unsigned long kRenamePause = 250;

bool Retried(const InstallServices& services, const InstallServices::Move& move, const wchar_t* what,
             const std::wstring& from, const std::wstring& to) {
    for (int retry = 0;; ++retry) {
        const unsigned long error = move(from, to);
        if (error == ERROR_SUCCESS) {
            services.changed(std::wstring(what) + L" " + from + L" -> " + to);
            return true;
        }
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || retry == kRenameRetries) return false;
        services.pause(kRenamePause);
    }
}

bool Rename(const InstallServices& services, const std::wstring& from, const std::wstring& to) {
    return Retried(services, services.rename, L"rename", from, to);
}

// The file at `to` is replaced by the one at `from` in one step: one of the
// two is under that name at every moment.
bool Replace(const InstallServices& services, const std::wstring& from, const std::wstring& to) {
    return Retried(services, services.replace, L"replace", from, to);
}

// True once nothing holds the file against its being moved or replaced: it
// opens for deletion, sharing everything. A holder is waited for as a refused
// rename is tried again.
bool FreeToMove(const InstallServices& services, const std::wstring& path) {
    for (int retry = 0;; ++retry) {
        const FileHandle probe(CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (probe) return true;
        const DWORD error = GetLastError();
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || retry == kRenameRetries) return false;
        services.pause(kRenamePause);
    }
}

// Wine refuses a replacement onto a file that anyone has open, and deletes a
// name of such a file only once it is let go: the swap then takes the two
// renames, which a holder that shares deletion allows.
bool NobodyHasItOpen(const std::wstring& path) {
    return static_cast<bool>(
        FileHandle(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
}

// A second name for an existing file; false where the file system has no hard
// links, the name is taken, or anything else refuses it.
bool Link(const InstallServices& services, const std::wstring& name, const std::wstring& existing) {
    if (services.link(name, existing) != ERROR_SUCCESS) return false;
    services.changed(L"link " + name + L" -> " + existing);
    return true;
}

bool Delete(const InstallServices& services, const std::wstring& path) {
    if (!DeleteFileW(path.c_str())) return false;
    services.changed(L"delete " + path);
    return true;
}

// What makes a file the one it is, whatever name it is reached by: the volume
// and the file's index there. Two names that reach one file (hard links, or a
// symbolic link followed) have the same identity.
struct FileIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0, indexLow = 0;
    DWORD links = 0;  // its hard links, the names it has in directories
    bool reparsePoint = false;
    FILETIME written{};
    std::uint64_t size = 0;
    bool SameFileAs(const FileIdentity& o) const {
        return volume == o.volume && indexHigh == o.indexHigh && indexLow == o.indexLow;
    }
};

std::optional<FileIdentity> IdentityOf(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
    // No access asked for: a file held by others is still recognised.
    const FileHandle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        info.nFileIndexHigh,
                        info.nFileIndexLow,
                        info.nNumberOfLinks,
                        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0,
                        info.ftLastWriteTime,
                        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow};
}

bool SameFile(const std::wstring& a, const std::wstring& b) {
    const auto idA = IdentityOf(a), idB = IdentityOf(b);
    return idA && idB && idA->SameFileAs(*idB);
}

// The game must never be left without a resources.assets. Its own file goes
// back from resourcesEN.assets; while something still holds that, a copy of
// it takes the name; failing both, the patched file goes back in place.
void PutOwnBack(const InstallServices& services, const AssetFiles& files) {
    if (Rename(services, files.own, files.game)) return;
    if (CopyFileW(files.own.c_str(), files.game.c_str(), TRUE)) return;
    // Nothing was there before the copy: whatever it left (a disk that filled
    // up) is a torn file the game can't use.
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) DeleteFileW(files.game.c_str());
    Rename(services, files.patched, files.game);
}

// The new resources.assets measured for the verification: opened for reading
// only, letting others read and write it, so a game or a scanner that holds it
// for reading alone does not make the measurement fail. A sharing violation is
// tried again as a rename is. Nothing when it still can't be measured.
std::optional<std::int64_t> MeasureForVerification(const InstallServices& services, const std::wstring& path) {
    for (int retry = 0;; ++retry) {
        const FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (file) {
            LARGE_INTEGER size{};
            if (!GetFileSizeEx(file.get(), &size)) return std::nullopt;
            return size.QuadPart;
        }
        if (GetLastError() != ERROR_SHARING_VIOLATION || retry == kRenameRetries) return std::nullopt;
        services.pause(kRenamePause);
    }
}

bool KeptElsewhere(const std::wstring& name, const std::wstring& other);

// A resourcesCZ.assets already in the data folder is an earlier run's (a swap
// that failed). It is set aside as resourcesCZ.old.assets, so that only this
// run's patcher output can be swapped in. It is our own by-product, not the
// player's: the one set aside replaces an older one there, and any number of
// failing runs leave no more than two outputs in the game's folder. An earlier
// installer set each one aside under a new name, resourcesCZ.old2.assets up
// to resourcesCZ.old99.assets: those go too. False when the output stays
// where it is.
bool SetAsideEarlierOutput(const InstallServices& services, const std::wstring& ADRESAR) {
    for (int n = 2; n <= kNumberedSetAsideOutputs; ++n)
        Delete(services, ADRESAR + kData + kNumberedSetAsideStem + qde::IntegerText(n) + L".assets");
    const std::wstring assetsCZ = ADRESAR + kAssetsCZ;
    if (!FileExists(assetsCZ)) return true;
    // A second name of resources.assets (a swap back that something held
    // cut short) only goes. Any other name of the game's files stays, and so
    // does the run: the patcher would write the game's file through it.
    const AssetFiles files(ADRESAR);
    if (KeptElsewhere(assetsCZ, files.game) && SameFile(assetsCZ, files.game)) return Delete(services, assetsCZ);
    if (SameFile(assetsCZ, files.game) || SameFile(assetsCZ, files.own)) return false;
    // Onto an earlier one in one step: one of the two is there whatever happens.
    return Replace(services, assetsCZ, ADRESAR + kData + kSetAsideOutputFile);
}

// True when both files can be read and hold the same bytes.
bool SameBytes(const std::wstring& a, const std::wstring& b) {
    const auto sizeA = FileSizeOf(a), sizeB = FileSizeOf(b);
    if (!sizeA || !sizeB || *sizeA != *sizeB) return false;
    const auto open = [](const std::wstring& path) {
        return FileHandle(CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    };
    const FileHandle fileA = open(a), fileB = open(b);
    if (!fileA || !fileB) return false;
    constexpr DWORD kChunk = 1 << 20;
    std::vector<char> bufferA(kChunk), bufferB(kChunk);
    for (;;) {
        DWORD readA = 0, readB = 0;
        if (!ReadFile(fileA.get(), bufferA.data(), kChunk, &readA, nullptr) ||
            !ReadFile(fileB.get(), bufferB.data(), kChunk, &readB, nullptr) || readA != readB)
            return false;
        if (readA == 0) return true;
        if (std::memcmp(bufferA.data(), bufferB.data(), readA) != 0) return false;
    }
}

// True when deleting `name` loses no bytes because `other` holds them too:
// another file with the same bytes, or another hard link of the same file. Two
// names of one file through a symbolic link are neither: deleting the link can
// delete the file itself (Wine's DeleteFile follows it), or leave the other
// name pointing at nothing.
bool KeptElsewhere(const std::wstring& name, const std::wstring& other) {
    const auto idName = IdentityOf(name), idOther = IdentityOf(other);
    if (!idName || !idOther) return false;
    if (idName->SameFileAs(*idOther)) return idName->links >= 2 && !idName->reparsePoint && !idOther->reparsePoint;
    return SameBytes(name, other);
}

// Once the translation is verified in place, an earlier output set aside that
// holds the same bytes is a copy too many (a run cut short after its launch
// leaves one, and the next run's patcher writes it again).
void DropSetAsideCopyOf(const InstallServices& services, const std::wstring& ADRESAR, const AssetFiles& files) {
    const std::wstring aside = ADRESAR + kData + kSetAsideOutputFile;
    if (FileExists(aside) && !SameFile(aside, files.game) && SameBytes(aside, files.game)) Delete(services, aside);
}

// A resourcesEN.assets from an earlier installation while resources.assets
// measures as a build the game ships: Steam has updated the game, or checked
// its files, and put its own resources.assets back. The backup is out of date,
// and in the swap's way: the game's current file must take its name. One
// identical to resources.assets (or to one kept before) is a copy too many and
// goes (a second name of the game's file too, as a run cut short after its
// link leaves it); another is kept as resourcesEN.<its size>.assets, or, where
// other bytes of that size were kept before, resourcesEN.<its size>.<n>.assets,
// so nothing of another build or of the player's is lost. False when it stays
// in the way: held open, not a file, a name of the game's file through a
// symbolic link, a folder that can't be written.
bool RetireEarlierBackup(const InstallServices& services, const std::wstring& ADRESAR, const AssetFiles& files) {
    const DWORD attributes = GetFileAttributesW(files.own.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    const auto size = FileSizeOf(files.own);
    if (!size) return false;
    if (KeptElsewhere(files.own, files.game)) return Delete(services, files.own);
    // One file under both names that is not kept elsewhere: any move or
    // deletion could take the game's only copy.
    if (SameFile(files.own, files.game)) return false;
    const std::wstring stem = ADRESAR + kData + kKeptBackupStem + qde::IntegerText(*size);
    for (int n = 1; n <= kKeptBackupsOfOneSize; ++n) {
        const std::wstring kept = stem + (n == 1 ? L"" : L"." + qde::IntegerText(n)) + kKeptBackupExtension;
        if (GetFileAttributesW(kept.c_str()) == INVALID_FILE_ATTRIBUTES) return Rename(services, files.own, kept);
        if (KeptElsewhere(files.own, kept)) return Delete(services, files.own);
        if (SameFile(files.own, kept)) return false;
    }
    return false;
}

// The windows take no input during the wait, but what the player typed or
// clicked while the run worked is queued for the thread: it would reach the
// result box the moment it appears, Enter closing it unread and a second Enter
// pressing the focused "Instalovat" again. It was meant for windows that could
// not answer, and is dropped.
void DropInputGivenDuringTheWait() {
    MSG message;
    for (const auto& range : vcl::kInputMessageRanges)
        while (PeekMessageW(&message, nullptr, range[0], range[1], PM_REMOVE)) {
        }
}

// During the wait the main window's progress display shows how much of the
// patcher's output is written, against the size it must reach; afterwards it
// shows what it showed before.
class PatchProgress {
public:
    PatchProgress(std::wstring output, std::int32_t expectedSize)
        : output_(std::move(output)), expected_(expectedSize), before_(Form1->ProgressBar1->Position()) {}
    ~PatchProgress() {
        if (!shown_) return;
        Form1->ProgressBar1->SetMax(1);
        Form1->ProgressBar1->SetPosition(before_);
    }
    PatchProgress(const PatchProgress&) = delete;
    PatchProgress& operator=(const PatchProgress&) = delete;

    void Show() {
        // Its size through a handle: a file's folder entry lags behind while
        // it is being written. Opened for nothing but its attributes, it stands
        // in no writer's or renamer's way.
        std::int64_t written = 0;
        const FileHandle file(CreateFileW(output_.c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        LARGE_INTEGER size{};
        if (file && GetFileSizeEx(file.get(), &size)) written = size.QuadPart;
        const int position = static_cast<int>(std::min<std::int64_t>(written, expected_));
        if (!shown_) Form1->ProgressBar1->SetMax(expected_);
        if (!shown_ || position != Form1->ProgressBar1->Position()) Form1->ProgressBar1->SetPosition(position);
        shown_ = true;
    }

private:
    std::wstring output_;
    std::int32_t expected_;
    int before_;
    bool shown_ = false;
};

// The path field is read once; the browse dialog starts from it later.
std::wstring TakePath(TForm3& form) {
    Form1->ProgressBar1->SetMax(1);
    const std::wstring ADRESAR = form.LabeledEdit1->Text();
    form.OpenDialog1->InitialDir = ADRESAR;
    form.OpenDialog1->FileName = ADRESAR + kGameExecutable;
    return ADRESAR;
}

// What this run placed in the data folder: the clean-up deletes these and
// nothing else of those names, which may be the player's.
struct Placed {
    std::vector<std::wstring> files;
    // The work folder the patcher ran in, when the data folder could not be
    // its working folder: the folder in the game's layout (its QD_Embers_Data
    // holds the patcher), empty otherwise.
    std::wstring work;
};

// A process's working folder must be on a drive: "X:\...". Wine gives a
// process none outside its drives (a \\?\unix\ or \\.\unix\ folder loses its
// prefix and the process starts in C:\windows), and cmd.exe refuses a network
// share's \\server\share\... as its own.
bool CanBeAWorkingFolder(const std::wstring& folder) {
    const std::wstring full = ExpandFileName(folder);
    return full.size() >= 3 && ((full[0] >= L'A' && full[0] <= L'Z') || (full[0] >= L'a' && full[0] <= L'z')) &&
           full[1] == L':' && full[2] == L'\\';
}

// The work folder and everything in it, all of it a run's own: what the run
// placed there, a patcher's output that never reached the data folder, what a
// patcher ended midway left. Nothing in it is a link through which a file
// elsewhere could go (the game's file is linked into it only where it is no
// symbolic link). Done once; a clean-up after it finds nothing.
void RemoveWorkFolder(const InstallServices& services, Placed& placed) {
    if (placed.work.empty()) return;
    const std::wstring folder = placed.work + kData;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder + L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) Delete(services, folder + found.cFileName);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    for (const std::wstring& each : {folder, placed.work})
        if (RemoveDirectoryW(each.c_str())) services.changed(L"remove " + each);
    placed.work.clear();
}

constexpr wchar_t kWorkFolderStem[] = L"QDE_cz_patch.";

// True unless the process of that number is known to have ended (or never
// was): one the system won't let us ask about counts as alive.
bool ProcessLives(DWORD id) {
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, id);
    if (!process) return GetLastError() != ERROR_INVALID_PARAMETER;
    const bool lives = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return lives;
}

// Where the patcher runs when the data folder can't be its working folder: a
// folder of the run's own in the temporary folder, named after the process
// (no other living run has its number), laid out as the game's folder so that
// the launch routine starts the batch file in its QD_Embers_Data as it would
// in the game's. The work folders of runs that were ended there (their
// process is gone, or it is this one's number) go first.
void MakeWorkFolder(const InstallServices& services, Placed& placed) {
    const std::wstring temp = GetTempDirectory();
    const DWORD self = GetCurrentProcessId();
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((temp + kWorkFolderStem + L"*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            // Ours are named by a process id: up to ten digits, at most the largest id.
            const auto number = qde::DecimalValue(std::wstring_view(name).substr(std::size(kWorkFolderStem) - 1));
            if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !number || *number > 0xFFFFFFFFu) continue;
            const DWORD id = static_cast<DWORD>(*number);
            if (id != self && ProcessLives(id)) continue;
            placed.work = temp + name + L"\\";
            RemoveWorkFolder(services, placed);
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    const std::wstring work = temp + kWorkFolderStem + qde::IntegerText(self) + L"\\";
    placed.work = work;
    for (const std::wstring& folder : {work, work + kData}) {
        if (!CreateDirectoryW(folder.c_str(), nullptr) && !DirectoryExists(folder)) RaiseLastOSError(GetLastError());
        services.changed(L"make " + folder);
    }
}

// The game's asset file in the work folder, for the patcher to read: a second
// name of it where the file system allows (never of a symbolic link, whose
// deletion could take the file it names), else a copy. False when neither
// could be made.
bool PlaceGameFile(const InstallServices& services, const std::wstring& game, const std::wstring& there,
                   Placed& placed) {
    const auto identity = IdentityOf(game);
    if (identity && !identity->reparsePoint && Link(services, there, game)) {
        placed.files.push_back(there);
        return true;
    }
    if (!CopyFileW(game.c_str(), there.c_str(), TRUE)) return false;
    placed.files.push_back(there);
    services.changed(L"copy " + there);
    return true;
}

// True when the installer that runs is itself in the data folder under a
// patcher's name (a player who keeps it beside the game's files): unpacking
// would overwrite it and the clean-up delete it. The two paths may reach the
// file through two drives, which Wine gives two volume serial numbers: the
// file's index, size and time of writing tell it.
bool InstallerIsAPatcherHere(const std::wstring& ADRESAR) {
    wchar_t self[MAX_PATH + 1] = L"";
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return false;
    const auto installer = IdentityOf(self);
    if (!installer) return false;
    for (const Patcher& patcher : kPatchers) {
        const auto there = IdentityOf(ADRESAR + kData + patcher.program);
        if (there && there->indexHigh == installer->indexHigh && there->indexLow == installer->indexLow &&
            there->size == installer->size && CompareFileTime(&there->written, &installer->written) == 0)
            return true;
    }
    return false;
}

// Every entry of the three archives goes into the data folder (or the work
// folder, in the game's layout, where the patcher runs there). An entry named
// after the game's own asset file, in whatever spelling, would replace it and
// lose it: while they are held open without delete sharing, such an entry
// fails like any other that can't be written. Each patcher counts as placed
// from the moment its entry is written: a file of its name is replaced then.
void Unpack(const InstallServices& services, const std::wstring& ADRESAR, Placed& placed) {
    const FileHandle keepAssets = HoldAgainstReplacement(ADRESAR + kAssets);
    const FileHandle keepAssetsEN = HoldAgainstReplacement(ADRESAR + kAssetsEN);
    for (const Patcher& patcher : kPatchers) {
        TZipFile zip;
        zip.Open(GetTempDirectory() + patcher.archiveFile, zmReadWrite);
        placed.files.push_back(ADRESAR + kData + patcher.program);
        for (int i = 0; i < zip.FileCount(); ++i) zip.Extract(zip.FileName(i), ADRESAR + kData, true);
        zip.Close();
        services.changed(std::wstring(L"unpack ") + patcher.archiveFile);
    }
}

// A run cut short between the two renames of a swap (on a file system without
// hard links) left the game's own file as resourcesEN.assets and no
// resources.assets: it goes back first, and the run goes on as usual.
void PutBackASwapCutShort(const InstallServices& services, const AssetFiles& files) {
    if (GetFileAttributesW(files.game.c_str()) != INVALID_FILE_ATTRIBUTES || !FileExists(files.own)) return;
    const auto size = FileSizeOf(files.own);
    if (size && *size <= INT32_MAX && FindBuild(static_cast<std::int32_t>(*size)))
        Rename(services, files.own, files.game);
}

// The game build, by the exact size of its asset file. A size of no build is
// told to the player while the file is still open, and nothing is patched.
std::optional<BuildRow> Measure(const InstallServices& services, const std::wstring& ADRESAR) {
    TFile resource;
    AssignFile(resource, ADRESAR + kAssets);
    Reset(resource);
    const std::int32_t size = FileSize(resource);
    const auto row = FindBuild(size);
    if (!row)
        services.show(IsPatchedSize(size) ? InstallerMessage::cestina_uz_existuje
                                          : InstallerMessage::cestina_nebyla_instalovana_mate_jinou_verzi);
    CloseFile(resource);
    return row;
}

// The row's batch file is copied beside the asset file (one already there
// stays) and started there; the player is told, and the wait begins once the
// notice is closed. True when the patcher's output is there afterwards; when
// it is not, or an earlier run's output or an out-of-date backup could not be
// moved out of its way first, the player is told the installation had
// problems, and nothing is launched in the latter case. `finished` is false
// when the run had to be ended at its limit: its output is unfinished, whatever
// its size.
bool Patch(const InstallServices& services, const std::wstring& ADRESAR, const AssetFiles& files, const BuildRow& row,
           Placed& placed, bool& finished) {
    // Only what this run's patcher writes may be swapped in: an earlier output
    // that can't be moved aside could pass for it. And the game's own file must
    // be able to take the name resourcesEN.assets: an out-of-date backup there
    // would make the swap fail at every try.
    if (!RetireEarlierBackup(services, ADRESAR, files) || !SetAsideEarlierOutput(services, ADRESAR)) {
        services.show(InstallerMessage::behem_instalace_doslo_k_problemum);
        return false;
    }
    // The patcher runs beside the game's file, or in the work folder with a
    // second name or a copy of it.
    const std::wstring runIn = placed.work.empty() ? ADRESAR : placed.work;
    const std::wstring batch = runIn + kData + row.batchFile();
    if (CopyFileW((GetTempDirectory() + row.batchFile()).c_str(), batch.c_str(), TRUE)) {
        placed.files.push_back(batch);
        services.changed(L"copy " + batch);
    }
    if (!placed.work.empty() && !PlaceGameFile(services, files.game, runIn + kAssets, placed)) {
        services.show(InstallerMessage::behem_instalace_doslo_k_problemum);
        return false;
    }
    PatcherRun run = LaunchRoutineOf(row.launch)(runIn);
    services.show(InstallerMessage::pul_minuty);
    {
        // Nothing of the program takes input meanwhile: no second run, no quit.
        const vcl::TInputClosed closed;
        PatchProgress progress(runIn + kAssetsCZ, row.expectedSize);
        if (run.Watched())
            finished = services.wait(run, [&] { progress.Show(); });
        else
            services.sleep(kPatchWait);
    }
    DropInputGivenDuringTheWait();
    if (!placed.work.empty()) {
        // The output goes beside the game's file, where the swap takes it
        // from (copied where the two folders are on different volumes), and
        // the work folder has served.
        if (FileExists(runIn + kAssetsCZ)) Rename(services, runIn + kAssetsCZ, files.patched);
        RemoveWorkFolder(services, placed);
    }
    if (FileExists(ADRESAR + kAssetsCZ)) return true;
    services.show(InstallerMessage::behem_instalace_doslo_k_problemum);
    return false;
}

// The game's own file is kept as resourcesEN.assets and the patched file takes
// its name, so that the game has one of the two under resources.assets at every
// moment: the game's own file gets its second name first, as a hard link, and
// then the patched file replaces resources.assets in one step. Where the file
// system has no hard links (FAT32 and exFAT cards), two renames; a run cut
// short between them is put right by the next (PutBackASwapCutShort). Should
// the patched file fail to take its place (the patcher or a scanner still holds
// it), the game's own stays or goes straight back. True when the patched file
// is in place.
bool Swap(const InstallServices& services, const AssetFiles& files) {
    if (!FreeToMove(services, files.game) || !FreeToMove(services, files.patched)) return false;
    if (NobodyHasItOpen(files.game) && Link(services, files.own, files.game)) {
        if (Replace(services, files.patched, files.game)) return true;
        // The replacement refused (Wine refuses one onto a file anyone has
        // open): the second name goes, and the two renames follow. One that
        // can't go is only a second name of the game's own file.
        if (!SameFile(files.own, files.game) || !Delete(services, files.own)) return false;
    }
    if (!Rename(services, files.game, files.own)) return false;
    if (Rename(services, files.patched, files.game)) return true;
    PutOwnBack(services, files);
    return false;
}

// The new resources.assets must measure what the row expects, and nobody may
// still be writing it: a patcher that gives its output the full size first and
// fills it afterwards would pass by size alone. A file that can't be measured
// is not a verified one.
bool Verify(const InstallServices& services, const AssetFiles& files, std::int32_t expectedSize) {
    const auto measured = MeasureForVerification(services, files.game);
    return measured && *measured == expectedSize && !StillBeingWritten(files.game);
}

// A patched file that failed the verification would stay in the game while the
// player is told to try again, which could then never match a build: it goes
// back to its own name and the game's own file returns.
void SwapBack(const InstallServices& services, const AssetFiles& files) {
    // As the swap: the patched file first gets its own name back as a second
    // name, then the game's own replaces resources.assets in one step.
    if (NobodyHasItOpen(files.game) && Link(services, files.patched, files.game)) {
        if (Replace(services, files.own, files.game)) return;
        if (!SameFile(files.patched, files.game) || !Delete(services, files.patched)) return;
    }
    if (Rename(services, files.game, files.patched)) PutOwnBack(services, files);
}

// The player is told whether the translation is in.
void Report(const InstallServices& services, bool verified) {
    services.show(verified ? InstallerMessage::cestina_byla_instalovana : InstallerMessage::cestina_nebyla_instalovana);
}

// The installation proper, in a data folder that exists. Every outcome it
// recognises is told to the player once; an error ends it at its step.
void InstallInto(const InstallServices& services, const std::wstring& ADRESAR, Placed& placed) {
    // The installer can't unpack a patcher over itself.
    if (InstallerIsAPatcherHere(ADRESAR)) {
        services.show(InstallerMessage::behem_instalace_doslo_k_problemum);
        return;
    }
    if (!CanBeAWorkingFolder(ADRESAR + kData)) MakeWorkFolder(services, placed);
    Unpack(services, placed.work.empty() ? ADRESAR : placed.work, placed);
    if (!FileExists(ADRESAR + kGameExecutable)) {
        services.show(InstallerMessage::spatny_adresar);
        return;
    }
    const AssetFiles files(ADRESAR);
    PutBackASwapCutShort(services, files);
    const std::optional<BuildRow> row = Measure(services, ADRESAR);
    bool finished = true;
    if (!row || !Patch(services, ADRESAR, files, *row, placed, finished)) return;
    const bool swapped = Swap(services, files);
    const bool verified = finished && Verify(services, files, row->expectedSize);
    if (!verified && swapped) SwapBack(services, files);
    if (verified) DropSetAsideCopyOf(services, ADRESAR, files);
    Report(services, verified);
}

// What this run placed in the data folder goes, failures ignored: the patchers
// it unpacked and the batch file it copied. A batch file of ours that a run cut
// short left (the same bytes as the one in the temporary folder) goes too; any
// other file of those names is the player's and stays.
void CleanUp(const InstallServices& services, const std::wstring& ADRESAR, Placed& placed) {
    for (const std::wstring& file : placed.files) Delete(services, file);
    RemoveWorkFolder(services, placed);
    std::wstring temp;
    try {
        temp = GetTempDirectory();
    } catch (const Exception&) {
        return;  // no payloads to tell ours by
    }
    for (const Patcher& patcher : kPatchers) {
        const std::wstring batch = ADRESAR + kData + patcher.batchFile;
        if (std::find(placed.files.begin(), placed.files.end(), batch) == placed.files.end() &&
            KeptElsewhere(batch, temp + patcher.batchFile))
            Delete(services, batch);
    }
}

}  // namespace

PatcherRun start_bat(const std::wstring& ADRESAR) {
    return StartBatchFile(PatcherFor(Launch::start_bat).batchFile, ADRESAR);
}
PatcherRun start_batp(const std::wstring& ADRESAR) {
    return StartBatchFile(PatcherFor(Launch::start_batp).batchFile, ADRESAR);
}
PatcherRun start_bat_v12(const std::wstring& ADRESAR) {
    return StartBatchFile(PatcherFor(Launch::start_bat_v12).batchFile, ADRESAR);
}

InstallServices InstallServices::System() {
    return {
        [](unsigned long ms) { vcl::WaitWithWindowsAlive({}, ms); },
        [](InstallerMessage message) { ShowInstallerMessage(message); },
        [](const std::wstring& from, const std::wstring& to) -> unsigned long {
            return MoveFileW(from.c_str(), to.c_str()) ? ERROR_SUCCESS : GetLastError();
        },
        [](const std::wstring& from, const std::wstring& to) -> unsigned long {
            return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) ? ERROR_SUCCESS : GetLastError();
        },
        [](const std::wstring& name, const std::wstring& existing) -> unsigned long {
            return CreateHardLinkW(name.c_str(), existing.c_str(), nullptr) ? ERROR_SUCCESS : GetLastError();
        },
        [](unsigned long ms) { ::Sleep(ms); },
        [](const std::wstring&) {},
        [](PatcherRun& run, const std::function<void()>& progress) { return run.Wait(kPatcherRunLimit, progress); }};
}

void Installation::Run(TForm3& form) {
    const std::wstring ADRESAR = TakePath(form);
    // The clean-up runs however the run ends. An error (the game running, a
    // refused launch, a disk error) still goes on to the error box, but the
    // patchers and batch files don't stay in the game's folder, where nothing
    // of Steam's would ever remove them.
    Placed placed;
    try {
        if (DirectoryExists(ADRESAR + kDataFolder)) InstallInto(services_, ADRESAR, placed);
        // No data folder at all.
        if (!DirectoryExists(ADRESAR + kDataFolder))
            services_.show(InstallerMessage::cestina_nebyla_instalovana_mate_jinou_verzi);
    } catch (...) {
        CleanUp(services_, ADRESAR, placed);
        throw;
    }
    CleanUp(services_, ADRESAR, placed);
}

}  // namespace qde
