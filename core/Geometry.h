#pragma once

namespace qde {

// Centring a window of the given outer size on a screen: C++ division truncates
// toward zero, so a window 817 wide on an 800-wide screen lands at -8, not -9.
constexpr int CentredOrigin(int screenExtent, int windowExtent) {
    return (screenExtent - windowExtent) / 2;
}

// Rescaling by new/current DPI, rounded to nearest so that 96 -> 144 -> 96 gives
// every length back exactly.
constexpr int ScaleLength(int value, int numerator, int denominator) {
    const long long product = static_cast<long long>(value) * numerator;
    const long long half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator : -((-product + half) / denominator));
}

static_assert(CentredOrigin(800, 817) == -8, "truncates toward zero");
static_assert(ScaleLength(ScaleLength(29, 144, 96), 96, 144) == 29, "round trip");

}  // namespace qde
