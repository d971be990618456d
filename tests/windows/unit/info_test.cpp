// Catches an information window that shows another read-me than this build's
// (an older copy in the temporary folder that start-up did not replace, unless
// it is held open), creates, changes or deletes a file in the working folder
// (the player's own read-me beside the installer, a folder nobody may write
// to), reports a read-me it cannot write more than once or stops working after
// it, opens a page other than a link's own fixed address whatever its field
// shows, or strays from its layout, fonts and tab order.
#include <gtest/gtest.h>

#include <algorithm>

#include <windows.h>
#include <richedit.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "IntroKit.h"
#include "Links.h"
#include "QDE_cz_info.h"
#include "QDE_cz_uvodni.h"
#include "ResourceStream.h"

using introkit::Place;
using introkit::PlaceOf;
using introkit::StartedProgram;
using introkit::Utf8;
using testkit::Answer;

namespace {

// Stands a helper program in for the web browser: registered as the program
// that opens https addresses, it writes each address it is given into a log.
// What the shell was asked to open is what reaches it. (Wine reads the handler
// from the merged classes root only, not from the user's own classes.)
class LinkCatcher {
public:
    LinkCatcher() {
        wchar_t self[MAX_PATH] = L"";
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring helper = self;
        helper = helper.substr(0, helper.find_last_of(L'\\') + 1) + L"link_catcher.exe";
        available_ = testkit::Exists(helper);
        RegCreateKeyExW(HKEY_CLASSES_ROOT, kKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_,
                        nullptr);
        wchar_t old[1024] = L"";
        DWORD size = sizeof old;
        hadValue_ =
            RegQueryValueExW(key_, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(old), &size) == ERROR_SUCCESS;
        old_ = old;
        Set(L"\"" + helper + L"\" \"" + log_.Path() + L"links.txt\" \"%1\"");
    }
    ~LinkCatcher() {
        if (hadValue_)
            Set(old_);
        else
            RegDeleteValueW(key_, nullptr);
        RegCloseKey(key_);
    }
    LinkCatcher(const LinkCatcher&) = delete;
    LinkCatcher& operator=(const LinkCatcher&) = delete;

