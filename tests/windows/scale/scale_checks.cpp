// The checks a child of scale_test.cpp or fitting_test.cpp runs at the system
// DPI its parent set: the program's three windows created as at start-up and
// measured against their design (pixels at 96 DPI) at the screen's scale,
// every text measured in its control's own font. These tests run only in such
// a child (ctest does not list them).
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "Application.h"
#include "Exceptions.h"
#include "InstallerMessages.h"
#include "IntroKit.h"
#include "QDE_cz_info.h"
#include "QDE_cz_instalace.h"
#include "QDE_cz_uvodni.h"
#include "ScaleKit.h"

using introkit::Place;
using introkit::PlaceOf;
using testkit::StartedProgram;
using testkit::Utf8;

namespace {

constexpr UINT kDpiChanged = 0x02E0;
constexpr UINT kGetDpiScaledSize = 0x02E4;

struct Window {
    const char* name;
    vcl::TForm* form;
    int width, height;  // the client area as designed
};
std::vector<Window> Windows() {
    return {{"main window", Form1, 800, 450},
            {"information window", Form2, 600, 500},
            {"installation window", Form3, 599, 275}};
}

// The DPI the parent set; a child the system did not give it to ends at once,
// before anything of the program is made, with the code that says so.
int RequireAskedDpi() {
    const int asked = scalekit::AskedDpi();
    HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    const int seen = scalekit::SystemDpiOf(probe);
    DestroyWindow(probe);
    if (asked != 0 && seen != asked) {
        std::printf("the system gave the program %d DPI, not the %d asked for\n", seen, asked);
        std::fflush(stdout);
        ExitProcess(scalekit::kDpiNotTaken);
    }
    return asked != 0 ? asked : seen;
}

bool IsClass(HWND window, const wchar_t* name) {
    return lstrcmpiW(testkit::ClassOf(window).c_str(), name) == 0;
}

std::wstring Describe(vcl::TWinControl* control) {
    HWND window = control->Handle();
    return testkit::ClassOf(window) + L" \"" + testkit::WindowText(window) + L"\"";
}

// Every control against its design at scale `s`, within `slack` pixels (the
// rounding of the product). Controls placed by the program itself at run time
// are checked against what places them.
void ExpectControlsAtScale(vcl::TForm& form, double s, double slack, int dpi) {
    RECT client{};
    GetClientRect(form.Handle(), &client);
    vcl::TWinControl* previous = nullptr;
    for (vcl::TWinControl* control : form.AllControls()) {
        vcl::TWinControl* field = previous;
        previous = control;
        if (!control->HandleAllocated()) continue;  // never shown (the main window's Edit1)
        HWND window = control->Handle();
        SCOPED_TRACE(Utf8(Describe(control)));
        const Place p = PlaceOf(window);
        const RECT d = control->DesignBounds();
        const double width = (d.right - d.left) * s;
        if (d.right == d.left && field) {
            // A field's label: above its field, left-aligned, 3 pixels between.
            const Place f = PlaceOf(field->Handle());
            EXPECT_EQ(p.left, f.left);
            EXPECT_NEAR(p.top + p.height + 3 * s, f.top, 1.0);
        } else if (control == Form1->StatusBar1) {
            // Docked to the bottom, as wide as the window.
            EXPECT_EQ(p.left, 0);
            EXPECT_EQ(p.width, client.right);
            EXPECT_EQ(p.top + p.height, client.bottom);
            EXPECT_NEAR(p.height, 23 * s, 1.0);
            int edges[5] = {};
            SendMessageW(window, SB_GETPARTS, 5, reinterpret_cast<LPARAM>(edges));
            const int widths[4] = {150, 210, 175, 210};
            for (int i = 0; i < 4; ++i) {
                const int drawn = edges[i] - (i ? edges[i - 1] : 0);
                EXPECT_GE(drawn, widths[i] * s - 1) << "panel " << i;
                if (drawn > widths[i] * s + 1)
                    std::printf("grown to its text at %d DPI: status panel %d, %d px instead of %.0f\n", dpi, i, drawn,
                                widths[i] * s);
                else
                    EXPECT_NEAR(drawn, widths[i] * s, 2.0) << "panel " << i;
            }
            EXPECT_EQ(edges[4], -1);
        } else if (control == Form1->ProgressBar1 && GetParent(window) == Form1->StatusBar1->Handle()) {
            // Over status panel 3, wherever the panels before it end.
            int edges[5] = {};
            SendMessageW(Form1->StatusBar1->Handle(), SB_GETPARTS, 5, reinterpret_cast<LPARAM>(edges));
            EXPECT_EQ(p.left, edges[2]);
            EXPECT_EQ(p.width, edges[3] - edges[2]);
        } else if (control == Form2->Button1) {
            // Moved right where the second link grew: 14 pixels (at 96 DPI) after it.
            const Place link = PlaceOf(Form2->Edit2->Handle());
            const double left = std::max(d.left * s, link.left + link.width + 14 * s);
            if (left > d.left * s + 1) std::printf("moved at %d DPI: the close button, to %d\n", dpi, p.left);
            EXPECT_NEAR(p.left, left, 1.0);
            EXPECT_NEAR(p.top, d.top * s, slack);
            EXPECT_NEAR(p.width, width, slack);
            EXPECT_NEAR(p.height, (d.bottom - d.top) * s, slack);
            EXPECT_LT(p.left + p.width, PlaceOf(Form2->RichEdit2->Handle()).left) << "before the third link";
        } else {
            EXPECT_NEAR(p.left, d.left * s, slack);
            EXPECT_NEAR(p.top, d.top * s, slack);
            EXPECT_NEAR(p.height, (d.bottom - d.top) * s, slack);
            if (control->GrowToText && p.width > width + 1) {
                std::printf("grown to its text at %d DPI: %s, %d px instead of %.0f\n", dpi,
                            Utf8(Describe(control)).c_str(), p.width, width);
                // Grown, it covers none of its neighbours (the pictures lie under all).
                const RECT grown = introkit::RectInParent(window);
                for (vcl::TWinControl* other : form.AllControls()) {
                    if (other == control || !other->HandleAllocated() || IsClass(other->Handle(), L"TImage") ||
                        GetParent(other->Handle()) != GetParent(window))
                        continue;
                    RECT theirs = introkit::RectInParent(other->Handle()), common{};
                    EXPECT_FALSE(IntersectRect(&common, &grown, &theirs)) << Utf8(Describe(other));
                }
            } else {
                EXPECT_NEAR(p.width, width, slack);
            }
        }
        // Fonts at scale: the form's 13 pixels (or the control's own), the
        // status bar the system's status font at this DPI.
        if (SendMessageW(window, WM_GETFONT, 0, 0) && !IsClass(window, RICHEDIT_CLASSW)) {
            const LOGFONTW font = introkit::FontOf(window);
            if (control == Form1->StatusBar1) {
                NONCLIENTMETRICSW metrics{};
                metrics.cbSize = sizeof metrics;
                SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
                EXPECT_STREQ(font.lfFaceName, metrics.lfStatusFont.lfFaceName);
            } else {
                EXPECT_NEAR(std::abs(font.lfHeight), std::abs(control->Font.Height) * s, 1.0);
            }
        }
    }
}

// A text's extent in the window's own font: on one line, or wrapped at `width`.
RECT Extent(HWND window, const std::wstring& text, int wrapWidth) {
    HDC dc = GetDC(window);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(window, WM_GETFONT, 0, 0)));
    RECT r{0, 0, wrapWidth, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
              DT_CALCRECT | DT_NOPREFIX | (wrapWidth > 0 ? DT_WORDBREAK : DT_SINGLELINE));
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return r;
}

