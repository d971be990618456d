#include "ComCtrls.h"

#include <cstring>

#include <commctrl.h>
#include <richedit.h>

#include "Dispatch.h"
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
    // The status bar keeps the system's status font, not the form's.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    Font.Name = metrics.lfStatusFont.lfFaceName;
    Font.Height = metrics.lfStatusFont.lfHeight;
    Font.Charset = metrics.lfStatusFont.lfCharSet;
    FontChanged();
    ApplyParts();
    for (size_t i = 0; i < panels_.size(); ++i)
        SendMessageW(handle_, SB_SETTEXTW, i, reinterpret_cast<LPARAM>(panels_[i].Text.c_str()));
}

void TStatusBar::ApplyParts() {
    std::vector<int> edges;
    int right = 0;
    for (size_t i = 0; i < panels_.size(); ++i) {
        right += panels_[i].Width;
        // The last panel reaches the right end of the bar.
        edges.push_back(i + 1 == panels_.size() ? -1 : right);
    }
    SendMessageW(handle_, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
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
        r.right += panels_.at(static_cast<size_t>(i)).Width;
    }
    if (index + 1 == PanelCount()) r.right = Width();
    r.bottom = Height();
    return r;
}

void TStatusBar::ScaleBy(int m, int d) {
    for (TStatusPanel& panel : panels_) panel.Width = qde::ScaleLength(panel.Width, m, d);
    Font.Height = qde::ScaleLength(Font.Height, m, d);
    FontChanged();
    if (handle_) ApplyParts();
    // Docked: as wide as its parent's client area and at its bottom edge.
    const int height = qde::ScaleLength(Height(), m, d);
    SetBounds(0, parent_->ClientHeight() - height, parent_->ClientWidth(), height);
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
}

void TRichEdit::SetDefaultFont() {
    if (!handle_) return;  // the window takes it from Font when it is made
    CHARFORMAT2W format{};
    format.cbSize = sizeof format;
    format.dwMask = CFM_FACE | CFM_SIZE | CFM_CHARSET | CFM_COLOR | CFM_BOLD;
    // Twips: pixels at 96 DPI times 15.
    format.yHeight = (Font.Height < 0 ? -Font.Height : Font.Height) * 15;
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
    HWND view = Handle();
    const int length = GetWindowTextLengthW(view);
    CHARRANGE end{length, length};
    SendMessageW(view, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&end));
    const std::wstring text = length > 0 ? L"\r" + line : line;
    SendMessageW(view, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

std::wstring TRichEdit::PlainText() const {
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
