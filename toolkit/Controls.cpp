/*
 * Gives each control object one native window, made lazily from a design that holds the window
 * class, styles, 96-DPI bounds, caption and parent. CreateHandle scales that design to the form's
 * DPI and creates the window. It then links the window back to its object in two ways: a window
 * property read by FromHandle, and a subclass whose reference data lets SubclassProc route
 * messages to the virtual WndProc. Getters read the window once it exists and the design before
 * that; setters always update the design and push the change only to an existing window.
 * WM_NCDESTROY or the destructor detaches the object and sets handleGone_, so a window is never
 * made twice.
 */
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
    // The class is registered only when the lookup fails, so repeated calls with the same name
    // register it once and return the name each time.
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
    handleGone_ = true;
    if (!handle_) return;
    // Fixed order: unmap, unsubclass, destroy.
    RemovePropW(handle_, kObjectProp);
    // The subclass is removed before DestroyWindow, so WM_NCDESTROY never reaches SubclassProc and
    // its Destroyed hook while this object is being torn down.
    if (subclassed_) RemoveWindowSubclass(handle_, Callback(&TWinControl::SubclassProc), kSubclassId);
    DestroyWindow(handle_);
    handle_ = nullptr;
}

TWinControl* TWinControl::FromHandle(HWND window) noexcept {
    // Windows this toolkit never made, or whose property was removed at teardown, yield null.
    return window ? static_cast<TWinControl*>(GetPropW(window, kObjectProp)) : nullptr;
}

TWinControl::TWinControl(TWinControl* parent, const wchar_t* windowClass, DWORD style, DWORD exStyle, RECT bounds,
                         std::wstring text) {
    design_.WindowClass = windowClass;
    design_.Style = style;
    design_.ExStyle = exStyle;
    design_.Bounds = bounds;
    design_.Caption = std::move(text);
    design_.Parent = parent;
    parent_ = parent;
    // The parent is dereferenced here, so it must not be null; the form and the font come from it.
    form_ = parent->form_;
    Font = parent->Font;
    Font.Changed();
}

void TWinControl::CreateParams(TCreateParams& params) {
    params = design_;
    // Starts from a copy of the design, so overrides only add to it; every control is a child
    // window.
    params.Style |= WS_CHILD | WS_CLIPSIBLINGS;
}

HWND TWinControl::Handle() {
    // Forms make their window when constructed; a control's is made when asked for.
    if (Unmade()) CreateHandle();
    return handle_;
}