// Every text the window shows fits the rectangle it is drawn in, less the
// margins the system draws there (3 pixels a side in buttons and status-bar
// panels, 1 in borderless edit fields).
void ExpectEveryTextFits(vcl::TForm& form) {
    for (vcl::TWinControl* control : form.AllControls()) {
        if (!control->HandleAllocated() || !IsWindowVisible(control->Handle())) continue;
        HWND window = control->Handle();
        SCOPED_TRACE(Utf8(Describe(control)));
        RECT client{};
        GetClientRect(window, &client);
        const std::wstring text = testkit::WindowText(window);
        const LONG style = GetWindowLongW(window, GWL_STYLE);
        if (IsClass(window, L"Button")) {
            const bool wraps = style & BS_MULTILINE;
            const RECT r = Extent(window, text, wraps ? client.right - 6 : 0);
            EXPECT_LE(r.right, client.right - 6);
            EXPECT_LE(r.bottom, client.bottom - 6);
        } else if (IsClass(window, L"Static") && !text.empty()) {
            const bool wraps = (style & SS_TYPEMASK) == SS_CENTER || (style & SS_TYPEMASK) == SS_LEFT;
            const RECT r = Extent(window, text, wraps ? client.right : 0);
            EXPECT_LE(r.right, client.right);
            EXPECT_LE(r.bottom, client.bottom);
            if (wraps) {
                EXPECT_EQ(r.bottom, Extent(window, text, 0).bottom) << "on one line";
            }
        } else if (IsClass(window, L"Edit") && !text.empty()) {
            const RECT r = Extent(window, text, 0);
            EXPECT_LE(r.right, client.right - 2);
            EXPECT_LE(r.bottom, client.bottom);
        } else if (IsClass(window, STATUSCLASSNAMEW)) {
            for (int i = 0; i < 4; ++i) {
                wchar_t panel[256] = L"";
                SendMessageW(window, SB_GETTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(panel));
                if (!*panel) continue;
                RECT drawn{};
                SendMessageW(window, SB_GETRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&drawn));
                const RECT r = Extent(window, panel, 0);
                EXPECT_LE(r.right, drawn.right - drawn.left - 6) << Utf8(panel);
                EXPECT_LE(r.bottom, drawn.bottom - drawn.top) << Utf8(panel);
            }
        } else if (control == Form2->RichEdit2) {
            // The third link's two lines, neither wrapped nor cut below.
            EXPECT_EQ(SendMessageW(window, EM_GETLINECOUNT, 0, 0), 2);
            POINTL first{}, second{};
            SendMessageW(window, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&first), 0);
            SendMessageW(window, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&second),
                         SendMessageW(window, EM_LINEINDEX, 1, 0));
            EXPECT_LE(second.y + (second.y - first.y), client.bottom);
        }
    }
}

