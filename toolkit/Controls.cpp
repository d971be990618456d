#include "Controls.h"

#include <commctrl.h>

#include "Dispatch.h"
#include "Forms.h"
#include "Geometry.h"
#include "SysUtils.h"

namespace vcl {

namespace {
constexpr wchar_t kObjectProp[] = L"QDE.Control";
constexpr UINT_PTR kSubclassId = 0x51DE;
}  // namespace

const wchar_t* RegisterControlClass(const wchar_t* name, UINT style) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (!GetClassInfoExW(MainInstance(), name, &existing)) {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.style = style;
        wc.lpfnWndProc = DefWindowProcW;  // the object's subclass does the work
        wc.hInstance = MainInstance();
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.lpszClassName = name;
        RegisterClassExW(&wc);
    }
    return name;
}

TWinControl::~TWinControl() {
    if (!handle_) return;
    // Fixed order: unmap, unsubclass, destroy.
    RemovePropW(handle_, kObjectProp);
    if (subclassed_) RemoveWindowSubclass(handle_, &TWinControl::SubclassProc, kSubclassId);
    DestroyWindow(handle_);
    handle_ = nullptr;
}

TWinControl* TWinControl::FromHandle(HWND window) noexcept {
    return window ? static_cast<TWinControl*>(GetPropW(window, kObjectProp)) : nullptr;
}

TWinControl::TWinControl(TWinControl* parent, const wchar_t* windowClass, DWORD style, DWORD exStyle,
                         RECT bounds, std::wstring text) {
    design_.WindowClass = windowClass;
    design_.Style = style;
    design_.ExStyle = exStyle;
    design_.Bounds = bounds;
    design_.Caption = std::move(text);
    design_.Parent = parent;
    parent_ = parent;
    form_ = parent->form_;
    Font = parent->Font;
    Font.Changed();
}

void TWinControl::CreateParams(TCreateParams& params) {
    params = design_;
    params.Style |= WS_CHILD | WS_CLIPSIBLINGS;
}

void TWinControl::CreateHandle() {
    TCreateParams params;
    CreateParams(params);
    const RECT& b = params.Bounds;
    HWND window = CreateWindowExW(params.ExStyle, params.WindowClass.c_str(), params.Caption.c_str(),
                                  params.Style, b.left, b.top, b.right - b.left, b.bottom - b.top,
                                  params.Parent->Handle(), nullptr, MainInstance(), nullptr);
    if (!window) RaiseLastOSError(GetLastError());
    handle_ = window;
    SetPropW(handle_, kObjectProp, this);
    subclassed_ = SetWindowSubclass(handle_, &TWinControl::SubclassProc, kSubclassId,
                                    reinterpret_cast<DWORD_PTR>(this)) != FALSE;
    SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(Font.Handle()), FALSE);
    // Later controls lie above earlier ones.
    SetWindowPos(handle_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (form_) form_->AddControl(this);
    CreateWnd();
}

LRESULT CALLBACK TWinControl::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                           UINT_PTR, DWORD_PTR refData) noexcept {
    auto* self = reinterpret_cast<TWinControl*>(refData);
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, &TWinControl::SubclassProc, kSubclassId);
        RemovePropW(window, kObjectProp);
        self->subclassed_ = false;
        self->handle_ = nullptr;
        self->Destroyed();
        return DefSubclassProc(window, message, wParam, lParam);
    }
    return Guarded([&] { return self->WndProc(message, wParam, lParam); }, LRESULT{0});
}

LRESULT TWinControl::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefaultHandler(message, wParam, lParam);
}

LRESULT TWinControl::DefaultHandler(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefSubclassProc(handle_, message, wParam, lParam);
}

RECT TWinControl::BoundsRect() const {
    RECT r{};
    GetWindowRect(handle_, &r);
    HWND parent = GetParent(handle_);
    if (parent && (GetWindowLongW(handle_, GWL_STYLE) & WS_CHILD))
        MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}
int TWinControl::Left() const { return BoundsRect().left; }
int TWinControl::Top() const { return BoundsRect().top; }
int TWinControl::Width() const { const RECT r = BoundsRect(); return r.right - r.left; }
int TWinControl::Height() const { const RECT r = BoundsRect(); return r.bottom - r.top; }
int TWinControl::ClientWidth() const { RECT r{}; GetClientRect(handle_, &r); return r.right; }
int TWinControl::ClientHeight() const { RECT r{}; GetClientRect(handle_, &r); return r.bottom; }

void TWinControl::SetBounds(int left, int top, int width, int height) {
    SetWindowPos(handle_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool TWinControl::Enabled() const { return IsWindowEnabled(handle_) != FALSE; }
void TWinControl::SetEnabled(bool enabled) { EnableWindow(handle_, enabled ? TRUE : FALSE); }
bool TWinControl::Visible() const { return (GetWindowLongW(handle_, GWL_STYLE) & WS_VISIBLE) != 0; }
void TWinControl::SetVisible(bool visible) { ShowWindow(handle_, visible ? SW_SHOWNA : SW_HIDE); }

std::wstring TWinControl::Text() const {
    const int length = GetWindowTextLengthW(handle_);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(handle_, text.data(), length + 1);
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return text;
}

void TWinControl::SetText(const std::wstring& text) { SetWindowTextW(handle_, text.c_str()); }

void TWinControl::SetParent(TWinControl* parent) {
    const RECT r = BoundsRect();
    parent_ = parent;
    ::SetParent(handle_, parent->Handle());
    SetBounds(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void TWinControl::FontChanged() {
    Font.Changed();
    SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(Font.Handle()), TRUE);
}

bool TWinControl::CanFocusByTab() const {
    return TabOrder >= 0 && IsWindowVisible(handle_) && IsWindowEnabled(handle_);
}

void TWinControl::SetFocus() { ::SetFocus(handle_); }

void TWinControl::Click() {
    if (OnClick) OnClick(this);
}

void TWinControl::ScaleBy(int m, int d) {
    const RECT r = BoundsRect();
    SetBounds(qde::ScaleLength(r.left, m, d), qde::ScaleLength(r.top, m, d),
              qde::ScaleLength(r.right - r.left, m, d), qde::ScaleLength(r.bottom - r.top, m, d));
    Font.Height = qde::ScaleLength(Font.Height, m, d);
    FontChanged();
}

HBRUSH TWinControl::CtlColor(HDC dc) {
    SetTextColor(dc, Font.TextColor());
    if (Color == CLR_INVALID) return nullptr;
    if (!brush_) brush_.reset(CreateSolidBrush(Color));
    SetBkColor(dc, Color);
    return static_cast<HBRUSH>(brush_.get());
}

}  // namespace vcl