void TWinControl::CreateHandle() {
    // handleGone_ blocks remaking a window that was destroyed; a second call with a live window
    // does nothing.
    if (handle_ || handleGone_) return;
    // A label is made with the field it belongs to, directly above it: the
    // field makes it right after itself.
    if (zAbove_ && !zAbove_->handle_) {
        const_cast<TWinControl*>(zAbove_)->CreateHandle();
        // Making the field may already have made this label as its companion, so stop here rather
        // than create a second window.
        if (handle_) return;
    }
    TCreateParams params;
    CreateParams(params);
    // The font takes the form's DPI before it is sent with WM_SETFONT below.
    Font.PixelsPerInch = PixelsPerInch();
    const RECT b = params.Bounds = ScaledBounds();
    HWND window =
        CreateWindowExW(params.ExStyle, params.WindowClass.c_str(), params.Caption.c_str(), params.Style, b.left, b.top,
                        b.right - b.left, b.bottom - b.top, params.Parent->Handle(), nullptr, MainInstance(), nullptr);
    if (!window) RaiseLastOSError(GetLastError());
    handle_ = window;
    SetPropW(handle_, kObjectProp, this);
    // subclassed_ records whether the hook took, so teardown removes only a hook that exists.
    subclassed_ = SetWindowSubclass(handle_, Callback(&TWinControl::SubclassProc), kSubclassId,
                                    reinterpret_cast<DWORD_PTR>(this)) != FALSE;
    SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(Font.Handle()), FALSE);
    // Later controls lie above earlier ones. A new window starts at the bottom,
    // so a form making its controls last first finds each one in place.
    HWND above = nullptr;  // none: the top
    if (zAbove_ && zAbove_->handle_)
        above = GetWindow(zAbove_->handle_, GW_HWNDPREV);
    else if (form_)
        above = form_->FirstMadeAfter(this);
    if (GetWindow(handle_, GW_HWNDPREV) != above)
        SetWindowPos(handle_, above ? above : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    CreateWnd();
    // What the text needs is known exactly once the window has its margins.
    if (GrowToText && handle_) {
        const RECT r = ScaledBounds();
        SetWindowPos(handle_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // A control made outside the form's own MakeControls batch makes the form call Rescaled now;
    // during the batch the form handles this itself.
    if (form_ && handle_ && !form_->MakingControls()) form_->Rescaled();
}

LRESULT CALLBACK TWinControl::SubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                           DWORD_PTR refData) noexcept {
    auto* self = reinterpret_cast<TWinControl*>(refData);
    // WM_NCDESTROY is a window's last message, so the object is unhooked, marked gone and given
    // its Destroyed hook before the message is passed on.
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(window, Callback(&TWinControl::SubclassProc), kSubclassId);
        RemovePropW(window, kObjectProp);
        self->subclassed_ = false;
        self->handle_ = nullptr;
        self->handleGone_ = true;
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

int TWinControl::PixelsPerInch() const {
    // Without a form, 96 is the scale, so Scaled returns design lengths unchanged.
    return form_ ? form_->CurrentPPI : 96;
}

int TWinControl::Scaled(int designLength) const {
    return qde::ScaleLength(designLength, PixelsPerInch(), 96);
}

RECT TWinControl::ScaledBounds() {
    const RECT& d = design_.Bounds;
    // The width and height are scaled on their own, so two controls with the same design width get
    // the same pixel width wherever they sit.
    RECT r{Scaled(d.left), Scaled(d.top), Scaled(d.left) + Scaled(d.right - d.left),
           Scaled(d.top) + Scaled(d.bottom - d.top)};
    if (GrowToText) {
        const int needed = TextWidthNeeded();
        // Only the right edge moves; the left edge stays where the design puts it.
        if (needed > r.right - r.left) r.right = r.left + needed;
    }
    return r;
}

void TWinControl::ApplyScale() {
    Font.PixelsPerInch = PixelsPerInch();
    FontChanged();
    // An unmade window only takes the font; its bounds come from the design when it is made.
    if (!handle_) return;
    const RECT r = ScaledBounds();
    SetWindowPos(handle_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWinControl::SetDesign(int which, int value) {
    const RECT& d = design_.Bounds;
    int v[4] = {d.left, d.top, d.right - d.left, d.bottom - d.top};
    // For example, SetWidth(120) on design {10,20,110,50} gives v = {10,20,120,30}, so the bounds
    // become {10,20,130,50}.
    v[which] = value;
    SetBounds(v[0], v[1], v[2], v[3]);
}

void TWinControl::PlaceAt(int left, int top, int width, int height) {
    // Only the window moves; the next ApplyScale puts it back to the design.
    if (handle_) SetWindowPos(handle_, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT TWinControl::BoundsRect() const {
    if (!handle_) {
        const RECT& d = design_.Bounds;
        return RECT{Scaled(d.left), Scaled(d.top), Scaled(d.left) + Scaled(d.right - d.left),
                    Scaled(d.top) + Scaled(d.bottom - d.top)};
    }
    RECT r{};
    GetWindowRect(handle_, &r);
    HWND parent = GetParent(handle_);
    if (parent && (GetWindowLongW(handle_, GWL_STYLE) & WS_CHILD))
        MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}
int TWinControl::Left() const {
    return BoundsRect().left;
}
int TWinControl::Top() const {
    return BoundsRect().top;
}
int TWinControl::Width() const {
    const RECT r = BoundsRect();
    return r.right - r.left;
}
int TWinControl::Height() const {
    const RECT r = BoundsRect();
    return r.bottom - r.top;
}

namespace {
// The client area of the window, or the one a window of the design's bounds
// and styles would have.
RECT ClientArea(HWND window, const TCreateParams& design) {
    RECT r{};
    if (window) {
        GetClientRect(window, &r);
        return r;
    }
    AdjustWindowRectEx(&r, design.Style, FALSE, design.ExStyle);
    const RECT& b = design.Bounds;
    // On an empty rectangle, AdjustWindowRectEx returns the frame: with 2 pixels on each side, r =
    // {-2,-2,2,2}, so a design width of 100 gives a client width of 96. These numbers are design
    // pixels, not scaled ones.
    return RECT{0, 0, (b.right - b.left) - (r.right - r.left), (b.bottom - b.top) - (r.bottom - r.top)};
}
}  // namespace

int TWinControl::ClientWidth() const {
    return ClientArea(handle_, design_).right;
}
int TWinControl::ClientHeight() const {
    return ClientArea(handle_, design_).bottom;
}

void TWinControl::SetBounds(int left, int top, int width, int height) {
    design_.Bounds = RECT{left, top, left + width, top + height};
    if (!handle_) return;
    const RECT r = ScaledBounds();
    SetWindowPos(handle_, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Enabled and visible are kept in the design until the window exists.
bool TWinControl::Enabled() const {
    return handle_ ? IsWindowEnabled(handle_) != FALSE : !(design_.Style & WS_DISABLED);
}
void TWinControl::SetEnabled(bool enabled) {
    if (Unmade()) {
        design_.Style = enabled ? design_.Style & ~WS_DISABLED : design_.Style | WS_DISABLED;
        return;
    }
    EnableWindow(handle_, enabled ? TRUE : FALSE);
}
bool TWinControl::Visible() const {
    return handle_ ? (GetWindowLongW(handle_, GWL_STYLE) & WS_VISIBLE) != 0 : (design_.Style & WS_VISIBLE) != 0;
}
void TWinControl::SetVisible(bool visible) {
    if (Unmade()) {
        design_.Style = visible ? design_.Style | WS_VISIBLE : design_.Style & ~WS_VISIBLE;
        // Shown on a form whose controls are made: made now, visible.
        if (visible && form_ && form_->ControlsMade()) CreateHandle();
        return;
    }
    // SW_SHOWNA shows the window without activating it.
    ShowWindow(handle_, visible ? SW_SHOWNA : SW_HIDE);
}

std::wstring TWinControl::Text() const {
    if (!handle_) return design_.Caption;
    const int length = GetWindowTextLengthW(handle_);
    // One more element leaves room for the terminator; the string is then cut to what was copied,
    // and a failed copy gives an empty string.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(handle_, text.data(), length + 1);
    text.resize(static_cast<size_t>(copied > 0 ? copied : 0));
    return text;
}

void TWinControl::SetText(const std::wstring& text) {
    // The design keeps the caption too, so Text() without a window and a window made later both
    // see it.
    design_.Caption = text;
    if (handle_) SetWindowTextW(handle_, text.c_str());
}

void TWinControl::SetParent(TWinControl* parent) {
    // The rectangle is read in the old parent's coordinates and reused as the same numbers inside
    // the new parent.
    const RECT r = BoundsRect();
    parent_ = parent;
    design_.Parent = parent;
    if (!handle_) return;  // made in the new parent when its time comes
    ::SetParent(handle_, parent->Handle());
    PlaceAt(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void TWinControl::FontChanged() {
    Font.Changed();
    // A window made later takes the font then.
    if (handle_) SendMessageW(handle_, WM_SETFONT, reinterpret_cast<WPARAM>(Font.Handle()), TRUE);
}

bool TWinControl::CanFocusByTab() const {
    // With no window, IsWindowVisible returns FALSE, so an unmade control is skipped by Tab.
    return TabOrder >= 0 && IsWindowVisible(handle_) && IsWindowEnabled(handle_);
}

void TWinControl::SetFocus() {
    ::SetFocus(Handle());
}

void TWinControl::Click() {
    if (OnClick) OnClick(this);
}

HBRUSH TWinControl::CtlColor(HDC dc) {
    SetTextColor(dc, Font.TextColor());
    // With CLR_INVALID, a null brush leaves the background to the default handling.
    if (Color == CLR_INVALID) return nullptr;
    // The brush is created from Color on first use and reused on later calls.
    if (!brush_) brush_.reset(CreateSolidBrush(Color));
    SetBkColor(dc, Color);
    return static_cast<HBRUSH>(brush_.get());
}

}  // namespace vcl
