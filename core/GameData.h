#pragma once
// What the installer knows about the game and its own payloads, in one place:
// the game folder's layout, the supported Steam build's executable, the
// patchers with their archives and batch files, and the asset sizes that
// choose a patcher. Everything else derives from these tables.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace qde {

// The game folder: tails appended to the installation path as they stand.
constexpr wchar_t kGameExecutable[] = L"QD_Embers.exe";
constexpr wchar_t kDataFolder[] = L"QD_Embers_Data";
// In the data folder: the game's asset file, the patcher's output, and the
// name the game's own file is kept under once the translation is in.
constexpr wchar_t kAssetFile[] = L"resources.assets";
constexpr wchar_t kPatchedAssetFile[] = L"resourcesCZ.assets";
constexpr wchar_t kOwnAssetFile[] = L"resourcesEN.assets";
// An earlier run's output, set aside so that only this run's can be swapped in;
// the newest set aside replaces an older one.
constexpr wchar_t kSetAsideOutputFile[] = L"resourcesCZ.old.assets";
// An earlier installer gave each set-aside output a new name instead,
// resourcesCZ.old2.assets up to resourcesCZ.old99.assets; they are removed.
constexpr wchar_t kNumberedSetAsideStem[] = L"resourcesCZ.old";
constexpr int kNumberedSetAsideOutputs = 99;
// An out-of-date resourcesEN.assets (the game has been updated since) is kept
// as resourcesEN.<its size in bytes>.assets; other bytes of a size kept before
// as resourcesEN.<size>.2.assets and on, up to the limit.
constexpr wchar_t kKeptBackupStem[] = L"resourcesEN.";
constexpr wchar_t kKeptBackupExtension[] = L".assets";
constexpr int kKeptBackupsOfOneSize = 99;

constexpr std::int32_t kKnownExecutableSize = 20789248;
constexpr const wchar_t* kKnownVersionText = L"5.3.0.9440";

// The two payloads that are not patchers (resource name, file written).
constexpr const wchar_t* kMusicPayload = L"QDE_mp3";
constexpr const wchar_t* kMusicFile = L"QDE_MainTheme.mp3";
constexpr const wchar_t* kReadmePayload = L"QDE_readme";
constexpr const wchar_t* kReadmeFile = L"QDE_cz_v12.rtf";

// The launch routine that runs a patcher's batch file; one per patcher, in
// the order of kPatchers.
enum class Launch { start_bat, start_batp, start_bat_v12 };

// One patcher: its zipped program (resource name, the archive's file name in
// the temporary folder, the program it unpacks to) and the batch file that
// runs it (resource name, file name).
struct Patcher {
    const wchar_t* archivePayload;
    const wchar_t* archiveFile;
    const wchar_t* program;
    const wchar_t* batchPayload;
    const wchar_t* batchFile;
    Launch launch;
};

// A patcher's names all come from its payload names.
#define QDE_PATCHER(archive, batch, launch) \
    { L##archive, L##archive L".zip", L##archive L".exe", L##batch, L##batch L".bat", launch }

// In the order the archives are written at start-up and unpacked.
constexpr std::array<Patcher, 3> kPatchers{{
    QDE_PATCHER("QDE_cz_v11", "QDE_start", Launch::start_bat),
    QDE_PATCHER("QDE_cz_v11p", "QDE_startp", Launch::start_batp),
    QDE_PATCHER("QDE_cz_v12", "QDE_start_v12", Launch::start_bat_v12),
}};

#undef QDE_PATCHER

constexpr const Patcher& PatcherFor(Launch launch) {
    return kPatchers[static_cast<std::size_t>(launch)];
}

struct BuildRow {
    std::int32_t assetSize;     // resources.assets as the game ships it
    Launch launch;              // the patcher for it
    std::int32_t expectedSize;  // what the patcher's output must measure

    // Copied into the data folder and run there.
    constexpr const wchar_t* batchFile() const { return PatcherFor(launch).batchFile; }
};

// Compared in this order; the first match wins.
constexpr std::array<BuildRow, 3> kBuildTable{{
    {58648744, Launch::start_bat, 58645520},
    {59083808, Launch::start_bat_v12, 59086048},
    {58643208, Launch::start_batp, 58645520},
}};

constexpr bool LaunchesMatchPatchers() {
    for (std::size_t i = 0; i < kPatchers.size(); ++i)
        if (static_cast<std::size_t>(kPatchers[i].launch) != i) return false;
    return true;
}
static_assert(LaunchesMatchPatchers(), "each patcher sits at its launch routine's place");

inline std::optional<BuildRow> FindBuild(std::int32_t assetSize) {
    for (const BuildRow& row : kBuildTable)
        if (row.assetSize == assetSize) return row;
    return std::nullopt;
}

// An asset file of a patched size has most likely been translated already.
constexpr bool IsPatchedSize(std::int32_t assetSize) {
    for (const BuildRow& row : kBuildTable)
        if (row.expectedSize == assetSize) return true;
    return false;
}

}  // namespace qde