    bool Available() const { return available_; }
    // The addresses opened so far, waiting up to a few seconds for `count` of them.
    std::vector<std::string> Opened(size_t count) const {
        std::vector<std::string> lines;
        const DWORD start = GetTickCount();
        do {
            lines.clear();
            const std::string text = testkit::ReadFileBytes(log_.Path() + L"links.txt");
            size_t from = 0;
            for (size_t at; (at = text.find('\n', from)) != std::string::npos; from = at + 1)
                lines.push_back(text.substr(from, at - from));
            if (lines.size() >= count) break;
            testkit::Pump(50);
        } while (GetTickCount() - start < 10000);
        return lines;
    }

private:
    void Set(const std::wstring& command) {
        RegSetValueExW(key_, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                       static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
    }
    static constexpr const wchar_t* kKey = L"https\\shell\\open\\command";
    testkit::TempFolder log_{L"links"};
    bool available_ = false;
    HKEY key_ = nullptr;
    bool hadValue_ = false;
    std::wstring old_;
};

std::string Payload(const wchar_t* name) {
    vcl::TResourceStream stream(GetModuleHandleW(nullptr), name, L"EXEFILE");
    return std::string(static_cast<const char*>(stream.Memory()), stream.Size());
}

// A rich text view's plain text, paragraphs ending in "\r" as it keeps them.
std::wstring RichText(HWND view) {
    GETTEXTLENGTHEX length{GTL_DEFAULT, 1200};
    const LRESULT n = SendMessageW(view, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    GETTEXTEX get{static_cast<DWORD>((n + 1) * sizeof(wchar_t)), GT_DEFAULT, 1200, nullptr, nullptr};
    const LRESULT got =
        SendMessageW(view, EM_GETTEXTEX, reinterpret_cast<WPARAM>(&get), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(got));
    return text;
}

// The character format of a rich text view: its default, or that of its whole text.
CHARFORMAT2W FormatOf(HWND view, bool wholeText) {
    CHARFORMAT2W format{};
    format.cbSize = sizeof format;
    if (wholeText) {
        CHARRANGE all{0, -1};
        SendMessageW(view, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&all));
    }
    SendMessageW(view, EM_GETCHARFORMAT, wholeText ? SCF_SELECTION : SCF_DEFAULT, reinterpret_cast<LPARAM>(&format));
    return format;
}

// The colours the window gives a field or text to draw with.
struct Colours {
    COLORREF text;
    COLORREF background;
};
Colours ColoursOf(HWND control) {
    HDC dc = CreateCompatibleDC(nullptr);
    SetTextColor(dc, RGB(1, 2, 3));
    SetBkColor(dc, RGB(4, 5, 6));
    wchar_t cls[32] = L"";
    GetClassNameW(control, cls, 32);
    const UINT message = _wcsicmp(cls, L"Edit") == 0 ? WM_CTLCOLOREDIT : WM_CTLCOLORSTATIC;
    SendMessageW(GetParent(control), message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control));
    const Colours colours{GetTextColor(dc), GetBkColor(dc)};
    DeleteDC(dc);
    return colours;
}

// The pointer a control shows when the mouse rests on it.
HCURSOR PointerOver(HWND control) {
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    SendMessageW(control, WM_SETCURSOR, reinterpret_cast<WPARAM>(control), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    return GetCursor();
}

}  // namespace

TEST(InfoWindow, LinksOpenTheirFixedPagesWhateverTheFieldsShow) {
    LinkCatcher browser;
    ASSERT_TRUE(browser.Available()) << "link_catcher.exe beside the test program (harness: QDE_HARNESS_FILES)";
    StartedProgram program;
    program.Start();
    program.ShowMainWindow();
    SendMessageW(Form1->Button3->Handle(), BM_CLICK, 0, 0);
    testkit::Pump(30);

    // Whatever the user typed into a field, its link opens its own page.
    introkit::Type(Form2->Edit1->Handle(), L"jinak ");
    introkit::Type(Form2->Edit2->Handle(), L"https://jinam.example ");
    ASSERT_NE(Form2->Edit1->Text(), L"Steam");
    const struct {
        vcl::TWinControl* link;
        const wchar_t* page;
    } links[] = {
        {Form2->Edit1, qde::links::kStorePage},
        {Form2->Edit2, qde::links::kSeriesPage},
        {Form2->RichEdit2, qde::links::kTranslatorPage},
    };
    std::vector<std::string> expected;
    for (const auto& l : links) {
        introkit::Click(l.link->Handle());
        expected.push_back(Utf8(l.page));
        EXPECT_EQ(browser.Opened(expected.size()), expected);
    }
    testkit::Pump(300);
    EXPECT_EQ(browser.Opened(3).size(), 3u) << "one page for each click";
    EXPECT_TRUE(program.Boxes().empty());
}

TEST(InfoWindow, Layout) {
    StartedProgram program;
    program.Start();
    HWND form = Form2->Handle();
    EXPECT_EQ(testkit::WindowText(form), L"Info o češtině...");
    RECT client{};
    GetClientRect(form, &client);
    EXPECT_EQ(client.right, 600);
    EXPECT_EQ(client.bottom, 500);
    const LONG style = GetWindowLongW(form, GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_FALSE(style & WS_THICKFRAME);
    EXPECT_EQ(GetClassLongPtrW(form, GCLP_HBRBACKGROUND), static_cast<ULONG_PTR>(COLOR_MENU + 1));
    EXPECT_EQ(GetWindow(form, GW_OWNER), Form1->Handle());

    const COLORREF menu = GetSysColor(COLOR_MENU);
    const COLORREF blue = RGB(0, 0, 255);
    const std::wstring underscores(73, L'_');
    const struct {
        const char* name;
        vcl::TWinControl* control;
        Place place;
        const wchar_t* text;  // nullptr: checked below
        int tabOrder;         // -1: takes no focus
    } rows[] = {
        {"Image1", Form2->Image1, {0, -1, 600, 74}, L"", -1},
        {"StaticText1", Form2->StaticText1, {0, 71, 600, 22}, underscores.c_str(), -1},
        {"StaticText2", Form2->StaticText2, {8, 91, 600, 20}, nullptr, -1},
        {"StaticText3", Form2->StaticText3, {0, 111, 600, 20}, nullptr, -1},
        {"StaticText4", Form2->StaticText4, {0, 127, 600, 22}, underscores.c_str(), -1},
        {"Button1", Form2->Button1, {250, 454, 100, 30}, L"Zavřít", 0},
        {"RichEdit1", Form2->RichEdit1, {30, 155, 540, 286}, nullptr, 1},
        {"Edit1", Form2->Edit1, {30, 457, 100, 35}, L"Steam", 2},
        // Grown to its text: "Brackwater Games" in bold needs more than the 100 pixels laid out.
        {"Edit2", Form2->Edit2, {136, 457, 0, 35}, L"Brackwater Games", 3},
        {"RichEdit2", Form2->RichEdit2, {385, 457, 185, 35}, nullptr, 4},
    };
    // All made, as at the first showing: the close button's place depends on the link before it.
    Form2->MakeControls();
    const auto& all = Form2->AllControls();
    EXPECT_EQ(all.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows) && i < all.size(); ++i) {
        SCOPED_TRACE(rows[i].name);
        HWND window = rows[i].control->Handle();
        EXPECT_EQ(all[i], rows[i].control) << "the order the window defines them";
        const Place place = PlaceOf(window);
        if (rows[i].control == Form2->Button1) {
            // It keeps 14 pixels after the second link, grown to its text.
            const Place link = PlaceOf(Form2->Edit2->Handle());
            EXPECT_EQ(place, (Place{std::max(250, link.left + link.width + 14), 454, 100, 30}));
        } else if (rows[i].place.width == 0) {
            EXPECT_GT(place.width, 100);
            EXPECT_EQ(place, (Place{rows[i].place.left, rows[i].place.top, place.width, rows[i].place.height}));
        } else {
            EXPECT_EQ(place, rows[i].place);
        }
        if (rows[i].text) {
            EXPECT_EQ(testkit::WindowText(window), rows[i].text);
        }
        EXPECT_EQ(rows[i].control->TabOrder, rows[i].tabOrder);
        EXPECT_TRUE(GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE);
        EXPECT_FALSE(GetWindowLongW(window, GWL_STYLE) & WS_BORDER) << "no border";
        EXPECT_FALSE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) << "no border";
    }
    EXPECT_EQ(Form2->Image1->PictureWidth(), 341);
    EXPECT_EQ(Form2->Image1->PictureHeight(), 66);

