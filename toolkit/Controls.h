#pragma once
// The window-toolkit layer's base: a control object owns one native window.
// Standard controls are hooked with SetWindowSubclass; the parent form reflects
// WM_COMMAND, WM_NOTIFY and WM_CTLCOLOR* back to the control's object, so a
// button fires its own click event and a form never switches on control IDs.
#include <windows.h>

#include <functional>
#include <string>

#include "Font.h"

namespace vcl {

class TObject {
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
using TKeyPressEvent = std::function<void(TObject* Sender, wchar_t& Key)>;

class TForm;
class TWinControl;

// What the native window is created from; a control class adjusts it in
// CreateParams (the main window's buttons add BS_MULTILINE there).
struct TCreateParams {
    std::wstring WindowClass;
    DWORD Style = 0;
    DWORD ExStyle = 0;
    RECT Bounds{};
    std::wstring Caption;
    TWinControl* Parent = nullptr;
};

class TWinControl : public TObject {
public:
    TWinControl(const TWinControl&) = delete;
    TWinControl& operator=(const TWinControl&) = delete;
    ~TWinControl() override;

    // The native window, for code that needs the window itself (messages sent
    // to it, a test driving it): asking for it makes it when it is still to be
    // made. Nothing else of a control makes its window; see CreateHandle.
    HWND Handle();
    bool HandleAllocated() const noexcept { return handle_ != nullptr; }
    static TWinControl* FromHandle(HWND window) noexcept;

    // The getters read the window when it exists and the design otherwise; the
    // setters change the design until the window is made, which takes it from
    // there. Neither ever makes the window.

    // Bounds in the parent's client coordinates, in the pixels the window has
    // (the design's at its form's scale until the window is made).
    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    RECT BoundsRect() const;
    // Sets the design's bounds (pixels at 96 DPI); the window takes them at
    // its form's scale.
    void SetBounds(int left, int top, int width, int height);
    // The design's bounds, pixels at 96 DPI.
    const RECT& DesignBounds() const noexcept { return design_.Bounds; }
    void SetLeft(int v) { SetDesign(0, v); }
    void SetTop(int v) { SetDesign(1, v); }
    void SetWidth(int v) { SetDesign(2, v); }
    void SetHeight(int v) { SetDesign(3, v); }
    int ClientWidth() const;  // without a window: the bounds less the frame the styles give
    int ClientHeight() const;

    bool Enabled() const;
    virtual void SetEnabled(bool enabled);
    bool Visible() const;
    void SetVisible(bool visible);

    std::wstring Text() const;
    void SetText(const std::wstring& text);

    // Re-parents the control; bounds keep their numbers, now counted from the
    // new parent's client area.
    void SetParent(TWinControl* parent);
    TWinControl* Parent() const noexcept { return parent_; }
    TForm* OwnerForm() const noexcept { return form_; }

    TFont Font;  // this control's own font (copied from the form at creation)
    void FontChanged();
    // Background for controls that paint on the form's colour; CLR_INVALID = default.
    COLORREF Color = CLR_INVALID;

    int TabOrder = -1;  // -1: the control takes no focus by Tab
    bool CanFocusByTab() const;
    void SetFocus();  // focus needs the window: made if it is still to be made

    TNotifyEvent OnClick;
    virtual void Click();

    // The DPI its form is laid out at, and a design length at that scale.
    int PixelsPerInch() const;
    int Scaled(int designLength) const;
    // The window at its form's scale, from the design (never from its last
    // size, so no rounding accumulates): bounds, font, and its width grown to
    // its text where GrowToText is set and the text would not fit.
    virtual void ApplyScale();
    // After every control of the form is scaled: what is placed by another
    // control (a field's label) is placed here.
    virtual void Relayout() {}
    // A fixed caption that must never be cut: the control widens to the right
    // when its scaled design is too narrow for the text in its font.
    bool GrowToText = false;
    // The width its text needs in its font, margins and frame included.
    virtual int TextWidthNeeded() { return 0; }
    // Places the window in the pixels it has, the design unchanged (layouts
    // derived at run time: a label sized to its caption, a bar in a panel).
    void PlaceAt(int left, int top, int width, int height);

    // A control that comes with this one (a field's label): the form lists it
    // right after this one.
    virtual TWinControl* Companion() const noexcept { return nullptr; }

    // Called by the parent form with the messages it reflects.
    virtual void CommandNotify(WORD /*code*/) {}
    virtual LRESULT NotifyReflected(NMHDR* /*header*/) { return 0; }
    virtual HBRUSH CtlColor(HDC dc);

    // Creates the native window from the design (CreateParams) and hooks it,
    // once. Three roads lead here: the form's MakeControls at its first
    // showing; a form that needs a window before then and says so (a creation
    // handler filling a view); and Handle(), asked by code that needs the
    // window itself. Later controls lie above earlier ones whatever order the
    // windows are made in; a label is made with the field it belongs to.
    void CreateHandle();

protected:
    TWinControl() = default;
    // The design: the window class, styles, bounds and text of this control.
    TWinControl(TWinControl* parent, const wchar_t* windowClass, DWORD style, DWORD exStyle, RECT bounds,
                std::wstring text);
    virtual void CreateParams(TCreateParams& params);
    virtual void CreateWnd() {}  // after the native window exists: fonts, ranges, texts

    virtual LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefaultHandler(UINT message, WPARAM wParam, LPARAM lParam);
    virtual void Destroyed() {}
    // The design's bounds at the form's scale, widened to the text (GrowToText).
    RECT ScaledBounds();
    // One of left, top, width, height (0..3) of the design.
    void SetDesign(int which, int value);
    // A control whose window is still to be made (forms make theirs at once).
    bool Unmade() const noexcept { return !handle_ && !handleGone_ && design_.Parent; }
    // `control`'s window is made directly above `other`'s.
    static void PlaceAbove(TWinControl& control, const TWinControl* other) { control.zAbove_ = other; }

    HWND handle_ = nullptr;
    bool handleGone_ = false;              // its window existed and is destroyed: never made again
    const TWinControl* zAbove_ = nullptr;  // made directly above this one (a label above its field)
    TWinControl* parent_ = nullptr;
    TForm* form_ = nullptr;
    bool subclassed_ = false;
    TCreateParams design_;
    GdiObject brush_;  // for Color

    friend class TForm;
    static LRESULT CALLBACK SubclassProc(HWND, UINT, WPARAM, LPARAM, UINT_PTR, DWORD_PTR) noexcept;
};

using TControl = TWinControl;

// Registers (once) a window class of our own for a control drawn by its object,
// and returns its name.
const wchar_t* RegisterControlClass(const wchar_t* name, UINT style = 0);

}  // namespace vcl
