// Catches a main window that strays from its layout or first state (the
// installation button enabled too early, the progress bar off its status-bar
// panel), a button class that does not wrap a long caption, secondary windows
// that leave it enabled or are made anew when shown again, and a DPI change
// that does not scale every control by the factor and back.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include <map>
#include <string>
#include <vector>

#include "Application.h"
#include "IntroKit.h"
#include "QDE_cz_info.h"
#include "QDE_cz_instalace.h"
#include "QDE_cz_uvodni.h"

using introkit::Place;
using introkit::PlaceOf;
using introkit::StartedProgram;
using introkit::Utf8;

namespace {

constexpr UINT kDpiChanged = 0x02E0;

std::wstring TextOf(HWND window) {
    return testkit::WindowText(window);
}

std::wstring PanelText(HWND bar, int index) {
    wchar_t text[256] = L"";
    SendMessageW(bar, SB_GETTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    return text;
}

RECT PanelRect(HWND bar, int index) {
    RECT r{};
    SendMessageW(bar, SB_GETRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&r));
    return r;
}

}  // namespace

TEST(MainWindow, LayoutAndFirstState) {
    StartedProgram program;
    program.Start();
    HWND form = Form1->Handle();

    // The window: caption, client area, a fixed frame with minimise but no
    // maximise button, the button-face background and the program's icon.
    EXPECT_EQ(TextOf(form), L"Quill Dawn - Embers CZ instalátor");
    RECT client{};
    GetClientRect(form, &client);
    EXPECT_EQ(client.right, 800);
    EXPECT_EQ(client.bottom, 450);
    const LONG style = GetWindowLongW(form, GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME) << "not sizeable";
    EXPECT_EQ(GetClassLongPtrW(form, GCLP_HBRBACKGROUND), static_cast<ULONG_PTR>(COLOR_BTNFACE + 1));
    EXPECT_EQ(reinterpret_cast<HICON>(GetClassLongPtrW(form, GCLP_HICON)), vcl::Application->Icon());
    EXPECT_EQ(Form1->CurrentPPI, 96);

    // Every control after creation, before the first showing.
    const struct {
        const char* name;
        vcl::TWinControl* control;
        Place place;
        const wchar_t* text;
        bool enabled;
        bool visible;
        int tabOrder;  // -1: takes no focus by Tab
    } rows[] = {
        {"Image1", Form1->Image1, {-1, -1, 801, 601}, L"", true, true, -1},
        {"Button1", Form1->Button1, {48, 368, 120, 30}, L"Instalace češtiny", false, true, 0},
        {"Button2", Form1->Button2, {296, 368, 150, 30}, L"Rozpoznání verze hry", true, true, 1},
        {"Button3", Form1->Button3, {576, 368, 120, 30}, L"Info o češtině...", true, true, 2},
        {"ProgressBar1", Form1->ProgressBar1, {535, 581, 210, 11}, L"", true, true, -1},
        // A status bar's own text is that of its first panel.
        {"StatusBar1", Form1->StatusBar1, {0, 427, 800, 23}, L"Verze češtiny: 1.2", true, true, -1},
        {"MediaPlayer1", Form1->MediaPlayer1, {766, 368, 29, 30}, L"", true, true, 5},
        {"Edit1", Form1->Edit1, {535, 147, 121, 24}, L"", true, false, 6},
    };
    const auto& all = Form1->AllControls();
    EXPECT_EQ(all.size(), std::size(rows)) << "no control more or less";
    for (size_t i = 0; i < std::size(rows) && i < all.size(); ++i) {
        const auto& row = rows[i];
        SCOPED_TRACE(row.name);
        HWND window = row.control->Handle();
        EXPECT_EQ(all[i], row.control) << "creation (painting) order";
        EXPECT_EQ(GetParent(window), form);
        EXPECT_EQ(PlaceOf(window), row.place);
        EXPECT_EQ(TextOf(window), row.text);
        EXPECT_EQ(IsWindowEnabled(window) != FALSE, row.enabled);
        EXPECT_EQ((GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0, row.visible);
        EXPECT_EQ(row.control->TabOrder, row.tabOrder);
        if (row.control != Form1->StatusBar1 && row.control != Form1->Image1 && row.control != Form1->MediaPlayer1) {
            const LOGFONTW font = introkit::FontOf(window);
            EXPECT_STREQ(font.lfFaceName, L"Tahoma");
            EXPECT_EQ(font.lfHeight, -13);
        }
    }
    // Later controls lie above earlier ones: the picture at the bottom.
    EXPECT_EQ(GetWindow(form, GW_CHILD), Form1->Edit1->Handle());
    EXPECT_EQ(GetWindow(Form1->Image1->Handle(), GW_HWNDNEXT), nullptr);
    EXPECT_EQ(Form1->Image1->PictureWidth(), 800);
    EXPECT_EQ(Form1->Image1->PictureHeight(), 450);

    // The status bar: five panels, panel 3 empty for the progress bar, panel 4
    // reading "100%" from the start and reaching the bar's right end.
    HWND bar = Form1->StatusBar1->Handle();
    const std::vector<std::wstring> texts = {L"Verze češtiny: 1.2", L"Pro verzi hry: Steam 5.3.0.9440",
                                             L"Průběh instalace češtiny:", L"", L"100%"};
    ASSERT_EQ(SendMessageW(bar, SB_GETPARTS, 0, 0), 5);
    int edges[5] = {};
    SendMessageW(bar, SB_GETPARTS, 5, reinterpret_cast<LPARAM>(edges));
    EXPECT_EQ(std::vector<int>(edges, edges + 5), (std::vector<int>{150, 360, 535, 745, -1}));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(PanelText(bar, i), texts[static_cast<size_t>(i)]) << "panel " << i;
    RECT barClient{};
    GetClientRect(bar, &barClient);
    EXPECT_GE(PanelRect(bar, 4).right, barClient.right - 2) << "the last panel reaches the end of the bar";

    // The progress bar: empty, 0 to 100, below the visible client area until the first showing.
    HWND progress = Form1->ProgressBar1->Handle();
    EXPECT_EQ(SendMessageW(progress, PBM_GETPOS, 0, 0), 0);
    EXPECT_EQ(SendMessageW(progress, PBM_GETRANGE, TRUE, 0), 0);
    EXPECT_EQ(SendMessageW(progress, PBM_GETRANGE, FALSE, 0), 100);
    EXPECT_GE(PlaceOf(progress).top, client.bottom);

    // Shown: it lies exactly over panel 3, its top and height taken from the panel.
    program.ShowMainWindow();
    EXPECT_TRUE(IsWindowVisible(form));
    EXPECT_EQ(GetParent(progress), bar);
    const RECT panel = PanelRect(bar, 3);
    EXPECT_EQ(PlaceOf(progress), (Place{535, panel.top, 210, panel.bottom - panel.top}));
    EXPECT_EQ(SendMessageW(progress, PBM_GETPOS, 0, 0), 0);
    EXPECT_EQ(PanelText(bar, 4), L"100%");
    EXPECT_FALSE(IsWindowEnabled(Form1->Button1->Handle())) << "still greyed out";
    EXPECT_FALSE(IsWindowVisible(Form1->Edit1->Handle())) << "never shown";

    // Showing again (restored after minimising) places it the same way.
    ShowWindow(form, SW_MINIMIZE);
    ShowWindow(form, SW_RESTORE);
    Form1->Show();
    testkit::Pump(30);
    EXPECT_EQ(PlaceOf(progress), (Place{535, panel.top, 210, panel.bottom - panel.top}));

    EXPECT_TRUE(program.Boxes().empty());
}

TEST(MainWindow, TabMovesThroughTheEnabledButtonsAndThePlayer) {
    StartedProgram program;
    program.Start();
    program.ShowMainWindow();
    auto focusName = [] {
        const std::map<HWND, std::string> names = {
            {Form1->Button1->Handle(), "Button1"}, {Form1->Button2->Handle(), "Button2"},
            {Form1->Button3->Handle(), "Button3"}, {Form1->MediaPlayer1->Handle(), "MediaPlayer1"},
            {Form1->Edit1->Handle(), "Edit1"},
        };
        const auto found = names.find(GetFocus());
        return found == names.end() ? std::string("(other)") : found->second;
    };
    // Button1 is disabled and Edit1 hidden: neither takes the focus.
    std::vector<std::string> seen;
    Form1->Button2->SetFocus();
    for (int i = 0; i < 4; ++i) {
        seen.push_back(focusName());
        introkit::PressKey(VK_TAB);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Button2", "Button3", "MediaPlayer1", "Button2"}));

    Form1->Button1->SetEnabled(true);  // as a recognition does
    seen.clear();
    Form1->Button1->SetFocus();
    for (int i = 0; i < 5; ++i) {
        seen.push_back(focusName());
        introkit::PressKey(VK_TAB);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Button1", "Button2", "Button3", "MediaPlayer1", "Button1"}));
}

TEST(MainWindow, OwnButtonClassWrapsALongCaption) {
    StartedProgram program;
    program.Start();
    for (vcl::TWinControl* button : {Form1->Button1, Form1->Button2, Form1->Button3})
        EXPECT_TRUE(GetWindowLongW(button->Handle(), GWL_STYLE) & BS_MULTILINE);

    // The same caption, too long for its width, on a button of the module's
    // class and on a plain push button of the same size.
    const std::wstring caption = L"Instalace češtiny do hry";
    auto* own = Form1->Make<TButton>(Form1, vcl::Bounds(40, 40, 120, 30), caption);
    auto* plain = Form1->Make<vcl::TButton>(Form1, vcl::Bounds(200, 40, 120, 30), caption);
    program.ShowMainWindow();
    EXPECT_TRUE(GetWindowLongW(own->Handle(), GWL_STYLE) & BS_MULTILINE);
    EXPECT_FALSE(GetWindowLongW(plain->Handle(), GWL_STYLE) & BS_MULTILINE);
    EXPECT_EQ(introkit::TextLines(own->Handle()), 2) << "wraps onto a second line";
    EXPECT_EQ(introkit::TextLines(plain->Handle()), 1) << "stays on one line, clipped";
    // The window's own captions fit on one line each (drawn in black: enabled).
    Form1->Button1->SetEnabled(true);
    for (vcl::TWinControl* button : {Form1->Button1, Form1->Button2, Form1->Button3})
        EXPECT_EQ(introkit::TextLines(button->Handle()), 1) << Utf8(button->Text());
}

namespace {

// The ways a person closes a secondary window.
enum class CloseBy { OwnButton, CloseButton, SystemMenu, AltF4 };
constexpr struct {
    CloseBy how;
    const char* name;
} kCloseWays[] = {
    {CloseBy::OwnButton, "its own button"},
    {CloseBy::CloseButton, "the title bar's close button"},
    {CloseBy::SystemMenu, "the system menu's Close"},
    {CloseBy::AltF4, "Alt+F4"},
};

void CloseWindow(vcl::TForm* form, vcl::TWinControl* ownButton, CloseBy how) {
    HWND window = form->Handle();
    switch (how) {
        case CloseBy::OwnButton: SendMessageW(ownButton->Handle(), BM_CLICK, 0, 0); break;
        case CloseBy::CloseButton: SendMessageW(window, WM_CLOSE, 0, 0); break;
        case CloseBy::SystemMenu: SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0); break;
        case CloseBy::AltF4: {
            // The key as the system delivers it to the focused control; the
            // default handling turns it into the system menu's Close.
            HWND focus = GetFocus() ? GetFocus() : window;
            SendMessageW(focus, WM_SYSKEYDOWN, VK_F4, 0x20000001);
            SendMessageW(focus, WM_SYSKEYUP, VK_F4, 0xE0000001);
            break;
        }
    }
    testkit::Pump(30);
}

}  // namespace

TEST(MainWindow, SecondaryWindowsDisableItWhileTheyAreOpen) {
    StartedProgram program;
    program.Start();
    program.ShowMainWindow();
    Form1->Button1->SetEnabled(true);  // as a recognition does

    struct Window {
        const char* name;
        vcl::TWinControl* opener;
        vcl::TForm* form;
        vcl::TWinControl* ownButton;  // "Zpět" / "Zavřít"
        HWND field;                   // typed into while open
    };
    const Window windows[] = {
        {"installation", Form1->Button1, Form3, Form3->Button4, Form3->LabeledEdit1->Handle()},
        {"information", Form1->Button3, Form2, Form2->Button1, Form2->Edit1->Handle()},
    };
    for (const Window& w : windows) {
        std::wstring typed = testkit::WindowText(w.field);
        for (const auto& way : kCloseWays) {
            SCOPED_TRACE(std::string(w.name) + " window closed by " + way.name);
            ASSERT_TRUE(IsWindowEnabled(Form1->Handle()));
            SendMessageW(w.opener->Handle(), BM_CLICK, 0, 0);  // returns at once: not modal
            testkit::Pump(30);
            EXPECT_TRUE(IsWindowVisible(w.form->Handle()));
            EXPECT_FALSE(IsWindowEnabled(Form1->Handle()));
            EXPECT_EQ(GetWindow(w.form->Handle(), GW_OWNER), Form1->Handle());
            EXPECT_EQ(testkit::WindowText(w.field), typed) << "kept from the last time";
            // Typing into the window, then closing it: hidden, not destroyed.
            SetFocus(w.field);
            introkit::Type(w.field, L"x");
            ASSERT_NE(testkit::WindowText(w.field), typed);
            typed = testkit::WindowText(w.field);
            CloseWindow(w.form, w.ownButton, way.how);
            EXPECT_TRUE(IsWindow(w.form->Handle()));
            EXPECT_FALSE(IsWindowVisible(w.form->Handle()));
            EXPECT_TRUE(IsWindowEnabled(Form1->Handle()));
            EXPECT_TRUE(IsWindowVisible(Form1->Handle())) << "closing a secondary window does not end the program";
            EXPECT_FALSE(vcl::Application->Terminated());
        }
    }
    EXPECT_TRUE(program.Boxes().empty());
}

TEST(MainWindow, ShowingAnOpenWindowAgainOnlyBringsItToTheFront) {
    StartedProgram program;
    program.Start();
    program.ShowMainWindow();
    int shown = 0;
    Form2->OnShow = [&](vcl::TObject* sender) {
        ++shown;
        Form2->FormShow(sender);
    };
    Form1->Button3Click(nullptr);
    Form1->Button3Click(nullptr);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(IsWindowVisible(Form2->Handle()));
    Form2->Close();
    EXPECT_TRUE(IsWindowEnabled(Form1->Handle()));
}

namespace {

// Every control's place and font, by control.
struct Snapshot {
    RECT client;
    std::vector<Place> places;
    std::vector<int> fonts;  // the control's drawn font height; 0 when it has none
    std::vector<int> panels;
};

Snapshot Take() {
    Snapshot s{};
    GetClientRect(Form1->Handle(), &s.client);
    for (vcl::TWinControl* c : Form1->AllControls()) {
        s.places.push_back(PlaceOf(c->Handle()));
        s.fonts.push_back(SendMessageW(c->Handle(), WM_GETFONT, 0, 0) ? introkit::FontOf(c->Handle()).lfHeight : 0);
    }
    int edges[5] = {};
    SendMessageW(Form1->StatusBar1->Handle(), SB_GETPARTS, 5, reinterpret_cast<LPARAM>(edges));
    s.panels.assign(edges, edges + 5);
    return s;
}

void ChangeDpi(int dpi) {
    RECT suggested{};
    GetWindowRect(Form1->Handle(), &suggested);
    SendMessageW(Form1->Handle(), kDpiChanged, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    testkit::Pump(30);
}

const char* NameOf(size_t index) {
    static const char* const names[] = {"Image1",       "Button1",    "Button2",      "Button3",
                                        "ProgressBar1", "StatusBar1", "MediaPlayer1", "Edit1"};
    return index < std::size(names) ? names[index] : "(added)";
}

}  // namespace

// The harness's screen is 1024 x 768, and the system keeps a window within the
// screen's size. Let the window grow as it would on a larger monitor. (At 144
// DPI and more the main window takes the largest scale that fits this screen:
// that, and 96 -> 144 -> 96 on a screen large enough, is tests/windows/scale.)
LRESULT CALLBACK OnALargerMonitor(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR) {
    const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
    if (message == WM_GETMINMAXINFO) reinterpret_cast<MINMAXINFO*>(lParam)->ptMaxTrackSize = POINT{4000, 4000};
    return result;
}

TEST(MainWindow, DpiChangeScalesByTheFactorAndBackRestoresEveryControl) {
    StartedProgram program;
    program.Start();
    program.ShowMainWindow();
    SetWindowSubclass(Form1->Handle(), &OnALargerMonitor, 1, 0);
    const Snapshot before = Take();

    // A DPI below the range counts as 96, the DPI the window has: nothing changes.
    ChangeDpi(48);
    EXPECT_EQ(Form1->CurrentPPI, 96);
    EXPECT_EQ(Take().places, before.places);

    for (int dpi : {120}) {
        SCOPED_TRACE("DPI " + std::to_string(dpi));
        const double factor = dpi / 96.0;
        ChangeDpi(dpi);
        const Snapshot large = Take();
        EXPECT_EQ(Form1->CurrentPPI, dpi);
        EXPECT_NEAR(large.client.right, 800 * factor, 0.5);
        EXPECT_NEAR(large.client.bottom, 450 * factor, 0.5);
        ASSERT_EQ(large.places.size(), before.places.size());
        for (size_t i = 0; i < before.places.size(); ++i) {
            SCOPED_TRACE(NameOf(i));
            const Place& b = before.places[i];
            const Place& l = large.places[i];
            // Rounded to the nearest pixel: within one of the exact product.
            EXPECT_NEAR(l.left, b.left * factor, 1.0);
            EXPECT_NEAR(l.top, b.top * factor, 1.0);
            EXPECT_NEAR(l.width, b.width * factor, 1.0);
            EXPECT_NEAR(l.height, b.height * factor, 1.0);
            if (before.fonts[i] != 0) {
                EXPECT_NEAR(large.fonts[i], before.fonts[i] * factor, 1.0);
            }
        }
        // The status bar stays docked to the bottom, as wide as the window.
        const Place bar = PlaceOf(Form1->StatusBar1->Handle());
        EXPECT_EQ(bar.top + bar.height, large.client.bottom);
        EXPECT_EQ(bar.width, large.client.right);
        for (size_t i = 0; i + 1 < before.panels.size(); ++i)
            EXPECT_NEAR(large.panels[i], before.panels[i] * factor, 2.0);
        if (dpi == 120) {
            EXPECT_EQ(large.panels, (std::vector<int>{188, 450, 669, 931, -1}));
        }

        // The same DPI again changes nothing.
        ChangeDpi(dpi);
        const Snapshot again = Take();
        EXPECT_EQ(again.client.right, large.client.right);
        EXPECT_EQ(again.places, large.places);
        EXPECT_EQ(again.fonts, large.fonts);

        ChangeDpi(96);
        const Snapshot back = Take();
        EXPECT_EQ(Form1->CurrentPPI, 96);
        EXPECT_EQ(back.client.right, 800);
        EXPECT_EQ(back.client.bottom, 450);
        for (size_t i = 0; i < before.places.size(); ++i) {
            SCOPED_TRACE(NameOf(i));
            EXPECT_EQ(back.places[i], before.places[i]);
            EXPECT_EQ(back.fonts[i], before.fonts[i]);
        }
        EXPECT_EQ(back.panels, before.panels);
    }
    RemoveWindowSubclass(Form1->Handle(), &OnALargerMonitor, 1);
}

TEST(MainWindow, ManifestDeclaresPerMonitorDpiAwareness) {
    // The test program carries the program's own manifest.
    HRSRC info = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24) /* RT_MANIFEST */);
    ASSERT_NE(info, nullptr);
    const char* data = static_cast<const char*>(LockResource(LoadResource(nullptr, info)));
    const std::string manifest(data, SizeofResource(nullptr, info));
    EXPECT_NE(manifest.find(">true/pm</dpiAware>"), std::string::npos) << manifest;
    EXPECT_NE(manifest.find(">PerMonitorV2, PerMonitor</dpiAwareness>"), std::string::npos) << manifest;
}