// What a message box shows cut, read while it is up: its text and each
// button's caption measured in the control's own font against the rectangle
// it is drawn in (a button's less 3 pixels a side). Empty: nothing cut.
std::vector<std::string> CutInBox(HWND box) {
    std::vector<std::string> cut;
    const std::string caption = Utf8(testkit::WindowText(box));
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        std::wstring text = testkit::WindowText(child);
        if (!IsWindowVisible(child) || text.empty()) continue;
        RECT client{};
        GetClientRect(child, &client);
        const bool button = IsClass(child, L"Button");
        if (button) text.erase(std::remove(text.begin(), text.end(), L'&'), text.end());
        const int margin = button ? 3 : 0;
        const int width = client.right - 2 * margin, height = client.bottom - 2 * margin;
        const RECT r = Extent(child, text, button ? 0 : width);
        if (r.right > width || r.bottom > height)
            cut.push_back(caption + ": " + Utf8(testkit::ClassOf(child)) + " \"" + Utf8(text) + "\" needs " +
                          std::to_string(r.right) + " x " + std::to_string(r.bottom) + ", has " +
                          std::to_string(width) + " x " + std::to_string(height));
    }
    return cut;
}

// Every control's place and font, and the client area.
struct Snapshot {
    RECT client{};
    std::vector<Place> places;
    std::vector<int> fonts;
    bool operator==(const Snapshot& o) const {
        return EqualRect(&client, &o.client) && places == o.places && fonts == o.fonts;
    }
};
Snapshot Take(vcl::TForm& form) {
    Snapshot s;
    GetClientRect(form.Handle(), &s.client);
    for (vcl::TWinControl* c : form.AllControls()) {
        if (!c->HandleAllocated()) continue;
        s.places.push_back(PlaceOf(c->Handle()));
        s.fonts.push_back(SendMessageW(c->Handle(), WM_GETFONT, 0, 0) ? introkit::FontOf(c->Handle()).lfHeight : 0);
    }
    return s;
}

void ChangeDpi(vcl::TForm& form, int dpi, const RECT& suggested) {
    RECT copy = suggested;
    SendMessageW(form.Handle(), kDpiChanged, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&copy));
    testkit::Pump(30);
}
void ChangeDpi(vcl::TForm& form, int dpi, bool zeroRect = false) {
    RECT suggested{};
    if (!zeroRect) GetWindowRect(form.Handle(), &suggested);
    ChangeDpi(form, dpi, suggested);
}

