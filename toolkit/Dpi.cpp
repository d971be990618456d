/*
 * Finds the per-monitor user32 calls by name, once each, and falls back to the system-wide call
 * when one is missing or fails. Every DPI returned passes through qde::ClampDpi. When the fallback
 * is used, the two fonts this file hands out are rescaled from the system DPI to the DPI asked
 * for.
 */
#include "Dpi.h"

#include "Geometry.h"

namespace vcl {

namespace {
// user32 is already loaded through the program's own imports of it, so GetModuleHandle takes no
// reference. A missing export comes back as nullptr, which each caller tests before use.
template <typename Function>
Function User32(const char* name) noexcept {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
using SystemParametersInfoForDpiFn = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);
}  // namespace

int SystemDpi() noexcept {
    HDC screen = GetDC(nullptr);
    // With no screen DC the answer is 96, and only a DC actually obtained is released.
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return qde::ClampDpi(dpi);
}

int WindowDpi(HWND window) noexcept {
    // The static is initialised on the first call only, so the lookup is done once.
    static const auto getDpiForWindow = User32<GetDpiForWindowFn>("GetDpiForWindow");
    // A null window, or a zero answer for a window the call cannot handle, falls through to the
    // system DPI.
    if (getDpiForWindow && window)
        if (const UINT dpi = getDpiForWindow(window)) return qde::ClampDpi(static_cast<int>(dpi));
    return SystemDpi();
}

RECT OuterRectForDpi(RECT client, DWORD style, DWORD exStyle, int dpi) noexcept {
    static const auto adjustForDpi = User32<AdjustWindowRectExForDpiFn>("AdjustWindowRectExForDpi");
    // The fallback sizes the frame at the system DPI, whatever `dpi` says.
    if (!adjustForDpi || !adjustForDpi(&client, style, FALSE, exStyle, static_cast<UINT>(dpi)))
        AdjustWindowRectEx(&client, style, FALSE, exStyle);
    return client;
}

RECT WorkAreaFor(const RECT& rect) noexcept {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    // Taking the nearest monitor gives even an off-screen rectangle a work area. If that fails,
    // the primary screen's size is the default, and SPI_GETWORKAREA overwrites it when it
    // succeeds.
    if (GetMonitorInfoW(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST), &info)) return info.rcWork;
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

namespace {
// The system's non-client metrics with their fonts' heights for `dpi`.
NONCLIENTMETRICSW MetricsForDpi(int dpi) noexcept {
    static const auto forDpi = User32<SystemParametersInfoForDpiFn>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    // When this call succeeds, its fonts are already sized for `dpi`.
    if (forDpi && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, static_cast<UINT>(dpi))) return metrics;
    // Without it the system's metrics are at the system's DPI.
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    // Only the two fonts returned here are rescaled. For example, on a 96 DPI system with `dpi`
    // 144, a height of -12 becomes about -18.
    const int system = SystemDpi();
    metrics.lfStatusFont.lfHeight = qde::ScaleLength(metrics.lfStatusFont.lfHeight, dpi, system);
    metrics.lfMessageFont.lfHeight = qde::ScaleLength(metrics.lfMessageFont.lfHeight, dpi, system);
    return metrics;
}
}  // namespace

LOGFONTW StatusFontForDpi(int dpi) noexcept {
    return MetricsForDpi(dpi).lfStatusFont;
}

LOGFONTW MessageFontForDpi(int dpi) noexcept {
    return MetricsForDpi(dpi).lfMessageFont;
}

}  // namespace vcl
