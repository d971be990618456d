#include "Installation.h"

#include <windows.h>

#include <optional>

#include "Exceptions.h"
#include "NumberFormat.h"
#include "FileIO.h"
#include "GameData.h"
#include "Handles.h"
#include "Payloads.h"
#include "QDE_cz_instalace.h"
#include "QDE_cz_uvodni.h"
#include "SysUtils.h"
#include "SystemDlls.h"
#include "ZipFile.h"

using namespace vcl;

namespace qde {

namespace {

// Tails appended to the installation path; no separator is inserted or removed.
const std::wstring kData = std::wstring(kDataFolder) + L"\\";
const std::wstring kAssets = kData + kAssetFile;
const std::wstring kAssetsCZ = kData + kPatchedAssetFile;
const std::wstring kAssetsEN = kData + kOwnAssetFile;

constexpr unsigned long kPatchWait = 30000;

void launch(const wchar_t* FFile, const std::wstring& ADRESAR) {
    const std::wstring FDirectory = ADRESAR + kData;
    const std::wstring FOperation = L"open";
    const std::wstring FParameters;
    const auto shellExecute = vcl::ShellExecuteFunction();
    if (!shellExecute)
        throw EOSError(ERROR_MOD_NOT_FOUND, L"The system's shell library (shell32.dll) could not be loaded");
    const HINSTANCE FHInst =
        shellExecute(nullptr, FOperation.c_str(), FFile, FParameters.c_str(), FDirectory.c_str(), SW_HIDE);
    const auto result = reinterpret_cast<UINT_PTR>(FHInst);
    if (result <= 32) {
        const DWORD code = static_cast<DWORD>(result);
        std::wstring text = SysErrorMessage(code);
        if (text.empty())
            text = L"The system could not start " + std::wstring(FFile) + L" (error " + qde::IntegerText(code) + L")";
        throw EOSError(code, text);
    }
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

// How an earlier run's output is named when it is set aside.
constexpr wchar_t kSetAsideStem[] = L"resourcesCZ.old";
constexpr int kSetAsideNames = 99;

bool Rename(const InstallServices& services, const std::wstring& from, const std::wstring& to) {
    for (int retry = 0;; ++retry) {
        const unsigned long error = services.rename(from, to);
        if (error == ERROR_SUCCESS) return true;
        if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || retry == kRenameRetries) return false;
        services.pause(kRenamePause);
    }
}

// The game must never be left without a resources.assets. Its own file goes
// back from resourcesEN.assets; while something still holds that, a copy of
// it takes the name; failing both, the patched file goes back in place.
void PutOwnBack(const InstallServices& services, const std::wstring& assets, const std::wstring& assetsEN,
                const std::wstring& assetsCZ) {
    if (Rename(services, assetsEN, assets)) return;
    if (CopyFileW(assetsEN.c_str(), assets.c_str(), TRUE)) return;
    // Nothing was there before the copy: whatever it left (a disk that filled
    // up) is a torn file the game can't use.
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) DeleteFileW(assets.c_str());
    Rename(services, assetsCZ, assets);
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

// A resourcesCZ.assets already in the data folder is an earlier run's (a swap
// that failed). It is kept under a name of its own, the first of
// resourcesCZ.old.assets, resourcesCZ.old2.assets, ... that is free, so that
// only this run's patcher output can be swapped in. False when it stays where
// it is.
bool SetAsideEarlierOutput(const InstallServices& services, const std::wstring& ADRESAR) {
    const std::wstring assetsCZ = ADRESAR + kAssetsCZ;
    if (!FileExists(assetsCZ)) return true;
    for (int n = 1; n <= kSetAsideNames; ++n) {
        const std::wstring aside =
            ADRESAR + kData + kSetAsideStem + (n == 1 ? std::wstring() : qde::IntegerText(n)) + L".assets";
        if (GetFileAttributesW(aside.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
        return Rename(services, assetsCZ, aside);
    }
    return false;
}

void RunLaunch(Launch which, const std::wstring& ADRESAR) {
    switch (which) {
        case Launch::start_bat: start_bat(ADRESAR); break;
        case Launch::start_batp: start_batp(ADRESAR); break;
        case Launch::start_bat_v12: start_bat_v12(ADRESAR); break;
    }
}

}  // namespace

void start_bat(const std::wstring& ADRESAR) {
    launch(PatcherFor(Launch::start_bat).batchFile, ADRESAR);
}
void start_batp(const std::wstring& ADRESAR) {
    launch(PatcherFor(Launch::start_batp).batchFile, ADRESAR);
}
void start_bat_v12(const std::wstring& ADRESAR) {
    launch(PatcherFor(Launch::start_bat_v12).batchFile, ADRESAR);
}

InstallServices InstallServices::System() {
    return {[](unsigned long ms) { ::Sleep(ms); }, [](InstallerMessage message) { ShowInstallerMessage(message); },
            [](const std::wstring& from, const std::wstring& to) -> unsigned long {
                return MoveFileW(from.c_str(), to.c_str()) ? ERROR_SUCCESS : GetLastError();
            },
            [](unsigned long ms) { ::Sleep(ms); }};
}

void Installation::Run(TForm3& form) {
    const auto& show = services_.show;

    // 1-3: the progress display's range, the path, the browse dialog's start.
    Form1->ProgressBar1->SetMax(1);
    const std::wstring ADRESAR = form.LabeledEdit1->Text();
    form.OpenDialog1->InitialDir = ADRESAR;
    form.OpenDialog1->FileName = ADRESAR + kGameExecutable;

    if (DirectoryExists(ADRESAR + kDataFolder)) {
        // 5: unpack every entry of the three archives into the data folder.
        {
            // An entry named after the game's own asset file, in whatever
            // spelling, would replace it and lose it: while they are held open
            // without delete sharing, such an entry fails like any other that
            // can't be written.
            const FileHandle keepAssets = HoldAgainstReplacement(ADRESAR + kAssets);
            const FileHandle keepAssetsEN = HoldAgainstReplacement(ADRESAR + kAssetsEN);
            for (const Patcher& patcher : kPatchers) {
                TZipFile zip;
                zip.Open(GetTempDirectory() + patcher.archiveFile, zmReadWrite);
                for (int i = 0; i < zip.FileCount(); ++i) zip.Extract(zip.FileName(i), ADRESAR + kData, true);
                zip.Close();
            }
        }

        if (!FileExists(ADRESAR + kGameExecutable)) {
            show(InstallerMessage::spatny_adresar);
        } else {
            // 7-8: the game build, by the exact size of its asset file.
            TFile resource;
            AssignFile(resource, ADRESAR + kAssets);
            Reset(resource);
            const std::int32_t size = FileSize(resource);
            const auto row = FindBuild(size);
            if (!row) {
                show(IsPatchedSize(size) ? InstallerMessage::cestina_uz_existuje
                                         : InstallerMessage::cestina_nebyla_instalovana_mate_jinou_verzi);
                CloseFile(resource);
            } else {
                // 9: the patch sequence.
                CloseFile(resource);
                // Only what this run's patcher writes may be swapped in. An
                // earlier output that can't be moved aside could pass for it.
                if (!SetAsideEarlierOutput(services_, ADRESAR)) {
                    show(InstallerMessage::behem_instalace_doslo_k_problemum);
                } else {
                    CopyFileW((GetTempDirectory() + row->batchFile()).c_str(),
                              (ADRESAR + kData + row->batchFile()).c_str(), TRUE);
                    RunLaunch(row->launch, ADRESAR);
                    show(InstallerMessage::pul_minuty);
                    services_.sleep(kPatchWait);

                    if (!FileExists(ADRESAR + kAssetsCZ)) {
                        show(InstallerMessage::behem_instalace_doslo_k_problemum);
                    } else {
                        const std::wstring assets = ADRESAR + kAssets;
                        const std::wstring assetsCZ = ADRESAR + kAssetsCZ;
                        const std::wstring assetsEN = ADRESAR + kAssetsEN;
                        // The game's own file is kept as resourcesEN.assets. Should the
                        // patched file fail to take its place (the patcher or a scanner
                        // still holds it), the game's own goes straight back.
                        bool swapped = false;
                        if (Rename(services_, assets, assetsEN)) {
                            swapped = Rename(services_, assetsCZ, assets);
                            if (!swapped) PutOwnBack(services_, assets, assetsEN, assetsCZ);
                        }

                        // A file that can't be measured is not a verified one.
                        const auto measured = MeasureForVerification(services_, assets);
                        const bool rightSize = measured && *measured == row->expectedSize;
                        // A patcher that gives its output the full size first and
                        // fills it afterwards would pass by size alone while still
                        // writing: an output someone still writes is not finished.
                        const bool expected = rightSize && !StillBeingWritten(assets);
                        if (!expected && swapped) {
                            // A patched file of the wrong size would stay in the game while
                            // the player is told to try again, which could then never
                            // match a build: put the game's own file back first.
                            if (Rename(services_, assets, assetsCZ)) PutOwnBack(services_, assets, assetsEN, assetsCZ);
                        }
                        show(expected ? InstallerMessage::cestina_byla_instalovana
                                      : InstallerMessage::cestina_nebyla_instalovana);
                    }
                }
            }
        }
    }

    // 10: no data folder at all.
    if (!DirectoryExists(ADRESAR + kDataFolder)) show(InstallerMessage::cestina_nebyla_instalovana_mate_jinou_verzi);

    // 11: remove what was placed in the data folder: the patchers, their batch
    // files and a read-me copy; failures are ignored.
    const auto remove = [&](const wchar_t* name) { DeleteFileW((ADRESAR + kData + name).c_str()); };
    for (const Patcher& patcher : kPatchers) remove(patcher.program);
    for (const Patcher& patcher : kPatchers) remove(patcher.batchFile);
    remove(kReadmeFile);
}

}  // namespace qde
