#include "ExtCtrls.h"

#include "Dispatch.h"
#include "Exceptions.h"
#include "Resample.h"
#include "SysUtils.h"

namespace vcl {

TImage::TImage(TWinControl* parent, RECT bounds, const wchar_t* resourceName, bool center)
    : TWinControl(parent, RegisterControlClass(L"TImage"), WS_VISIBLE, 0, bounds, L""),
      resourceName_(resourceName),
      center_(center) {}

std::pair<const void*, std::size_t> TImage::Resource() const {
    HRSRC info = FindResourceW(MainInstance(), resourceName_, MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    HGLOBAL loaded = info ? LoadResource(MainInstance(), info) : nullptr;
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) throw EResNotFound(L"Resource " + std::wstring(resourceName_) + L" not found");
    return {data, SizeofResource(MainInstance(), info)};
}

bool TImage::Decoded() {
    if (!picture_.bitmap && !decodeFailed_) {
        // Tried once: a picture that cannot be decoded is reported once, and
        // the control goes on without it.
        decodeFailed_ = true;
        const auto [data, size] = Resource();
        picture_ = DecodeJpeg(data, size);
        decodeFailed_ = false;
    }
    return picture_.bitmap.get() != nullptr;
}

SIZE TImage::PictureSize() const {
    if (picture_.bitmap) return SIZE{picture_.width, picture_.height};
    const auto [data, size] = Resource();
    return JpegSize(data, size);
}

void TImage::ApplyScale() {
    TWinControl::ApplyScale();
    if (handle_) InvalidateRect(handle_, nullptr, FALSE);
}

HBITMAP TImage::PictureAt(SIZE size) {
    HBITMAP original = static_cast<HBITMAP>(picture_.bitmap.get());
    if (size.cx == picture_.width && size.cy == picture_.height) return original;
    if (scaled_ && size.cx == scaledSize_.cx && size.cy == scaledSize_.cy) return static_cast<HBITMAP>(scaled_.get());
    scaled_.reset();
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = size.cx;
    bmi.bmiHeader.biHeight = -size.cy;  // top-down
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    GdiObject copy(CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0));
    DIBSECTION decoded{};
    if (!copy || !bits || GetObjectW(original, sizeof decoded, &decoded) != sizeof decoded || !decoded.dsBm.bmBits)
        return original;  // out of resources: the picture at its own size
    // Bilinear, from the decoded pixels (a 32-bit top-down DIB section): smooth,
    // no blocks, and a few milliseconds where the system's HALFTONE stretch
    // took tens of them under Wine.
    qde::ResampleBilinear(static_cast<const std::uint32_t*>(decoded.dsBm.bmBits), picture_.width, picture_.height,
                          static_cast<std::uint32_t*>(bits), size.cx, size.cy);
    scaled_ = std::move(copy);
    scaledSize_ = size;
    return static_cast<HBITMAP>(scaled_.get());
}

LRESULT TImage::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND: return 1;  // WM_PAINT covers everything
        case WM_PAINT: {
            // Decoded for the first painting, not when the window is made: the
            // window is on the screen while the picture is decoded, and a window
            // never shown never decodes its picture. Before BeginPaint, so that
            // the painting the error box brings about finds the failure noted
            // and paints the background.
            const bool decoded = Guarded([&] { return Decoded(); }, false);
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(handle_, &ps);
            RECT client{};
            GetClientRect(handle_, &client);
            // Where the picture does not reach, the parent's colour shows.
            HBRUSH background = reinterpret_cast<HBRUSH>(GetClassLongPtrW(GetParent(handle_), GCLP_HBRBACKGROUND));
            FillRect(dc, &client, background ? background : GetSysColorBrush(COLOR_BTNFACE));
            if (decoded) {
                const SIZE size{Scaled(picture_.width), Scaled(picture_.height)};
                const int x = center_ ? (client.right - size.cx) / 2 : 0;
                const int y = center_ ? (client.bottom - size.cy) / 2 : 0;
                HDC memory = CreateCompatibleDC(dc);
                HGDIOBJ old = SelectObject(memory, PictureAt(size));
                BitBlt(dc, x, y, size.cx, size.cy, memory, 0, 0, SRCCOPY);
                SelectObject(memory, old);
                DeleteDC(memory);
            }
            EndPaint(handle_, &ps);
            return 0;
        }
        case WM_LBUTTONUP: {
            Click();
            return 0;
        }
        default: return DefaultHandler(message, wParam, lParam);
    }
}

}  // namespace vcl