    // The credits and the separators: centred, in the window's font, on the menu colour.
    const std::wstring game = Form2->StaticText2->Text();
    EXPECT_NE(game.find(L"Brackwater Games"), std::wstring::npos) << Utf8(game);
    EXPECT_NE(game.find(L"2016"), std::wstring::npos) << Utf8(game);
    EXPECT_NE(Form2->StaticText3->Text().find(L"2017"), std::wstring::npos) << Utf8(Form2->StaticText3->Text());
    for (vcl::TWinControl* text : {Form2->StaticText1, Form2->StaticText2, Form2->StaticText3, Form2->StaticText4}) {
        EXPECT_EQ(GetWindowLongW(text->Handle(), GWL_STYLE) & SS_TYPEMASK, SS_CENTER);
        EXPECT_EQ(ColoursOf(text->Handle()).background, menu);
        const LOGFONTW font = introkit::FontOf(text->Handle());
        EXPECT_STREQ(font.lfFaceName, L"Tahoma");
        EXPECT_EQ(font.lfHeight, -13);
    }

    // The link fields: bold blue Tahoma 13 pixels on the menu colour, an arrow
    // for the mouse pointer.
    for (vcl::TWinControl* link : {Form2->Edit1, Form2->Edit2}) {
        const LOGFONTW font = introkit::FontOf(link->Handle());
        EXPECT_STREQ(font.lfFaceName, L"Tahoma");
        EXPECT_EQ(font.lfHeight, -13);
        EXPECT_EQ(font.lfWeight, FW_BOLD);
        EXPECT_EQ(font.lfCharSet, DEFAULT_CHARSET);
        const Colours colours = ColoursOf(link->Handle());
        EXPECT_EQ(colours.text, blue);
        EXPECT_EQ(colours.background, menu);
        EXPECT_EQ(PointerOver(link->Handle()), LoadCursorW(nullptr, IDC_ARROW));
    }

