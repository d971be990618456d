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

// The DPI range the windows are laid out for: 100 % to 500 %. A system that
// reports less (or nothing) gets 100 %, one that reports more 500 %.
constexpr int kMinDpi = 96;
constexpr int kMaxDpi = 480;
constexpr int ClampDpi(int dpi) {
    return dpi < kMinDpi ? kMinDpi : dpi > kMaxDpi ? kMaxDpi : dpi;
}

// The DPI a window's layout is drawn at on a monitor of `dpi`: that DPI, or,
// where the window would not fit the work area there, the largest DPI down to
// 96 at which it does. `client` is the design's client size at 96 DPI, `frame`
// what the frame and title bar add at the monitor's DPI.
constexpr int FittedDpi(int dpi, int clientWidth, int clientHeight, int frameWidth, int frameHeight, int workWidth,
                        int workHeight) {
    int fitted = ClampDpi(dpi);
    while (fitted > kMinDpi && (ScaleLength(clientWidth, fitted, 96) + frameWidth > workWidth ||
                                ScaleLength(clientHeight, fitted, 96) + frameHeight > workHeight))
        --fitted;
    return fitted;
}

static_assert(CentredOrigin(800, 817) == -8, "truncates toward zero");
static_assert(ScaleLength(ScaleLength(29, 144, 96), 96, 144) == 29, "round trip");

}  // namespace qde
