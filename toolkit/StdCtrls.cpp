#include "StdCtrls.h"

#include "Forms.h"

namespace vcl {

TButton::TButton(TWinControl* parent, RECT bounds, std::wstring caption)
    : TWinControl(parent, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, bounds, std::move(caption)) {}

void TButton::CommandNotify(WORD code) {
    if (code == BN_CLICKED) Click();
}

TEdit::TEdit(TWinControl* parent, RECT bounds, std::wstring text, bool border)
    : TWinControl(parent, L"EDIT", ES_AUTOHSCROLL | ES_LEFT | WS_TABSTOP | WS_VISIBLE,
                  border ? WS_EX_CLIENTEDGE : 0, bounds, std::move(text)) {}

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
        default:
            break;
    }
    return DefaultHandler(message, wParam, lParam);
}

TLabel::TLabel(TWinControl* parent, RECT bounds, std::wstring caption, DWORD alignment)
    : TWinControl(parent, L"STATIC", alignment | SS_NOPREFIX | WS_VISIBLE, 0, bounds, std::move(caption)) {}

TLabeledEdit::TLabeledEdit(TWinControl* parent, RECT bounds, std::wstring text, std::wstring labelCaption,
                           SIZE labelSize, int spacing)
    : TEdit(parent, bounds, std::move(text)),
      labelCaption_(std::move(labelCaption)),
      labelSize_(labelSize),
      spacing_(spacing) {}

void TLabeledEdit::CreateWnd() {
    const RECT& b = design_.Bounds;
    label_ = std::make_unique<TLabel>(design_.Parent,
                                      Bounds(b.left, b.top - labelSize_.cy - spacing_, labelSize_.cx, labelSize_.cy),
                                      labelCaption_);
    label_->CreateHandle();
}

void TLabeledEdit::ScaleBy(int m, int d) {
    TEdit::ScaleBy(m, d);  // the label is scaled as a control of the form
}

TStaticText::TStaticText(TWinControl* parent, RECT bounds, std::wstring caption, DWORD alignment)
    : TWinControl(parent, L"STATIC", alignment | SS_NOPREFIX | WS_VISIBLE, 0, bounds, std::move(caption)) {}

}  // namespace vcl
