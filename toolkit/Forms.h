#pragma once
// Forms: top-level windows that own their controls. A form is created hidden
// at (0, 0); its creation handler places it. Secondary forms are owned by the
// main form (no taskbar button of their own, minimised with it) and closing one
// only hides it, so its controls keep their state for the next showing.
//
// A form's controls are objects with a design from its constructor on; their
// windows are made in one step, MakeControls, when the form is first shown.
// A form that needs a control's window earlier makes it in its creation
// handler and says so there; each form's header says which.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "Controls.h"

namespace vcl {

enum TCloseAction { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;

enum class TBorderStyle { Single, Sizeable };

struct TFormDesign {
    const wchar_t* ClassName;  // native window class, named after the form class
    std::wstring Caption;
    int ClientWidth;
    int ClientHeight;
    TBorderStyle Border;
    bool MaximizeButton;
    int BackgroundSysColor;  // COLOR_BTNFACE, COLOR_MENU...
    DWORD ExtraExStyle = 0;
};

class TForm : public TWinControl {
public:
    explicit TForm(const TFormDesign& design);
    ~TForm() override;

    void Show();  // shows and brings to front; the show event runs when it was hidden
    void Hide();
    void Close();  // the main form ends the program; others run their close event and hide

    // Places the window (outer size) in the middle of the primary display.
    void CentreOnScreen();

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TCloseEvent OnClose;

    // Runs the creation handler; an error ends it and is reported, the form stays.
    void DoCreate();

    // Tab and Shift+Tab move through the controls by their tab order.
    void SelectNext(bool forward);
    void AddControl(TWinControl* control) { tabList_.push_back(control); }
    const std::vector<TWinControl*>& AllControls() const { return tabList_; }

    // The design is in pixels at 96 DPI. CurrentPPI is the DPI it is drawn at:
    // the DPI of the window's monitor (WindowPPI), or less where the window
    // would not fit that monitor's work area (the largest that fits).
    int CurrentPPI = 96;
    int WindowPPI = 96;
    // Draws the design at `ppi`: the client size, every control, fonts and
    // pictures, all from the design; the window keeps its place.
    void ScaleTo(int ppi);
    // WM_DPICHANGED: the window's new DPI (low word of wParam) and the place
    // the system suggests (lParam). The same DPI again changes nothing; a
    // suggested rectangle of no size is not taken.
    virtual void DpiChanged(WPARAM wParam, LPARAM lParam);
    // WM_GETDPISCALEDSIZE, sent before WM_DPICHANGED where the system has it:
    // the outer size the window takes at `dpi` (the design at that scale, or
    // the largest that fits the work area of the monitor it is mostly on), so
    // that the rectangle WM_DPICHANGED suggests is the size DpiChanged makes.
    SIZE ScaledSizeFor(int dpi) const;
    // After ScaleTo has scaled every control, and whenever a control's window
    // is made (once for all of them when MakeControls makes them): what the
    // form places itself.
    virtual void Rescaled() {}

    // Makes a control owned by this form: the object and its design. Its
    // window waits for MakeControls (a hidden form's controls cost nothing at
    // start-up); on a form already shown it is made at once.
    template <typename T, typename... Args>
    T* Make(Args&&... args) {
        auto control = std::make_unique<T>(std::forward<Args>(args)...);
        T* raw = control.get();
        owned_.push_back(std::move(control));
        AddControl(raw);
        if (TWinControl* companion = raw->Companion()) AddControl(companion);
        if (controlsMade_) raw->CreateHandle();
        return raw;
    }

    // Makes the windows of the visible controls that have none yet, last
    // first, so each new window starts below those made, where it belongs.
    // The first showing does it, however the form comes to be shown. An
    // invisible control is made when it is made visible.
    void MakeControls();
    bool ControlsMade() const noexcept { return controlsMade_; }
    bool MakingControls() const noexcept { return making_; }
    // The window of the first control made by Make after `control` whose
    // window exists and has the same parent; null when there is none.
    HWND FirstMadeAfter(const TWinControl* control) const;

protected:
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT DefaultHandler(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    // The layout DPI for a window DPI of `dpi` on the monitor whose work area holds `place`.
    int FittedPPI(int dpi, const RECT& place) const;
    // The window's outer rectangle for its design laid out at `ppi`, its frame at `frameDpi`.
    RECT OuterRect(int ppi, int frameDpi) const;
    static LRESULT CALLBACK StaticWndProc(HWND, UINT, WPARAM, LPARAM) noexcept;
    void RegisterClassFor(const TFormDesign& design);

    std::vector<std::unique_ptr<TWinControl>> owned_;
    int designWidth_;
    int designHeight_;
    DWORD style_;
    DWORD exStyle_;
    bool controlsMade_ = false;
    bool making_ = false;  // inside MakeControls
    std::vector<TWinControl*> tabList_;
    HWND lastFocus_ = nullptr;
};

// The primary display, in pixels.
struct TScreen {
    static int Width() { return GetSystemMetrics(SM_CXSCREEN); }
    static int Height() { return GetSystemMetrics(SM_CYSCREEN); }
    static int PixelsPerInch();
};

}  // namespace vcl
