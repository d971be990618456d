// The kit of the main window's, music's and information window's tests: see IntroKit.h.
#include "IntroKit.h"

#include <mmsystem.h>

#include "Application.h"
#include "Forms.h"
#include "QDE_cz_uvodni.h"
#include "SystemDlls.h"

namespace introkit {

bool operator==(const Place& a, const Place& b) {
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

std::ostream& operator<<(std::ostream& out, const Place& p) {
    return out << p.left << "," << p.top << " " << p.width << "x" << p.height;
}

Place PlaceOf(HWND window) {
    const RECT r = RectInParent(window);
    return {r.left, r.top, r.right - r.left, r.bottom - r.top};
}

RECT RectInParent(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

LOGFONTW FontOf(HWND window) {
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(window, WM_GETFONT, 0, 0));
    if (!font) font = GetStockObject(SYSTEM_FONT);
    LOGFONTW lf{};
    GetObjectW(font, sizeof lf, &lf);
    return lf;
}

void Click(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    const LPARAM at = MAKELPARAM(client.right / 2, client.bottom / 2);
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(window, WM_LBUTTONUP, 0, at);
    testkit::Pump(20);
}

void Type(HWND window, const std::wstring& text) {
    for (wchar_t c : text) SendMessageW(window, WM_CHAR, c, 1);
}

void PressKey(WPARAM key) {
    HWND focus = GetFocus();
    PostMessageW(focus, WM_KEYDOWN, key, 1);
    PostMessageW(focus, WM_KEYUP, key, 0xC0000001);
    testkit::Pump(30);
}

int TextLines(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
    // A frame's edges lie in the outer three pixels; the text inside. Lines
    // of text are bands of rows with dark pixels, parted by at least two empty
    // rows (an accent sits right on its letters).
    int lines = 0;
    int emptyRows = 2;
    for (int y = 3; y < client.bottom - 3; ++y) {
        bool dark = false;
        for (int x = 3; x < client.right - 3 && !dark; ++x) {
            const COLORREF c = GetPixel(dc, x, y);
            dark = GetRValue(c) + GetGValue(c) + GetBValue(c) < 240;
        }
        if (dark && emptyRows >= 2) ++lines;
        emptyRows = dark ? 0 : emptyRows + 1;
    }
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return lines;
}

}  // namespace introkit