    // The read-me view: Tahoma 13 pixels in the Central European character set,
    // on the menu colour, a vertical scroll bar only, no zoom.
    HWND readme = Form2->RichEdit1->Handle();
    const CHARFORMAT2W text = FormatOf(readme, false);
    EXPECT_STREQ(text.szFaceName, L"Tahoma");
    EXPECT_EQ(text.yHeight, 13 * 15) << "twips";
    EXPECT_EQ(text.bCharSet, EASTEUROPE_CHARSET);
    EXPECT_FALSE(text.dwEffects & CFE_BOLD);
    EXPECT_TRUE(GetWindowLongW(readme, GWL_STYLE) & WS_VSCROLL);
    EXPECT_FALSE(GetWindowLongW(readme, GWL_STYLE) & WS_HSCROLL);
    EXPECT_EQ(SendMessageW(readme, EM_SETBKGNDCOLOR, 0, menu), static_cast<LRESULT>(menu)) << "the menu colour before";
    WPARAM numerator = 7;
    LPARAM denominator = 7;
    SendMessageW(readme, EM_GETZOOM, reinterpret_cast<WPARAM>(&numerator), reinterpret_cast<LPARAM>(&denominator));
    EXPECT_EQ(numerator, denominator) << "100 %";
    EXPECT_NE(PointerOver(readme), LoadCursorW(nullptr, IDC_ARROW)) << "a text cursor: it is not a link";

    // The third link: two lines, bold blue Tahoma 12 pixels, Central European.
    HWND third = Form2->RichEdit2->Handle();
    EXPECT_EQ(RichText(third), L"Další Tessarovy češtiny:\r" + std::wstring(qde::links::kTranslationSiteHost));
    for (bool wholeText : {false, true}) {
        const CHARFORMAT2W format = FormatOf(third, wholeText);
        EXPECT_STREQ(format.szFaceName, L"Tahoma");
        EXPECT_EQ(format.yHeight, 12 * 15);
        EXPECT_EQ(format.bCharSet, EASTEUROPE_CHARSET);
        EXPECT_TRUE(format.dwEffects & CFE_BOLD);
        EXPECT_EQ(format.crTextColor, blue);
    }
    EXPECT_EQ(SendMessageW(third, EM_SETBKGNDCOLOR, 0, menu), static_cast<LRESULT>(menu));
    EXPECT_EQ(PointerOver(third), LoadCursorW(nullptr, IDC_ARROW));
    EXPECT_TRUE(program.Boxes().empty());
}

TEST(InfoWindow, TabMovesThroughTheCloseButtonTheReadmeAndTheLinks) {
    StartedProgram program;
    program.Start();
    program.ShowMainWindow();
    SendMessageW(Form1->Button3->Handle(), BM_CLICK, 0, 0);
    testkit::Pump(30);
    const std::wstring readme = RichText(Form2->RichEdit1->Handle());
    auto focusName = [] {
        const struct {
            vcl::TWinControl* control;
            const char* name;
        } names[] = {{Form2->Button1, "Button1"},
                     {Form2->RichEdit1, "RichEdit1"},
                     {Form2->Edit1, "Edit1"},
                     {Form2->Edit2, "Edit2"},
                     {Form2->RichEdit2, "RichEdit2"}};
        for (const auto& n : names)
            if (n.control->Handle() == GetFocus()) return std::string(n.name);
        return std::string("(other)");
    };
    Form2->Button1->SetFocus();
    std::vector<std::string> seen;
    for (int i = 0; i < 6; ++i) {
        seen.push_back(focusName());
        if (GetFocus() == Form2->Edit1->Handle()) {
            DWORD start = 1, end = 2;
            SendMessageW(GetFocus(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
            EXPECT_EQ(start, end) << "entering a link field selects nothing";
        }
        introkit::PressKey(VK_TAB);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"Button1", "RichEdit1", "Edit1", "Edit2", "RichEdit2", "Button1"}));
    EXPECT_EQ(RichText(Form2->RichEdit1->Handle()), readme) << "Tab moves on, it is not typed";
    Form2->Close();
}

