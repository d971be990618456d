#include "Forms.h"

#include <algorithm>

#include "Application.h"
#include "Dispatch.h"
#include "Dpi.h"
#include "Geometry.h"
#include "SysUtils.h"
#include "Waiting.h"

namespace vcl {

namespace {
// The platform does not name it for every SDK we build with.
constexpr UINT kDpiChanged = 0x02E0;
constexpr UINT kGetDpiScaledSize = 0x02E4;

DWORD StyleFor(const TFormDesign& d) {
    DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    if (d.Border == TBorderStyle::Sizeable) style |= WS_THICKFRAME;
    if (d.MaximizeButton) style |= WS_MAXIMIZEBOX;
    return style;
}

// Where a window of this outer size lies centred on the screen.
POINT CentredOnScreen(int width, int height) {
    return {qde::CentredOrigin(TScreen::Width(), width), qde::CentredOrigin(TScreen::Height(), height)};
}
}  // namespace

int TScreen::PixelsPerInch() {
    HDC dc = GetDC(nullptr);
    const int ppi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    return ppi;
}

void TForm::RegisterClassFor(const TFormDesign& design) {
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(MainInstance(), design.ClassName, &existing)) return;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = Callback(&TForm::StaticWndProc);
    wc.hInstance = MainInstance();
    wc.hIcon = Application->Icon();
    wc.hIconSm = Application->Icon();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(design.BackgroundSysColor + 1));
    wc.lpszClassName = design.ClassName;
    if (!RegisterClassExW(&wc)) RaiseLastOSError(GetLastError());
}

TForm::TForm(const TFormDesign& design)
    : designWidth_(design.ClientWidth),
      designHeight_(design.ClientHeight),
      style_(StyleFor(design)),
      exStyle_(design.ExtraExStyle) {
    form_ = this;
    RegisterClassFor(design);
    RECT outer{0, 0, design.ClientWidth, design.ClientHeight};
    AdjustWindowRectEx(&outer, style_, FALSE, exStyle_);
    HWND owner = Application->MainForm ? Application->MainForm->Handle() : nullptr;
    // Made where its creation handler centres it (at 100 %, where the size
    // stays): the centring then finds it in place and need not move it.
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    const POINT centred = CentredOnScreen(width, height);
    HWND window = CreateWindowExW(exStyle_, design.ClassName, design.Caption.c_str(), style_, centred.x, centred.y,
                                  width, height, owner, nullptr, MainInstance(), this);
    if (!window) RaiseLastOSError(GetLastError());
    // At the scale of the monitor it opens on (the primary one, where it is
    // centred), before any control copies the form's font.
    WindowPPI = WindowDpi(window);
    RECT place{};
    GetWindowRect(window, &place);
    ScaleTo(FittedPPI(WindowPPI, place));
}

// The frame and title bar are the system's, drawn at the DPI the system gives
// the window (during WM_DPICHANGED already the new one): `frameDpi`.
RECT TForm::OuterRect(int ppi, int frameDpi) const {
    const RECT client{0, 0, qde::ScaleLength(designWidth_, ppi, 96), qde::ScaleLength(designHeight_, ppi, 96)};
    return OuterRectForDpi(client, style_, exStyle_, frameDpi);
}

int TForm::FittedPPI(int dpi, const RECT& place) const {
    const RECT work = WorkAreaFor(place);
    const RECT frame = OuterRectForDpi(RECT{}, style_, exStyle_, dpi);
    return qde::FittedDpi(dpi, designWidth_, designHeight_, frame.right - frame.left, frame.bottom - frame.top,
                          work.right - work.left, work.bottom - work.top);
}

