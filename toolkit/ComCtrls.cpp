#include "ComCtrls.h"

#include <cstring>
#include <utility>

#include <commctrl.h>
#include <richedit.h>

#include "Dispatch.h"
#include "Dpi.h"
#include "Exceptions.h"
#include "FileIO.h"
#include "Geometry.h"
#include "SystemDlls.h"
#include "SysUtils.h"

namespace vcl {

// --- Status bar --------------------------------------------------------------

// The bar keeps the height it is laid out with (its own sizing would make it as
// tall as its font needs) and is docked to the bottom by us, not by itself.
TStatusBar::TStatusBar(TWinControl* parent, RECT bounds, std::vector<TStatusPanel> panels)
    : TWinControl(parent, STATUSCLASSNAMEW, WS_VISIBLE | CCS_BOTTOM | CCS_NORESIZE | CCS_NOPARENTALIGN, 0, bounds, L""),
      panels_(std::move(panels)) {}

void TStatusBar::CreateWnd() {
    ApplyScale();
    for (size_t i = 0; i < panels_.size(); ++i)
        SendMessageW(handle_, SB_SETTEXTW, i, reinterpret_cast<LPARAM>(panels_[i].Text.c_str()));
}

void TStatusBar::UseStatusFont() {
    // The status bar keeps the system's status font, not the form's, at the
    // size the system gives it for the form's DPI.
    const LOGFONTW status = StatusFontForDpi(PixelsPerInch());
    Font.Name = status.lfFaceName;
    Font.Height = status.lfHeight;
    Font.Charset = status.lfCharSet;
    Font.PixelsPerInch = 96;  // the height is already the one for that DPI
    FontChanged();
}

void TStatusBar::ApplyParts() {
    // The design's panel edges at the form's scale; a panel whose text would
    // not fit (3 pixels a side inside the rectangle the bar draws) is widened,
    // the panels after it moving right.
    edges_.clear();
    int designEdge = 0;
    for (const TStatusPanel& panel : panels_) edges_.push_back(Scaled(designEdge += panel.Width));
    auto setParts = [this] {
        std::vector<int> edges = edges_;
        edges.back() = -1;  // the last panel reaches the right end of the bar
        SendMessageW(handle_, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
    };
    setParts();
    HDC dc = GetDC(handle_);
    HGDIOBJ old = SelectObject(dc, Font.Handle());
    bool widened = false;
    for (size_t i = 0; i + 1 < panels_.size(); ++i) {
        const std::wstring& text = panels_[i].Text;
        if (text.empty()) continue;
        RECT extent{};
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &extent, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        RECT drawn{};
        SendMessageW(handle_, SB_GETRECT, i, reinterpret_cast<LPARAM>(&drawn));
        const int lacking = (extent.right - extent.left) + 2 * 3 - (drawn.right - drawn.left);
        if (lacking > 0) {
            for (size_t later = i; later < edges_.size(); ++later) edges_[later] += lacking;
            widened = true;
        }
    }
    SelectObject(dc, old);
    ReleaseDC(handle_, dc);
    if (widened) setParts();
}

std::pair<int, int> TStatusBar::PanelSpan(int index) const {
    if (edges_.empty()) {
        const RECT r = PanelRect(index);
        return {r.left, r.right - r.left};
    }
    const size_t at = static_cast<size_t>(index);
    const int left = at == 0 ? 0 : edges_.at(at - 1);
    return {left, edges_.at(at) - left};
}

std::wstring TStatusBar::PanelText(int index) const {
    if (!handle_) return panels_.at(static_cast<size_t>(index)).Text;
    const LRESULT info = SendMessageW(handle_, SB_GETTEXTLENGTHW, static_cast<WPARAM>(index), 0);
    std::wstring text(LOWORD(info) + 1u, L'\0');
    SendMessageW(handle_, SB_GETTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(LOWORD(info));
    return text;
}

void TStatusBar::SetPanelText(int index, const std::wstring& text) {
    panels_.at(static_cast<size_t>(index)).Text = text;
    if (handle_) SendMessageW(handle_, SB_SETTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.c_str()));
}

RECT TStatusBar::PanelRect(int index) const {
    RECT r{};
    if (handle_) {
        SendMessageW(handle_, SB_GETRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
        return r;
    }
    // The panel's span by design; the bar's own borders come with its window.
    for (int i = 0; i <= index; ++i) {
        r.left = r.right;
        r.right += Scaled(panels_.at(static_cast<size_t>(i)).Width);
    }
    if (index + 1 == PanelCount()) r.right = Width();
    r.bottom = Height();
    return r;
}

void TStatusBar::ApplyScale() {
    if (!handle_) return;  // made at the form's scale when its time comes (CreateWnd)
    UseStatusFont();
    // Docked: as wide as its parent's client area and at its bottom edge.
    const int height = Scaled(design_.Bounds.bottom - design_.Bounds.top);
    PlaceAt(0, parent_->ClientHeight() - height, parent_->ClientWidth(), height);
    ApplyParts();
}

// --- Progress bar ------------------------------------------------------------

TProgressBar::TProgressBar(TWinControl* parent, RECT bounds, int min, int max)
    : TWinControl(parent, PROGRESS_CLASSW, WS_VISIBLE, 0, bounds, L""), min_(min), max_(max) {}

void TProgressBar::CreateWnd() {
    SendMessageW(handle_, PBM_SETRANGE32, static_cast<WPARAM>(min_), max_);
    if (position_ != 0) SendMessageW(handle_, PBM_SETPOS, static_cast<WPARAM>(position_), 0);
}

int TProgressBar::Position() const {
    return handle_ ? static_cast<int>(SendMessageW(handle_, PBM_GETPOS, 0, 0)) : position_;
}

void TProgressBar::SetPosition(int position) {
    if (position < min_) position = min_;
    if (position > max_) position = max_;
    position_ = position;
    if (handle_) SendMessageW(handle_, PBM_SETPOS, static_cast<WPARAM>(position), 0);
}

void TProgressBar::SetMax(int max) {
    const int position = Position();
    max_ = max;
    if (handle_) SendMessageW(handle_, PBM_SETRANGE32, static_cast<WPARAM>(min_), max_);
    SetPosition(position);
}

// --- Rich text view ----------------------------------------------------------

namespace {
const wchar_t* RichEditClass() {
    // RichEdit is not among the DLLs the loader knows; take it from System32 only.
    static const bool loaded = LoadSystemLibrary(L"riched20.dll") != nullptr;
    (void)loaded;
    return RICHEDIT_CLASSW;
}

DWORD CALLBACK StreamFromFile(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* got) noexcept {
    auto* file = reinterpret_cast<TFileStream*>(cookie);
    DWORD read = 0;
    if (!ReadFile(file->Handle(), buffer, static_cast<DWORD>(wanted), &read, nullptr)) return 1;
    *got = static_cast<LONG>(read);
    return 0;
}
struct MemoryCursor {
    const BYTE* next;
    std::size_t left;
};

DWORD CALLBACK StreamFromMemory(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* got) noexcept {
    auto* cursor = reinterpret_cast<MemoryCursor*>(cookie);
    const std::size_t n =
        cursor->left < static_cast<std::size_t>(wanted) ? cursor->left : static_cast<std::size_t>(wanted);
    std::memcpy(buffer, cursor->next, n);
    cursor->next += n;
    cursor->left -= n;
    *got = static_cast<LONG>(n);
    return 0;
}
}  // namespace

TRichEdit::TRichEdit(TWinControl* parent, RECT bounds, DWORD scrollBars)
    : TWinControl(parent, RichEditClass(),
                  WS_VISIBLE | WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | scrollBars, 0, bounds,
                  L"") {}

void TRichEdit::CreateWnd() {
    SendMessageW(handle_, EM_SETTEXTMODE, TM_RICHTEXT, 0);
    SetDefaultFont();
    if (background_ != CLR_INVALID) SendMessageW(handle_, EM_SETBKGNDCOLOR, 0, background_);
    ApplyScale();
    for (const std::wstring& line : std::exchange(pendingLines_, {})) AddLine(line);
}

void TRichEdit::ApplyScale() {
    TWinControl::ApplyScale();
    if (!handle_) return;
    if (!ZoomsContent) {
        SetDefaultFont();
        return;
    }
    // RichEdit lays its text out at the screen's DPI (points to pixels):
    // zoomed by the form's DPI over that, it is the design at the form's
    // scale. At the screen's own DPI the zoom is off (100 %).
    const int screen = SystemDpi();
    const int ppi = PixelsPerInch();
    if (ppi != screen)
        SendMessageW(handle_, EM_SETZOOM, static_cast<WPARAM>(ppi), screen);
    else if (zoomed_)
        SendMessageW(handle_, EM_SETZOOM, 0, 0);
    zoomed_ = ppi != screen;
}

void TRichEdit::SetDefaultFont() {
    if (!handle_) return;  // the window takes it from Font when it is made
    CHARFORMAT2W format{};
    format.cbSize = sizeof format;
    format.dwMask = CFM_FACE | CFM_SIZE | CFM_CHARSET | CFM_COLOR | CFM_BOLD;
    // Twips, which the view turns into pixels at the screen's DPI: the
    // design's pixels (at 96 DPI, times 15) where the content is zoomed to
    // scale, else the font's pixels at the form's scale.
    const int height = ZoomsContent ? Font.Height : Font.ScaledHeight();
    format.yHeight = MulDiv(height < 0 ? -height : height, 1440, ZoomsContent ? 96 : SystemDpi());
    format.bCharSet = Font.Charset;
    format.crTextColor = Font.TextColor();
    format.dwEffects = Font.Bold ? CFE_BOLD : 0;
    lstrcpynW(format.szFaceName, Font.Name.c_str(), LF_FACESIZE);
    SendMessageW(handle_, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&format));
    SendMessageW(handle_, EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
}

void TRichEdit::SetBackground(COLORREF color) {
    background_ = color;
    if (handle_) SendMessageW(handle_, EM_SETBKGNDCOLOR, 0, color);
}

void TRichEdit::LoadFromFile(const std::wstring& fileName) {
    TFileStream file(fileName, fmOpenReadShareDenyWrite);
    EDITSTREAM stream{};
    stream.dwCookie = reinterpret_cast<DWORD_PTR>(&file);
    stream.pfnCallback = Callback(&StreamFromFile);
    SendMessageW(Handle(), EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
    if (stream.dwError != 0) throw EStreamError(L"Stream read error");
}

void TRichEdit::LoadFromMemory(const void* data, std::size_t size) {
    MemoryCursor cursor{static_cast<const BYTE*>(data), size};
    EDITSTREAM stream{};
    stream.dwCookie = reinterpret_cast<DWORD_PTR>(&cursor);
    stream.pfnCallback = Callback(&StreamFromMemory);
    SendMessageW(Handle(), EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
    if (stream.dwError != 0) throw EStreamError(L"Stream read error");
}

void TRichEdit::AddLine(const std::wstring& line) {
    if (!handle_) {
        pendingLines_.push_back(line);
        return;
    }
    HWND view = handle_;
    const int length = GetWindowTextLengthW(view);
    CHARRANGE end{length, length};
    SendMessageW(view, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&end));
    const std::wstring text = length > 0 ? L"\r" + line : line;
    SendMessageW(view, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

std::wstring TRichEdit::PlainText() const {
    if (!handle_ && !pendingLines_.empty()) const_cast<TRichEdit*>(this)->CreateHandle();
    return Text();
}

LRESULT TRichEdit::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SETCURSOR:
            if (ArrowCursor && LOWORD(lParam) == HTCLIENT) {
                SetCursor(LoadCursorW(nullptr, IDC_ARROW));
                return TRUE;
            }
            break;
        case WM_LBUTTONUP: {
            const LRESULT result = DefaultHandler(message, wParam, lParam);
            Click();
            return result;
        }
        default: break;
    }
    return DefaultHandler(message, wParam, lParam);
}

}  // namespace vcl
