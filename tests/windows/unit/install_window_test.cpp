// Catches an installation window that strays from its layout, styles or tab
// order; an Enter in the path field that types instead of installing; a
// closing that leaves the main window disabled or loses the path; a quit that
// ends the program without the player's Yes; a browse that judges the chosen
// file by anything but its size, changes the path field on an error or a
// cancel, or keeps the file open after its message; and a browse dialog that
// does not start in the path field's folder.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>

#include <algorithm>
#include <functional>

#include "Application.h"
#include "InstallKit.h"
#include "QDE_cz_instalace.h"
#include "QDE_cz_uvodni.h"

using namespace installkit;
using namespace testkit;
using qde::InstallerMessage;

namespace {

// Size given to every file the browse test expects to be accepted; the other folder's file gets
// one byte more, so only its size differs.
constexpr std::int64_t kKnownSize = 20789248;

// GetWindowRect gives screen coordinates. MapWindowPoints with a count of 2 converts the RECT's
// two corners as POINTs into the parent's client coordinates, so the result compares directly with
// the design bounds.
RECT ParentRect(HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Formats as "left,top widthxheight". For example, a rect from 32,40 to 465,64 becomes "32,40
// 433x24". Comparing these strings makes a failed placement readable in the report.
std::string Describe(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
           std::to_string(r.bottom - r.top);
}

// Shows the installation window the player's way: the main window's
// "Instalace češtiny", usable once recognition has run.
void OpenInstallationWindow() {
    // Enables the button directly rather than running recognition, so the click reaches its
    // handler.
    Form1->Button1->SetEnabled(true);
    Click(Form1->Button1);
    Pump(20);
}

// Posts rather than sends, so both messages pass through the message loop and its key translation.
// down + 1 is the matching key-up (WM_KEYUP after WM_KEYDOWN, WM_SYSKEYUP after WM_SYSKEYDOWN).
// Both carry a repeat count of 1, and the up message also sets the previous-state and transition
// bits. The flags are or-ed into both, e.g. KF_ALTDOWN << 16 sets the Alt context bit for Alt+F4.
void PostKey(HWND window, WPARAM key, UINT down = WM_KEYDOWN, LPARAM flags = 0) {
    PostMessageW(window, down, key, 1 | flags);
    PostMessageW(window, down + 1, key, 0xC0000001 | flags);
}

}  // namespace

TEST(InstallWindow, LayoutStylesAndTabOrder) {
    ShownProgram program;
    TForm3& f = *Form3;
    HWND form = f.Handle();

    EXPECT_EQ(WindowText(form), L"Instalace češtiny");
    RECT client{};
    GetClientRect(form, &client);
    // The client area is 599 x 275, smaller than Image1's 601 x 338, so the picture is cut off at
    // the right and bottom.
    EXPECT_EQ(client.right, 599);
    EXPECT_EQ(client.bottom, 275);
    const LONG style = GetWindowLongW(form, GWL_STYLE);
    for (LONG bit : {WS_CAPTION, WS_SYSMENU, WS_THICKFRAME, WS_MINIMIZEBOX, WS_MAXIMIZEBOX})
        EXPECT_TRUE(style & bit) << std::hex << bit;
    EXPECT_EQ(GetWindow(form, GW_OWNER), Form1->Handle()) << "owned by the main window";
    // A class brush of a system colour index plus one paints that system colour, here the button
    // face.
    EXPECT_EQ(GetClassLongPtrW(form, GCLP_HBRBACKGROUND), static_cast<ULONG_PTR>(COLOR_BTNFACE + 1));
    // See-through wherever it is exactly black.
    EXPECT_TRUE(GetWindowLongW(form, GWL_EXSTYLE) & WS_EX_LAYERED);
    // Starts as a value no colour key can have, so a call that writes nothing cannot pass the
    // black check below.
    COLORREF key = 0xFFFFFFFF;
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(form, &key, &alpha, &flags));
    EXPECT_EQ(flags, static_cast<DWORD>(LWA_COLORKEY));
    EXPECT_EQ(key, RGB(0, 0, 0));

