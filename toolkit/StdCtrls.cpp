#include "StdCtrls.h"

#include "Forms.h"
#include "Waiting.h"

namespace vcl {

TButton::TButton(TWinControl* parent, RECT bounds, std::wstring caption)
    : TWinControl(parent, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, bounds, std::move(caption)) {}

void TButton::CommandNotify(WORD code) {
    // A click that reaches a button while the program waits (a BM_CLICK from
    // elsewhere, which a disabled button still answers) does nothing.
    if (code == BN_CLICKED && !TInputClosed::Active()) Click();
}

namespace {
// The text's extent on one line in `font`.
SIZE LineExtent(const std::wstring& text, HFONT font) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    RECT extent{};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &extent, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return {extent.right - extent.left, extent.bottom - extent.top};
}
}  // namespace

int TButton::TextWidthNeeded() {
    return LineExtent(Text(), Font.Handle()).cx + 2 * 3;
}

TEdit::TEdit(TWinControl* parent, RECT bounds, std::wstring text, bool border)
    : TWinControl(parent, L"EDIT", ES_AUTOHSCROLL | ES_LEFT | WS_TABSTOP | WS_VISIBLE, border ? WS_EX_CLIENTEDGE : 0,
                  bounds, std::move(text)) {}

LRESULT TEdit::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CHAR: {
            wchar_t key = static_cast<wchar_t>(wParam);
            if (OnKeyPress) OnKeyPress(this, key);
            // The handler may have ended the key (set it to 0); otherwise it goes on
            // to the field as usual.
            if (key == 0) return 0;
            wParam = key;
            break;
        }
        case WM_LBUTTONUP: {
            const LRESULT result = DefaultHandler(message, wParam, lParam);
            Click();
            return result;
        }
        case WM_SETCURSOR:
            if (ArrowCursor && LOWORD(lParam) == HTCLIENT) {
                SetCursor(LoadCursorW(nullptr, IDC_ARROW));
                return TRUE;
            }
            break;
        default: break;
    }
    return DefaultHandler(message, wParam, lParam);
}

void TEdit::CreateWnd() {
    SetMargins();
}

void TEdit::ApplyScale() {
    TWinControl::ApplyScale();  // a new font resets the field's margins
    SetMargins();
}

void TEdit::SetMargins() {
    if (handle_ && !(design_.ExStyle & WS_EX_CLIENTEDGE)) {
        const WORD margin = static_cast<WORD>(Scaled(1));
        SendMessageW(handle_, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(margin, margin));
    }
}

int TEdit::TextWidthNeeded() {
    const int margins = 2 * Scaled(1);  // the pixel a side SetMargins keeps
    int frame = 0;
    if (handle_) {
        RECT outer{}, client{};
        GetWindowRect(handle_, &outer);
        GetClientRect(handle_, &client);
        frame = (outer.right - outer.left) - client.right;
    } else if (design_.ExStyle & WS_EX_CLIENTEDGE) {
        frame = 2 * GetSystemMetrics(SM_CXEDGE);
    }
    // The caret, one more pixel after the last character.
    return LineExtent(Text(), Font.Handle()).cx + margins + frame + 1;
}

TLabel::TLabel(TWinControl* parent, RECT bounds, std::wstring caption, DWORD alignment)
    : TWinControl(parent, L"STATIC", alignment | SS_NOPREFIX | WS_VISIBLE, 0, bounds, std::move(caption)) {}

SIZE TLabel::TextExtent() const {
    const std::wstring caption = Text();
    HDC dc = GetDC(handle_);
    HGDIOBJ old = SelectObject(dc, Font.Handle());
    RECT extent{};
    DrawTextW(dc, caption.c_str(), static_cast<int>(caption.size()), &extent,
              DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(handle_, dc);
    return {extent.right - extent.left, extent.bottom - extent.top};
}

TLabeledEdit::TLabeledEdit(TWinControl* parent, RECT bounds, std::wstring text, std::wstring labelCaption, int spacing)
    : TEdit(parent, bounds, std::move(text)),
      spacing_(spacing),
      label_(std::make_unique<TLabel>(parent, RECT{}, std::move(labelCaption), SS_LEFTNOWORDWRAP)) {
    PlaceAbove(*label_, this);
}

void TLabeledEdit::CreateWnd() {
    // Sized to its caption as drawn, never wrapped: a font that runs a few
    // pixels wider than the layout was made with (Wine's Tahoma does) would
    // otherwise push the last word onto a second line, out of sight.
    TEdit::CreateWnd();
    label_->CreateHandle();
    Relayout();
}

void TLabeledEdit::Relayout() {
    // The label is scaled as a control of the form; its place follows the field.
    if (!handle_ || !label_->HandleAllocated()) return;
    const SIZE size = label_->TextExtent();
    const RECT& b = design_.Bounds;
    label_->PlaceAt(Scaled(b.left), Scaled(b.top) - size.cy - Scaled(spacing_), size.cx, size.cy);
}

TStaticText::TStaticText(TWinControl* parent, RECT bounds, std::wstring caption, DWORD alignment)
    : TWinControl(parent, L"STATIC", alignment | SS_NOPREFIX | WS_VISIBLE, 0, bounds, std::move(caption)) {}

}  // namespace vcl