// What the window answers to WM_GETDPISCALEDSIZE for `dpi` (the system asks it
// before a DPI change, to suggest a rectangle of that size).
SIZE AskedScaledSize(vcl::TForm& form, int dpi) {
    SIZE size{1, 1};
    EXPECT_EQ(SendMessageW(form.Handle(), kGetDpiScaledSize, static_cast<WPARAM>(dpi), reinterpret_cast<LPARAM>(&size)),
              TRUE)
        << "WM_GETDPISCALEDSIZE answered";
    return size;
}

// The client size within an outer size at `dpi`, by the system's own frame.
SIZE ClientWithin(vcl::TForm& form, SIZE outer, int dpi) {
    using AdjustFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
    const auto adjust = reinterpret_cast<AdjustFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "AdjustWindowRectExForDpi")));
    RECT frame{};
    const DWORD style = static_cast<DWORD>(GetWindowLongW(form.Handle(), GWL_STYLE));
    const DWORD exStyle = static_cast<DWORD>(GetWindowLongW(form.Handle(), GWL_EXSTYLE));
    if (!adjust || !adjust(&frame, style, FALSE, exStyle, static_cast<UINT>(dpi)))
        AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    return SIZE{outer.cx - (frame.right - frame.left), outer.cy - (frame.bottom - frame.top)};
}

}  // namespace

TEST(AtSystemDpi, EveryWindowIsItsDesignAtTheScreensScaleAndNoTextIsCut) {
    const int dpi = RequireAskedDpi();
    StartedProgram program;
    program.Start();
    program.ShowMainWindow();
    const double s = dpi / 96.0;
    for (const Window& w : Windows()) {
        SCOPED_TRACE(w.name);
        w.form->Show();
        testkit::Pump(50);
        EXPECT_EQ(w.form->CurrentPPI, dpi);
        RECT client{};
        GetClientRect(w.form->Handle(), &client);
        EXPECT_NEAR(client.right, w.width * s, 1.0);
        EXPECT_NEAR(client.bottom, w.height * s, 1.0);
        ExpectControlsAtScale(*w.form, s, 1.0, dpi);
        ExpectEveryTextFits(*w.form);
        if (w.form != Form1) w.form->Close();
    }
    EXPECT_TRUE(program.Boxes().empty());
}

// From the screen's DPI to 96 (or, at 96, to 144) and back, on each window:
// at 96 exactly the design, and back exactly as it was.
TEST(AtSystemDpi, ADpiChangeGoesByTheDesignAndBackExactly) {
    const int dpi = RequireAskedDpi();
    const int other = dpi == 96 ? 144 : 96;
    StartedProgram program;
    program.Start();
    program.ShowMainWindow();
    for (const Window& w : Windows()) {
        SCOPED_TRACE(w.name);
        vcl::TForm& form = *w.form;
        form.Show();
        testkit::Pump(50);
        const Snapshot before = Take(form);
        RECT place{};
        GetWindowRect(form.Handle(), &place);

        // Asked first for its size at the other DPI: the client size it then takes.
        const SIZE answered = ClientWithin(form, AskedScaledSize(form, other), other);

        // The suggested rectangle of no size is not taken: the window stays where it is.
        ChangeDpi(form, other, true);
        EXPECT_EQ(form.CurrentPPI, other);
        RECT moved{};
        GetWindowRect(form.Handle(), &moved);
        EXPECT_EQ(moved.left, place.left);
        EXPECT_EQ(moved.top, place.top);
        const Snapshot there = Take(form);
        const double s = other / 96.0;
        EXPECT_NEAR(there.client.right, w.width * s, other == 96 ? 0.0 : 1.0);
        EXPECT_NEAR(there.client.bottom, w.height * s, other == 96 ? 0.0 : 1.0);
        EXPECT_EQ(answered.cx, there.client.right) << "the size WM_GETDPISCALEDSIZE gave";
        EXPECT_EQ(answered.cy, there.client.bottom) << "the size WM_GETDPISCALEDSIZE gave";
        ExpectControlsAtScale(form, s, other == 96 ? 0.0 : 1.0, other);
        ExpectEveryTextFits(form);

        ChangeDpi(form, other);
        EXPECT_TRUE(Take(form) == there) << "the same DPI again changes nothing";

        // Back at the system's own DPI (whose frame the window has), through a
        // suggested rectangle of the size the window asked for: it takes that
        // rectangle exactly, and exactly its first layout.
        const SIZE back = AskedScaledSize(form, dpi);
        RECT now{};
        GetWindowRect(form.Handle(), &now);
        const RECT suggested{now.left + 7, now.top + 5, now.left + 7 + back.cx, now.top + 5 + back.cy};
        ChangeDpi(form, dpi, suggested);
        EXPECT_EQ(form.CurrentPPI, dpi);
        RECT taken{};
        GetWindowRect(form.Handle(), &taken);
        EXPECT_TRUE(EqualRect(&taken, &suggested)) << "the suggested rectangle, taken as it is";
        EXPECT_TRUE(Take(form) == before) << "back at the first DPI: exactly the first layout";
        if (&form != Form1) form.Close();
    }
    EXPECT_TRUE(program.Boxes().empty());
}