    // The label fits its caption on one line: 77 x 16 with Windows' Tahoma;
    // Wine's Tahoma runs a few pixels wider.
    HWND label = f.LabeledEdit1->EditLabel()->Handle();
    SIZE caption{};
    {
        HDC dc = GetDC(label);
        // Measures with the label's own font, the one it draws with; 13 is the character count of
        // the caption.
        HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
        GetTextExtentPoint32W(dc, L"Cesta ke hře:", 13, &caption);
        SelectObject(dc, old);
        ReleaseDC(label, dc);
    }
    EXPECT_NEAR(caption.cx, 77, 4);
    EXPECT_EQ(caption.cy, 16);

    struct Row {
        const char* name;
        HWND window;
        const wchar_t* windowClass;
        RECT bounds;
        const wchar_t* text;
        int tabOrder;  // -1: not reached by Tab
    };
    // The label's bounds come from the measurement above. With a height of 16, its top is 40 - 3 -
    // 16 = 21, ending 3 pixels above the edit. The tab orders 0 to 4 give edit, Button1, Button2,
    // Button3, Button4, which is not the left-to-right order.
    const Row rows[] = {
        {"Image1", f.Image1->Handle(), L"TImage", vcl::Bounds(0, 0, 601, 338), L"", -1},
        {"LabeledEdit1", f.LabeledEdit1->Handle(), L"Edit", vcl::Bounds(32, 40, 433, 24), L"", 0},
        {"its label", label, L"Static", vcl::Bounds(32, 40 - 3 - caption.cy, caption.cx, caption.cy), L"Cesta ke hře:",
         -1},
        {"Button1", f.Button1->Handle(), L"Button", vcl::Bounds(32, 224, 100, 30), L"Instalovat", 1},
        {"Button4", f.Button4->Handle(), L"Button", vcl::Bounds(248, 224, 100, 30), L"Zpět", 4},
        {"Button2", f.Button2->Handle(), L"Button", vcl::Bounds(469, 224, 100, 30), L"Ukončit", 2},
        {"Button3", f.Button3->Handle(), L"Button", vcl::Bounds(484, 37, 85, 30), L"Procházet...", 3},
    };
    // Compares every row's current place with its design bounds; `when` tells the first check from
    // the ones after resizing.
    auto checkPlaces = [&](const char* when) {
        for (const Row& r : rows) EXPECT_EQ(Describe(ParentRect(r.window)), Describe(r.bounds)) << r.name << when;
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(GetParent(r.window), form);
        // Compared without regard to case.
        EXPECT_EQ(_wcsicmp(ClassOf(r.window).c_str(), r.windowClass), 0) << Utf8(ClassOf(r.window));
        EXPECT_EQ(WindowText(r.window), r.text);
        EXPECT_TRUE(GetWindowLongW(r.window, GWL_STYLE) & WS_VISIBLE);
        // The picture has no font or button style to check.
        if (r.window == f.Image1->Handle()) continue;
        // The window's font: Tahoma, 13 pixels.
        LOGFONTW font{};
        GetObjectW(reinterpret_cast<HFONT>(SendMessageW(r.window, WM_GETFONT, 0, 0)), sizeof font, &font);
        EXPECT_STREQ(font.lfFaceName, L"Tahoma");
        EXPECT_EQ(font.lfHeight, -13);
        if (ClassOf(r.window) == L"Button") {
            const LONG button = GetWindowLongW(r.window, GWL_STYLE);
            // BS_TYPEMASK isolates the button type. A plain push button rather than
            // BS_DEFPUSHBUTTON means Enter presses no button by default.
            EXPECT_EQ(button & BS_TYPEMASK, BS_PUSHBUTTON) << "no default button";
            EXPECT_FALSE(button & BS_MULTILINE) << "a single-line caption";
        }
    }
    checkPlaces("");
    // The picture lies under every other control.
    HWND bottom = GetWindow(form, GW_CHILD);
    while (HWND next = GetWindow(bottom, GW_HWNDNEXT)) bottom = next;
    // GW_CHILD gives the topmost child and GW_HWNDNEXT steps downward, so the last one reached is
    // the bottom of the z-order.
    EXPECT_EQ(bottom, f.Image1->Handle());

