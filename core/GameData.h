#pragma once
// What the installer knows about the game, in one place: the supported Steam
// build's executable, and the asset sizes that choose a patcher.
#include <array>
#include <cstdint>
#include <optional>

namespace qde {

constexpr std::int32_t kKnownExecutableSize = 20789248;
constexpr const wchar_t* kKnownVersionText = L"5.3.0.9440";

enum class Launch { start_bat, start_bat_v12, start_batp };

struct BuildRow {
    std::int32_t assetSize;    // resources.assets as the game ships it
    const wchar_t* batchFile;  // copied into the data folder and run there
    Launch launch;
    std::int32_t expectedSize;  // what the patcher's output must measure
};

// Compared in this order; the first match wins.
constexpr std::array<BuildRow, 3> kBuildTable{{
    {58648744, L"QDE_start.bat", Launch::start_bat, 58645520},
    {59083808, L"QDE_start_v12.bat", Launch::start_bat_v12, 59086048},
    {58643208, L"QDE_startp.bat", Launch::start_batp, 58645520},
}};

inline std::optional<BuildRow> FindBuild(std::int32_t assetSize) {
    for (const BuildRow& row : kBuildTable)
        if (row.assetSize == assetSize) return row;
    return std::nullopt;
}

// An asset file of a patched size has most likely been translated already.
inline bool IsPatchedSize(std::int32_t assetSize) {
    return assetSize == 58645520 || assetSize == 59086048;
}

}  // namespace qde