// The boxes are dialogs of the system's drawing (the error box the system's
// own message box): at the screen's scale no text or button caption in them
// is cut.
TEST(AtSystemDpi, NoMessageBoxCutsItsTextOrButtons) {
    RequireAskedDpi();
    const int messages = static_cast<int>(qde::InstallerMessage::count);
    std::mutex mutex;
    std::vector<std::string> cut;
    std::vector<testkit::Answer> answers;
    for (int i = 0; i <= messages; ++i)
        answers.push_back(testkit::Answer::Inspect([&](HWND box) {
            const std::vector<std::string> found = CutInBox(box);
            const std::lock_guard<std::mutex> lock(mutex);
            cut.insert(cut.end(), found.begin(), found.end());
        }));
    StartedProgram program;
    program.Start(answers);
    program.ShowMainWindow();
    for (int i = 0; i < messages; ++i)
        qde::ShowTitledMessage(qde::InstallerMessageText(static_cast<qde::InstallerMessage>(i)));
    vcl::Application->ShowException(vcl::EInOutError(32));
    const std::vector<testkit::SeenBox> boxes = program.Boxes();
    EXPECT_EQ(boxes.size(), static_cast<size_t>(messages + 1));
    for (const testkit::SeenBox& box : boxes) EXPECT_TRUE(box.answered) << Utf8(box.caption);
    const std::lock_guard<std::mutex> lock(mutex);
    for (const std::string& what : cut) ADD_FAILURE() << "cut: " << what;
}

TEST(OnASmallScreen, EachWindowTakesTheLargestScaleThatFitsTheWorkArea) {
    const int dpi = RequireAskedDpi();
    StartedProgram program;
    program.Start();
    program.ShowMainWindow();
    for (const Window& w : Windows()) {
        SCOPED_TRACE(w.name);
        w.form->Show();
        testkit::Pump(50);
        RECT outer{}, client{};
        GetWindowRect(w.form->Handle(), &outer);
        GetClientRect(w.form->Handle(), &client);
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        GetMonitorInfoW(MonitorFromWindow(w.form->Handle(), MONITOR_DEFAULTTONEAREST), &monitor);
        const int workWidth = monitor.rcWork.right - monitor.rcWork.left;
        const int workHeight = monitor.rcWork.bottom - monitor.rcWork.top;
        const int frameWidth = (outer.right - outer.left) - client.right;
        const int frameHeight = (outer.bottom - outer.top) - client.bottom;
        const int ppi = w.form->CurrentPPI;
        EXPECT_LT(ppi, dpi) << "at " << dpi << " DPI it is larger than the screen";
        EXPECT_GE(ppi, 96);
        EXPECT_LE(outer.right - outer.left, workWidth);
        EXPECT_LE(outer.bottom - outer.top, workHeight);
        const double next = (ppi + 1) / 96.0;
        EXPECT_TRUE(std::lround(w.width * next) + frameWidth > workWidth ||
                    std::lround(w.height * next) + frameHeight > workHeight)
            << "at " << ppi + 1 << " DPI it would still have fitted";
        const double s = ppi / 96.0;
        EXPECT_NEAR(client.right, w.width * s, 1.0);
        EXPECT_NEAR(client.bottom, w.height * s, 1.0);
        // Asked for its size at this DPI, it answers the size it has.
        const SIZE answered = AskedScaledSize(*w.form, dpi);
        EXPECT_EQ(answered.cx, outer.right - outer.left);
        EXPECT_EQ(answered.cy, outer.bottom - outer.top);
        ExpectControlsAtScale(*w.form, s, 1.0, dpi);
        ExpectEveryTextFits(*w.form);
        if (w.form != Form1) w.form->Close();
    }
}