    // Tab walks the controls in their tab order, round to the start.
    std::vector<const Row*> order;
    for (const Row& r : rows)
        if (r.tabOrder >= 0) order.push_back(&r);
    std::sort(order.begin(), order.end(), [](const Row* a, const Row* b) { return a->tabOrder < b->tabOrder; });
    std::vector<std::string> expected, walked;
    // Each Tab should land on the next control, and the last wraps to the first. With five
    // controls the expected walk is Button1, Button2, Button3, Button4, LabeledEdit1.
    for (size_t i = 1; i <= order.size(); ++i) expected.push_back(order[i % order.size()]->name);
    OpenInstallationWindow();
    SetFocus(order.front()->window);
    for (size_t i = 0; i < order.size(); ++i) {
        // Each key goes to whatever holds focus now, so a missed step shifts every later one.
        PostKey(GetFocus(), VK_TAB);
        Pump(30);
        // If focus lands outside the rows, nothing is recorded, and the shorter walk fails the
        // comparison.
        for (const Row& r : rows)
            if (r.window == GetFocus()) walked.push_back(r.name);
    }
    EXPECT_EQ(walked, expected);

    // Resizing moves nothing: larger shows more background, smaller cuts off.
    RECT outer{};
    GetWindowRect(form, &outer);
    // One size is 300 x 200 larger than the window and one is far smaller. SWP_NOMOVE and
    // SWP_NOZORDER change only the size.
    for (SIZE size : {SIZE{outer.right - outer.left + 300, outer.bottom - outer.top + 200}, SIZE{320, 180}}) {
        SetWindowPos(form, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
        Pump(20);
        checkPlaces(" after resizing");
    }
}

TEST(InstallWindow, EnterInThePathFieldRunsTheInstallation) {
    ShownProgram program;  // the working folder holds no data folder
    OpenInstallationWindow();
    Form3->LabeledEdit1->SetFocus();
    ASSERT_EQ(Form3->LabeledEdit1->Text(), L"");
    // The range must not already be 1, so reaching 1 later proves the installation ran.
    EXPECT_NE(Form1->ProgressBar1->Max(), 1);

    // Esc does nothing: no button of this window is its cancel button.
    {
        // With no answers given, any box or dialog that appears shows up in Seen and fails the
        // check.
        DialogWatcher quiet({});
        PostKey(Form3->LabeledEdit1->Handle(), VK_ESCAPE);
        Pump(100);
        EXPECT_TRUE(quiet.Seen().empty());
        EXPECT_TRUE(IsWindowVisible(Form3->Handle()));
    }

    // One Ok for the single result message the installation shows.
    DialogWatcher watcher({Answer::Ok});
    // Key down and up only: the window's own translation makes the character.
    PostKey(Form3->LabeledEdit1->Handle(), VK_RETURN);
    Pump(300);
    EXPECT_EQ(Boxes(watcher.Seen()),
              std::vector<Box>{Shown(InstallerMessage::cestina_nebyla_instalovana_mate_jinou_verzi)});
    EXPECT_EQ(Form1->ProgressBar1->Max(), 1) << "the installation set the progress range";
    EXPECT_EQ(Form3->LabeledEdit1->Text(), L"") << "Enter inserts nothing";
    EXPECT_TRUE(IsWindowVisible(Form3->Handle()));
}

TEST(InstallWindow, ClosingInAnyWayEnablesTheMainWindowAndKeepsThePath) {
    ShownProgram program;
    const struct {
        const char* way;
        std::function<void()> close;
    } ways[] = {
        {"Zpět", [] { Click(Form3->Button4); }},
        {"title bar close button", [] { PostMessageW(Form3->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
        {"Alt+F4", [] { PostKey(Form3->Handle(), VK_F4, WM_SYSKEYDOWN, KF_ALTDOWN << 16); }},
    };
    int n = 0;
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        // Each way gets its own path ("...Quill Dawn 1\", "...2\", ...), so a path kept from an
        // earlier round cannot pass.
        const std::wstring path = L"D:\\Hry\\Quill Dawn " + std::to_wstring(++n) + L"\\";
        OpenInstallationWindow();
        ASSERT_TRUE(IsWindowVisible(Form3->Handle()));
        EXPECT_FALSE(Form1->Enabled()) << "the main window waits while this one is open";
        Form3->LabeledEdit1->SetText(path);

        w.close();
        Pump(50);
        EXPECT_FALSE(IsWindowVisible(Form3->Handle()));
        EXPECT_TRUE(IsWindow(Form3->Handle())) << "hidden, not destroyed";
        EXPECT_TRUE(Form1->Enabled());

        OpenInstallationWindow();
        EXPECT_EQ(Form3->LabeledEdit1->Text(), path);
        EXPECT_FALSE(Form1->Enabled());
        // Closes the window again so the next way starts from a closed window.
        Click(Form3->Button4);
    }
    EXPECT_FALSE(vcl::Application->Terminated());
}

// Enter ends the program like Yes, so Yes must be the box's default button; Escape and the close
// button count as No.
TEST(InstallWindow, QuitAsksAndOnlyYesEndsTheProgram) {
    const struct {
        Answer answer;
        bool ends;
    } cases[] = {{Answer::Yes, true},
                 {Answer::Enter, true},
                 {Answer::No, false},
                 {Answer::Escape, false},
                 {Answer::Close, false}};
    int i = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(i++);
        ShownProgram program;  // a confirmed quit can't be taken back
        OpenInstallationWindow();
        DialogWatcher watcher({c.answer});
        Click(Form3->Button2);
        EXPECT_EQ(Boxes(watcher.Seen()), std::vector<Box>{Shown(InstallerMessage::ukonceni_programu)});
        EXPECT_EQ(vcl::Application->Terminated(), c.ends);
        // PM_NOREMOVE only looks for a posted WM_QUIT and leaves it queued.
        MSG quit;
        EXPECT_EQ(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) != FALSE, c.ends)
            << "the event loop is told to stop";
        // The window stays visible even when quitting, because the queued quit has not been
        // handled yet.
        EXPECT_TRUE(IsWindowVisible(Form3->Handle()));
    }
}

namespace {

// One browse attempt: the path field before, the answers given in turn, the boxes after the open
// dialog, and the field expected afterwards.
struct BrowseCase {
    const char* name;
    std::wstring fieldBefore;
    std::vector<Answer> answers;  // the open dialog's first
    std::vector<Box> boxes;       // after the open dialog
    std::wstring fieldAfter;
};

}  // namespace

TEST(InstallWindow, BrowseTakesTheChosenFilesFolder) {
    ShownProgram program;
    TempFolder games(L"games");
    const std::wstring game = games / L"Quill Dawn\\";
    const std::wstring other = games / L"Jiná verze\\";
    MakeFolder(game);
    MakeFolder(other);
    // The same size under another name must be accepted; the other folder's copy is one byte
    // larger and must be rejected.
    MakeFileOfSize(game + L"QD_Embers.exe", kKnownSize);
    MakeFileOfSize(game + L"jine_jmeno.exe", kKnownSize);
    MakeFileOfSize(other + L"QD_Embers.exe", kKnownSize + 1);
    MakeFileOfSize(game + L"jen_pro_cteni.exe", kKnownSize);
    SetReadOnly(game + L"jen_pro_cteni.exe", true);
    MakeFileOfSize(game + L"drzeny.exe", kKnownSize);
    // Held with read sharing only, so an open that asks for write access fails with a sharing
    // violation. Error 32 in the expected text is that violation.
    HeldFile held(game + L"drzeny.exe", FILE_SHARE_READ);

    // While the wrong-file message is up, the program still holds the file.
    DWORD exclusiveOpenWhileShown = ERROR_SUCCESS;
    // Runs while the wrong-file message is up. An exclusive open (share mode 0) fails with
    // ERROR_SHARING_VIOLATION only while another handle to the file is open, and the error is kept
    // for the check after the loop.
    auto tryExclusive = [&](HWND) {
        HANDLE h = CreateFileW((other + L"QD_Embers.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        exclusiveOpenWhileShown = h == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    };
    const std::wstring wrongTitle = qde::InstallerMessageText(InstallerMessage::spatny_soubor).title;
    // In this order: an error box after the wrong-file message carries its title.
    const BrowseCase cases[] = {
        {"known size", L"", {Answer::Typed(game + L"QD_Embers.exe")}, {}, game},
        {"known size under another name", L"C:\\", {Answer::Typed(game + L"jine_jmeno.exe")}, {}, game},
        {"another size",
         L"",
         {Answer::Typed(other + L"QD_Embers.exe"), Answer::Inspect(tryExclusive)},
         {Shown(InstallerMessage::spatny_soubor)},
         other},
        {"a file that does not exist",
         game,
         {Answer::Typed(game + L"chybi.exe"), Answer::Ok},
         {ErrorBox(wrongTitle, L"The specified file was not found.")},
         game},
        {"a folder that does not exist",
         game,
         {Answer::Typed(game + L"chybi\\QD_Embers.exe"), Answer::Ok},
         {ErrorBox(wrongTitle, L"Invalid file name - %s.")},
         game},
        {"a read-only file",
         other,
         {Answer::Typed(game + L"jen_pro_cteni.exe"), Answer::Ok},
         {ErrorBox(wrongTitle, L"File access denied.")},
         other},
        {"a file another process holds",
         other,
         {Answer::Typed(game + L"drzeny.exe"), Answer::Ok},
         {ErrorBox(wrongTitle, L"I/O error 32.")},
         other},
        {"cancelled", other, {Answer::Cancel}, {}, other},
        {"cancelled with an empty field", L"", {Answer::Cancel}, {}, L""},
    };
    // The window stays open across all cases, so each case sees the dialog title and state the
    // case before left.
    OpenInstallationWindow();
    for (const BrowseCase& c : cases) {
        SCOPED_TRACE(c.name);
        Form3->LabeledEdit1->SetText(c.fieldBefore);
        DialogWatcher watcher(c.answers);
        Click(Form3->Button3);
        std::vector<Box> boxes = Boxes(watcher.Seen());
        // The first thing seen is the open dialog itself; it is removed so the rest compare with
        // the case's expected boxes.
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.front().caption, L"Open") << "the system's open dialog, with its own title";
        boxes.erase(boxes.begin());
        EXPECT_EQ(boxes, c.boxes);
        EXPECT_EQ(Form3->LabeledEdit1->Text(), c.fieldAfter);
    }
    // The program's handle was open while the message was shown.
    EXPECT_EQ(exclusiveOpenWhileShown, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // The same exclusive open now succeeds, so the handle was closed once the message ended.
    HANDLE h = CreateFileW((other + L"QD_Embers.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << "closed after the message";
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    // Clears the read-only attribute set when the files were made.
    SetReadOnly(game + L"jen_pro_cteni.exe", false);
}

namespace {

// What the open dialog offers when it comes up.
struct DialogView {
    std::wstring folder;
    std::wstring name;
    std::vector<std::wstring> filters;
    std::vector<std::wstring> listed;  // files and folders shown
    // The defaults are the opposite of what the test expects, so a Look that reads nothing cannot
    // pass.
    bool readOnlyBox = true;
    bool sizable = false;
};

// Reads the dialog through its common-dialog messages. CDM_GETFOLDERPATH gives the folder without
// a trailing backslash, and CDM_GETSPEC gives the name typed or chosen. cmb1 holds the file-type
// list and chx1 is the read-only check box. The file list is the list view inside the
// SHELLDLL_DefView window. The buffer is cleared before each read, so a read that fails adds an
// empty string instead of the previous text.
DialogView Look(HWND dialog) {
    DialogView v;
    wchar_t text[MAX_PATH] = L"";
    SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(text));
    v.folder = text;
    text[0] = 0;
    SendMessageW(dialog, CDM_GETSPEC, MAX_PATH, reinterpret_cast<LPARAM>(text));
    v.name = text;
    HWND types = GetDlgItem(dialog, cmb1);
    for (int i = 0; i < SendMessageW(types, CB_GETCOUNT, 0, 0); ++i) {
        text[0] = 0;
        SendMessageW(types, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        v.filters.push_back(text);
    }
    HWND shellView = FindWindowExW(dialog, nullptr, L"SHELLDLL_DefView", nullptr);
    HWND view = FindWindowExW(shellView, nullptr, WC_LISTVIEWW, nullptr);
    for (int i = 0; i < SendMessageW(view, LVM_GETITEMCOUNT, 0, 0); ++i) {
        text[0] = 0;
        LVITEMW item{};
        item.pszText = text;
        item.cchTextMax = MAX_PATH;
        SendMessageW(view, LVM_GETITEMTEXTW, i, reinterpret_cast<LPARAM>(&item));
        v.listed.push_back(text);
    }
    v.readOnlyBox = IsWindowVisible(GetDlgItem(dialog, chx1)) != FALSE;
    v.sizable = (GetWindowLongW(dialog, GWL_STYLE) & WS_THICKFRAME) != 0;
    return v;
}

}  // namespace

TEST(InstallWindow, BrowseDialogStartsInThePathFieldsFolder) {
    ShownProgram program;
    // An empty Title lets the system's own "Open" caption show, which the browse test above
    // checks.
    EXPECT_EQ(Form3->OpenDialog1->FileName, L"QD_Embers.exe");
    EXPECT_EQ(Form3->OpenDialog1->Filter, L"Quill Dawn (QD_Embers.exe)|QD_Embers.exe");
    EXPECT_EQ(Form3->OpenDialog1->Title, L"");

    TempFolder games(L"games");
    const std::wstring game = games / L"Quill Dawn\\";
    const std::wstring other = games / L"Jiná kopie\\";
    for (const std::wstring& folder : {game, other}) {
        MakeFolder(folder);
        MakeFileOfSize(folder + L"QD_Embers.exe", kKnownSize);
    }
    // Decoys: another file type, and a file sharing the stem but not the extension. Neither should
    // be listed under the filter.
    MakeFileOfSize(game + L"UnityPlayer.dll", 10);
    MakeFileOfSize(game + L"QD_Embers.txt", 10);

    // Opens the dialog, looks at it, and confirms what it offers (or, given a
    // path, types that first).
    auto browse = [](const std::wstring& typed = L"") {
        DialogView view;
        // The typed path goes into cmb13, the dialog's file-name box, after the view is read, so
        // Look sees the dialog as it first came up.
        DialogWatcher watcher({Answer::Inspect([&](HWND dialog) {
            view = Look(dialog);
            if (!typed.empty())
                SendMessageW(GetDlgItem(dialog, cmb13), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
        })});
        Click(Form3->Button3);
        // The dialog itself is the only entry: no error box follows a good file.
        EXPECT_EQ(watcher.Seen().size(), 1u) << "no message after the dialog";
        return view;
    };

    OpenInstallationWindow();
    Form3->LabeledEdit1->SetText(game);
    const DialogView first = browse(game + L"QD_Embers.exe");
    // The trailing backslash is added because the dialog reports the folder without one.
    EXPECT_EQ(first.folder + L"\\", game);
    EXPECT_EQ(first.name, L"QD_Embers.exe");
    EXPECT_EQ(first.filters, std::vector<std::wstring>{L"Quill Dawn (QD_Embers.exe)"});
    EXPECT_EQ(first.listed, std::vector<std::wstring>{L"QD_Embers.exe"}) << "only files of exactly that name";
    EXPECT_FALSE(first.readOnlyBox);
    EXPECT_TRUE(first.sizable);
    // After a good file, the dialog keeps the full path while the field holds only its folder.
    EXPECT_EQ(Form3->OpenDialog1->FileName, game + L"QD_Embers.exe");
    EXPECT_EQ(Form3->LabeledEdit1->Text(), game);

    // Again: in the folder now in the path field, with the chosen file's name.
    const DialogView second = browse();
    EXPECT_EQ(second.folder + L"\\", game);
    EXPECT_EQ(second.name, L"QD_Embers.exe");

    // The path field names another folder now (typed, or found by recognition):
    // the dialog follows the field, not the file chosen before.
    Form3->LabeledEdit1->SetText(other);
    const DialogView third = browse();
    EXPECT_EQ(third.folder + L"\\", other);
    EXPECT_EQ(third.name, L"QD_Embers.exe");
    // Confirming in the other folder picks that folder's copy, which has the known size and is
    // accepted.
    EXPECT_EQ(Form3->OpenDialog1->FileName, other + L"QD_Embers.exe");
    EXPECT_EQ(Form3->LabeledEdit1->Text(), other);
}