void TForm::ScaleTo(int ppi) {
    CurrentPPI = qde::ClampDpi(ppi);
    const RECT outer = OuterRect(CurrentPPI, WindowDpi(handle_));
    RECT now{};
    GetWindowRect(handle_, &now);
    // A window already of that size (made at 100 %) is left alone: a move
    // costs a trip to the window system, more than a millisecond under Wine.
    if (now.right - now.left != outer.right - outer.left || now.bottom - now.top != outer.bottom - outer.top)
        SetWindowPos(handle_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    Font.PixelsPerInch = CurrentPPI;
    Font.Changed();
    for (TWinControl* control : tabList_) control->ApplyScale();
    for (TWinControl* control : tabList_) control->Relayout();
    Rescaled();
}

void TForm::DpiChanged(WPARAM wParam, LPARAM lParam) {
    const int dpi = qde::ClampDpi(LOWORD(wParam));
    if (dpi == WindowPPI) return;
    WindowPPI = dpi;
    RECT place{};
    GetWindowRect(handle_, &place);
    const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
    if (suggested && suggested->right > suggested->left && suggested->bottom > suggested->top) place = *suggested;
    ScaleTo(FittedPPI(dpi, place));
    SetWindowPos(handle_, nullptr, place.left, place.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

SIZE TForm::ScaledSizeFor(int dpi) const {
    dpi = qde::ClampDpi(dpi);
    // The system asks while the window is still at its old size and DPI, from
    // the monitor it has moved mostly onto: that monitor's work area decides.
    RECT place{};
    GetWindowRect(handle_, &place);
    const RECT outer = OuterRect(FittedPPI(dpi, place), dpi);
    return SIZE{outer.right - outer.left, outer.bottom - outer.top};
}

TForm::~TForm() {
    // Controls first, newest first, then the form's own window (base class).
    while (!owned_.empty()) owned_.pop_back();
    if (handle_) {
        SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
        RemovePropW(handle_, L"QDE.Control");
        DestroyWindow(handle_);
        handle_ = nullptr;
    }
}

LRESULT CALLBACK TForm::StaticWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<TForm*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->handle_ = window;
        SetPropW(window, L"QDE.Control", static_cast<TWinControl*>(self));
    }
    auto* self = reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        RemovePropW(window, L"QDE.Control");
        self->handle_ = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return Guarded([&] { return self->WndProc(message, wParam, lParam); }, LRESULT{0});
}

LRESULT TForm::DefaultHandler(UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(handle_, message, wParam, lParam);
}

LRESULT TForm::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            if (lParam) {
                if (TWinControl* control = FromHandle(reinterpret_cast<HWND>(lParam))) {
                    control->CommandNotify(HIWORD(wParam));
                    return 0;
                }
            }
            break;
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (TWinControl* control = FromHandle(header->hwndFrom)) return control->NotifyReflected(header);
            break;
        }
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORBTN:
            if (TWinControl* control = FromHandle(reinterpret_cast<HWND>(lParam))) {
                if (HBRUSH brush = control->CtlColor(reinterpret_cast<HDC>(wParam)))
                    return reinterpret_cast<LRESULT>(brush);
            }
            break;
        case WM_SHOWWINDOW:
            // However the window comes to be shown, its controls are there.
            if (wParam) MakeControls();
            break;
        case kDpiChanged: {
            const LRESULT result = DefaultHandler(message, wParam, lParam);
            DpiChanged(wParam, lParam);
            return result;
        }
        case kGetDpiScaledSize:
            if (auto* size = reinterpret_cast<SIZE*>(lParam)) {
                *size = ScaledSizeFor(LOWORD(wParam));
                return TRUE;
            }
            break;
        case WM_CLOSE:
            // While the program waits for a patcher, nothing closes it.
            if (!TInputClosed::Active()) Close();
            return 0;
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                HWND focus = GetFocus();
                if (focus && IsChild(handle_, focus)) lastFocus_ = focus;
            } else if (!HIWORD(wParam)) {
                if (lastFocus_ && IsWindow(lastFocus_) && IsWindowEnabled(lastFocus_) && IsWindowVisible(lastFocus_))
                    ::SetFocus(lastFocus_);
                else
                    SelectNext(true);
                return 0;
            }
            break;
        default: break;
    }
    return DefaultHandler(message, wParam, lParam);
}

void TForm::CentreOnScreen() {
    RECT r{};
    GetWindowRect(handle_, &r);
    const POINT centred = CentredOnScreen(r.right - r.left, r.bottom - r.top);
    if (centred.x != r.left || centred.y != r.top)
        SetWindowPos(handle_, nullptr, centred.x, centred.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm::DoCreate() {
    if (OnCreate) GuardedVoid([&] { OnCreate(this); });
}

void TForm::MakeControls() {
    if (controlsMade_) return;
    controlsMade_ = true;
    // Last first: each new window goes below the ones already made, which is
    // where it belongs (no reordering needed).
    making_ = true;
    try {
        for (auto control = owned_.rbegin(); control != owned_.rend(); ++control)
            if ((*control)->Visible()) (*control)->CreateHandle();
    } catch (...) {
        making_ = false;
        throw;
    }
    making_ = false;
    Rescaled();
}

HWND TForm::FirstMadeAfter(const TWinControl* control) const {
    bool after = false;
    for (const auto& owned : owned_) {
        // Only a sibling orders it: a control may have moved into another one.
        if (after && owned->handle_ && owned->parent_ == control->parent_) return owned->handle_;
        if (owned.get() == control) after = true;
    }
    return nullptr;
}

void TForm::Show() {
    const bool hidden = !IsWindowVisible(handle_);
    // The handler runs before the controls' windows are made (the first
    // showing makes them): a control it moves into another is made there,
    // not moved.
    if (hidden && OnShow) OnShow(this);
    MakeControls();
    if (hidden) ShowWindow(handle_, SW_SHOW);
    if (IsIconic(handle_)) ShowWindow(handle_, SW_RESTORE);
    BringWindowToTop(handle_);
    SetForegroundWindow(handle_);
}

void TForm::Hide() {
    ShowWindow(handle_, SW_HIDE);
}

void TForm::Close() {
    if (Application->MainForm == this) {
        Hide();
        Application->Terminate();
        return;
    }
    TCloseAction action = caHide;
    if (OnClose) OnClose(this, action);
    if (action == caHide || action == caFree)
        Hide();
    else if (action == caMinimize)
        ShowWindow(handle_, SW_MINIMIZE);
}

void TForm::SelectNext(bool forward) {
    std::vector<TWinControl*> order;
    for (TWinControl* c : tabList_)
        if (c->CanFocusByTab()) order.push_back(c);
    if (order.empty()) return;
    std::stable_sort(order.begin(), order.end(),
                     [](const TWinControl* a, const TWinControl* b) { return a->TabOrder < b->TabOrder; });
    HWND focus = GetFocus();
    auto current = std::find_if(order.begin(), order.end(), [&](const TWinControl* c) {
        return c->handle_ == focus || IsChild(c->handle_, focus);
    });
    size_t next = 0;
    if (current != order.end()) {
        const size_t index = static_cast<size_t>(current - order.begin());
        next = forward ? (index + 1) % order.size() : (index + order.size() - 1) % order.size();
    } else if (!forward) {
        next = order.size() - 1;
    }
    order[next]->SetFocus();
}

}  // namespace vcl