TEST(InfoWindow, ShowsTheReadmeInCzechAndLeavesNoCopyInTheWorkingFolder) {
    StartedProgram program;
    program.Start();
    const std::wstring readme = RichText(Form2->RichEdit1->Handle());
    EXPECT_EQ(readme.rfind(L"Quill Dawn - Embers\r", 0), 0u) << Utf8(readme.substr(0, 80));
    for (const wchar_t* czech : {L"Čeština 1.2", L"Překlad je určen výhradně", L"ř", L"ů", L"„Instalace češtiny“"})
        EXPECT_NE(readme.find(czech), std::wstring::npos) << Utf8(czech);
    EXPECT_EQ(testkit::ReadFileBytes(program.temp / L"QDE_cz_v12.rtf"), Payload(L"QDE_readme"));
    EXPECT_TRUE(testkit::ListFolder(program.work.Path()).empty()) << "the working folder keeps no read-me";

    // Loaded once, at creation: shown, closed and shown again, with the file
    // gone and text typed into the view, the window keeps what it had.
    DeleteFileW((program.temp / L"QDE_cz_v12.rtf").c_str());
    program.ShowMainWindow();
    SendMessageW(Form1->Button3->Handle(), BM_CLICK, 0, 0);
    testkit::Pump(30);
    CHARRANGE start{0, 0};
    SendMessageW(Form2->RichEdit1->Handle(), EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&start));
    introkit::Type(Form2->RichEdit1->Handle(), L"Poznámka: ");
    Form2->Close();
    SendMessageW(Form1->Button3->Handle(), BM_CLICK, 0, 0);
    testkit::Pump(30);
    EXPECT_EQ(RichText(Form2->RichEdit1->Handle()), L"Poznámka: " + readme);
    Form2->Close();
    EXPECT_TRUE(program.Boxes().empty());
}

// Whatever lies under the read-me's name in the temporary folder, the window
// shows this build's read-me and nothing is reported: a copy an earlier start
// (of another build, say) left is replaced, also a read-only one; one the
// player has open, or a folder of that name, stays as it is.
TEST(InfoWindow, WhateverIsInTheReadmesWayThisBuildsReadmeIsShown) {
    const std::string older =
        "{\\rtf1\\ansi\\ansicpg1250\\deff0{\\fonttbl{\\f0\\fcharset238 Tahoma;}}"
        "\\f0 Star\\'e1 \\'e8e\\'9atina\\par}";
    enum In { OlderCopy, ReadOnlyCopy, HeldForReading, HeldForWriting, Folder };
    const struct {
        const char* name;
        In what;
    } cases[] = {
        {"an older copy", OlderCopy},
        {"a read-only older copy", ReadOnlyCopy},
        {"an older copy a viewer holds, letting others only read it", HeldForReading},
        {"an older copy a program holds that writes it", HeldForWriting},
        {"a folder of that name", Folder},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartedProgram program;
        const std::wstring copy = program.temp / L"QDE_cz_v12.rtf";
        std::unique_ptr<testkit::HeldFile> held;
        if (c.what == Folder) {
            testkit::MakeFolder(copy);
        } else {
            testkit::WriteFileBytes(copy, older);
        }
        if (c.what == ReadOnlyCopy) testkit::SetReadOnly(copy, true);
        if (c.what == HeldForReading) held = std::make_unique<testkit::HeldFile>(copy, FILE_SHARE_READ);
        if (c.what == HeldForWriting)
            held = std::make_unique<testkit::HeldFile>(copy, FILE_SHARE_READ | FILE_SHARE_WRITE);
        program.Start();
        held.reset();

        const std::wstring shown = RichText(Form2->RichEdit1->Handle());
        EXPECT_EQ(shown.rfind(L"Quill Dawn - Embers\r", 0), 0u) << Utf8(shown.substr(0, 80));
        EXPECT_NE(shown.find(L"Čeština 1.2"), std::wstring::npos);
        EXPECT_EQ(RichText(Form2->RichEdit2->Handle()),
                  L"Další Tessarovy češtiny:\r" + std::wstring(qde::links::kTranslationSiteHost));
        EXPECT_TRUE(program.Boxes().empty()) << "nothing is reported";
        switch (c.what) {
            case OlderCopy:
            case ReadOnlyCopy: EXPECT_EQ(testkit::ReadFileBytes(copy), Payload(L"QDE_readme")); break;
            case HeldForReading:
            case HeldForWriting: EXPECT_EQ(testkit::ReadFileBytes(copy), older) << "replaced while held open"; break;
            case Folder: EXPECT_TRUE(testkit::ListFolder(copy + L"\\").empty()); break;
        }
        EXPECT_TRUE(testkit::ListFolder(program.work.Path()).empty());
    }
}

