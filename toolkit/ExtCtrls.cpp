#include "ExtCtrls.h"

#include "Exceptions.h"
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

void TImage::CreateWnd() {
    const auto [data, size] = Resource();
    picture_ = DecodeJpeg(data, size);
}

SIZE TImage::PictureSize() const {
    if (picture_.bitmap) return SIZE{picture_.width, picture_.height};
    const auto [data, size] = Resource();
    return JpegSize(data, size);
}

LRESULT TImage::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND: return 1;  // WM_PAINT covers everything
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(handle_, &ps);
            RECT client{};
            GetClientRect(handle_, &client);
            // Where the picture does not reach, the parent's colour shows.
            HBRUSH background = reinterpret_cast<HBRUSH>(GetClassLongPtrW(GetParent(handle_), GCLP_HBRBACKGROUND));
            FillRect(dc, &client, background ? background : GetSysColorBrush(COLOR_BTNFACE));
            if (picture_.bitmap) {
                const int x = center_ ? (client.right - picture_.width) / 2 : 0;
                const int y = center_ ? (client.bottom - picture_.height) / 2 : 0;
                HDC memory = CreateCompatibleDC(dc);
                HGDIOBJ old = SelectObject(memory, picture_.bitmap.get());
                BitBlt(dc, x, y, picture_.width, picture_.height, memory, 0, 0, SRCCOPY);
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