// The working folder is where the player started the installer: often the
// unpacked download, the installer and its read-me side by side, or a disc, a
// share or an archive viewer's folder that nobody may write to. Start-up
// writes nothing there and deletes nothing: the player's read-me stays as it
// was, no error box comes, and the window shows this build's read-me.
TEST(InfoWindow, TheWorkingFolderIsNeverWritten) {
    const std::string players = "{\\rtf1\\ansi The player's own copy\\par}";
    const struct {
        const char* name;
        bool readOnly;
    } cases[] = {{"the player's read-me beside the installer", false},
                 {"a working folder that can't be written", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StartedProgram program;
        std::wstring work = program.work.Path();
        if (c.readOnly) {
            // The root of Wine's Unix file system: not writable for the test user.
            work = L"Z:\\";
            const std::wstring probe = work + L"qdetest-probe.tmp";
            HANDLE h =
                CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                CloseHandle(h);
                std::cout << "[ SKIPPED  ] " << c.name << ": " << Utf8(work) << " is writable here\n";
                continue;
            }
            SetCurrentDirectoryW(work.c_str());
        } else {
            testkit::WriteFileBytes(work + L"QDE_cz_v12.rtf", players);
        }
        const std::vector<std::wstring> before = testkit::ListFolder(work);
        program.Start();

        EXPECT_TRUE(program.Boxes().empty()) << "nothing is reported";
        EXPECT_EQ(testkit::ListFolder(work), before);
        if (!c.readOnly) {
            EXPECT_EQ(testkit::ReadFileBytes(work + L"QDE_cz_v12.rtf"), players);
        }
        const std::wstring shown = RichText(Form2->RichEdit1->Handle());
        EXPECT_EQ(shown.rfind(L"Quill Dawn - Embers\r", 0), 0u) << Utf8(shown.substr(0, 80));
        EXPECT_EQ(testkit::ReadFileBytes(program.temp / L"QDE_cz_v12.rtf"), Payload(L"QDE_readme"));
    }
}

// A temporary folder the read-me can't be written into at all (here: one that
// does not exist): reported once, and the window still works.
TEST(InfoWindow, AReadmeThatCannotBeWrittenIsReportedOnceAndTheWindowStillWorks) {
    LinkCatcher browser;
    ASSERT_TRUE(browser.Available()) << "link_catcher.exe beside the test program (harness: QDE_HARNESS_FILES)";
    size_t opened = 0;
    {
        StartedProgram program;
        const std::wstring missing = program.temp / L"missing\\";
        SetEnvironmentVariableW(L"TMP", missing.c_str());
        SetEnvironmentVariableW(L"TEMP", missing.c_str());
        const std::wstring expected = L"Cannot create file \"" + missing + L"QDE_cz_v12.rtf\". ";
        program.Start({Answer::Ok, Answer::Ok, Answer::Ok});

        // The theme's, the read-me's and the first archive's.
        const auto boxes = program.Boxes();
        ASSERT_EQ(boxes.size(), 3u);
        EXPECT_EQ(boxes[1].caption, L"qde_tests");
        EXPECT_TRUE(boxes[1].icon);
        EXPECT_EQ(boxes[1].text.rfind(expected, 0), 0u) << Utf8(boxes[1].text);
        EXPECT_GT(boxes[1].text.size(), expected.size() + 1) << "the system's reason follows";
        EXPECT_EQ(RichText(Form2->RichEdit1->Handle()), L"") << "an empty read-me view";
        EXPECT_EQ(RichText(Form2->RichEdit2->Handle()), L"") << "an empty third link";
        EXPECT_TRUE(testkit::ListFolder(program.work.Path()).empty()) << "nothing in the working folder";

        // The rest works: the window opens and closes, the links open their pages.
        program.ShowMainWindow();
        SendMessageW(Form1->Button3->Handle(), BM_CLICK, 0, 0);
        testkit::Pump(30);
        EXPECT_TRUE(IsWindowVisible(Form2->Handle()));
        const struct {
            vcl::TWinControl* link;
            const wchar_t* page;
        } links[] = {{Form2->RichEdit2, qde::links::kTranslatorPage}, {Form2->Edit1, qde::links::kStorePage}};
        for (const auto& l : links) {
            introkit::Click(l.link->Handle());
            const auto pages = browser.Opened(++opened);
            ASSERT_EQ(pages.size(), opened);
            EXPECT_EQ(pages.back(), Utf8(l.page));
        }
        SendMessageW(Form2->Button1->Handle(), BM_CLICK, 0, 0);
        testkit::Pump(30);
        EXPECT_FALSE(IsWindowVisible(Form2->Handle()));
        EXPECT_TRUE(IsWindowEnabled(Form1->Handle()));
        EXPECT_EQ(program.Boxes().size(), 3u) << "nothing more reported";
    }
}
