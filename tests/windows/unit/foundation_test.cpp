// Catches faults in what every window stands on: a wrong application title, an
// error box that doubles its full stop or ends the program, a checked file
// access that reports another system code than the cause's, a payload written
// short, not truncated over a longer old file or found only in one letter case,
// a start-up error that skips more than the failing window's rest, a window that
// makes controls it does not name, message boxes with wrong buttons, size or
// place, and a system DLL loaded from anywhere but the system folder.
#include <gtest/gtest.h>

#include <vector>

#include "AppTitle.h"
#include "Application.h"
#include "ErrorTexts.h"
#include "Exceptions.h"
#include "ExtCtrls.h"
#include "FileIO.h"
#include "Forms.h"
#include "Geometry.h"
#include "Payloads.h"
#include "QDE_cz_info.h"
#include "QDE_cz_instalace.h"
#include "QDE_cz_uvodni.h"
#include "ResourceStream.h"
#include "Shell.h"
#include "StdCtrls.h"
#include "SysUtils.h"
#include "SystemDlls.h"
#include "TestKit.h"

using namespace testkit;

namespace {

std::string PayloadBytes(const wchar_t* name) {
    vcl::TResourceStream stream(GetModuleHandleW(nullptr), name, L"EXEFILE");
    return std::string(static_cast<const char*>(stream.Memory()), stream.Size());
}

template <typename E, typename F>
std::wstring MessageOf(F&& work) {
    try {
        work();
    } catch (const E& e) {
        return e.Message();
    }
    return L"(nothing raised)";
}

}  // namespace

TEST(Title, DerivedFromTheProgramFileName) {
    const struct {
        const wchar_t* path;
        const wchar_t* title;
    } cases[] = {
        {L"C:\\Downloads\\SETUP.EXE", L"Setup"},          {L"C:\\Downloads\\Setup.Full.exe", L"Setup"},
        {L"Z:\\x\\QDE_cz_v12.exe", L"Qde_cz_v12"},        {L"noextension", L"noextension"},
        {L"\\\\server\\share\\MiXeD.Name.EXE", L"Mixed"}, {L"C:\\a.b\\ČEŠTINA.exe", L"Čeština"},
    };
    for (const auto& c : cases) EXPECT_EQ(qde::TitleFromProgramPath(c.path, &vcl::LowerCaseInPlace), c.title) << c.path;
}

TEST(Title, InitialTitleIsThisProgramsName) {
    EXPECT_EQ(vcl::Application->Title, L"qde_tests");
}

TEST(ErrorBox, FullStopRule) {
    const struct {
        const wchar_t* in;
        const wchar_t* out;
    } cases[] = {
        {L"Disk full", L"Disk full."},
        {L"Done.", L"Done."},
        {L"Really!", L"Really!"},
        {L"Why?", L"Why?."},
        {L"a:", L"a:."},
        {L"(x)", L"(x)"},
        {L"dash-", L"dash-"},
        {L"comma,", L"comma,"},
        {L"blank ", L"blank "},
        {L"9", L"9."},
        {L"", L""},
        {L"ends é", L"ends é."},
    };
    for (const auto& c : cases) EXPECT_EQ(qde::ErrorBoxText(c.in), c.out) << c.in;
}

TEST(CheckedFileAccess, ErrorTextsByCode) {
    const struct {
        int code;
        const wchar_t* text;
    } cases[] = {
        {2, L"The specified file was not found"},
        {3, L"Invalid file name - %s"},
        {4, L"Too many open files"},
        {5, L"File access denied"},
        {100, L"Read beyond end of file"},
        {101, L"Disk full"},
        {106, L"Invalid numeric input"},
        {32, L"I/O error 32"},
        {103, L"I/O error 103"},
    };
    for (const auto& c : cases) EXPECT_EQ(vcl::EInOutError(c.code).Message(), c.text) << c.code;
}

TEST(CheckedFileAccess, RaisesTheSystemsCodeForEachCause) {
    TempFolder dir;
    MakeFileOfSize(dir / L"ok.bin", 1234);
    MakeFileOfSize(dir / L"readonly.bin", 5);
    SetReadOnly(dir / L"readonly.bin", true);
    MakeFileOfSize(dir / L"held.bin", 5);
    HeldFile held(dir / L"held.bin", FILE_SHARE_READ);

    vcl::TFile f;
    vcl::AssignFile(f, dir / L"ok.bin");
    vcl::Reset(f);
    EXPECT_EQ(vcl::FileSize(f), 1234);
    vcl::CloseFile(f);

    const struct {
        std::wstring path;
        int code;
    } cases[] = {
        {dir / L"missing.bin", 2},
        {dir / L"no-such-folder\\x.bin", 3},
        {dir / L"readonly.bin", 5},
        {dir / L"held.bin", 32},
    };
    for (const auto& c : cases) {
        vcl::TFile g;
        vcl::AssignFile(g, c.path);
        try {
            vcl::Reset(g);
            ADD_FAILURE() << "no error for " << std::string(c.path.begin(), c.path.end());
        } catch (const vcl::EInOutError& e) {
            EXPECT_EQ(e.ErrorCode, c.code);
        }
    }
    SetReadOnly(dir / L"readonly.bin", false);
}

TEST(Centring, TruncatesTowardZero) {
    EXPECT_EQ(qde::CentredOrigin(800, 817), -8);
    EXPECT_EQ(qde::CentredOrigin(800, 600), 100);
    EXPECT_EQ(qde::CentredOrigin(801, 600), 100);
    EXPECT_EQ(qde::CentredOrigin(1024, 1025), 0);
}

TEST(Centring, WindowsAreCentredByTheirOuterSize) {
    TempFolder temp(L"", true);
    ProgramWindows windows;
    for (vcl::TForm* form :
         {static_cast<vcl::TForm*>(Form1), static_cast<vcl::TForm*>(Form2), static_cast<vcl::TForm*>(Form3)}) {
        RECT r{};
        GetWindowRect(form->Handle(), &r);
        EXPECT_EQ(r.left, (GetSystemMetrics(SM_CXSCREEN) - (r.right - r.left)) / 2);
        EXPECT_EQ(r.top, (GetSystemMetrics(SM_CYSCREEN) - (r.bottom - r.top)) / 2);
        EXPECT_FALSE(IsWindowVisible(form->Handle())) << "created hidden";
    }
}

TEST(Payloads, TemporaryFolderIsTheSystemsWithItsBackslash) {
    TempFolder temp(L"", true);
    EXPECT_EQ(qde::GetTempDirectory(), temp.Path());
    EXPECT_EQ(qde::GetTempDirectory().back(), L'\\');
}

TEST(Payloads, TemporaryFolderPathTooLongIsAnError) {
    TempFolder temp(L"", true);
    const std::wstring longPath = L"C:\\" + std::wstring(270, L'x') + L"\\";
    SetEnvironmentVariableW(L"TMP", longPath.c_str());
    SetEnvironmentVariableW(L"TEMP", longPath.c_str());
    const std::wstring text = MessageOf<vcl::EOSError>([] { qde::GetTempDirectory(); });
    // Windows reports the length it would need, Wine fails the call: either way
    // the player is told, and no file name is built on an empty folder.
    EXPECT_EQ(text.rfind(L"The temporary folder", 0), 0u) << std::string(text.begin(), text.end());
}

TEST(Payloads, ExtractResWritesExactBytesAndTruncatesALongerFile) {
    TempFolder dir;
    const std::wstring target = dir / L"QDE_MainTheme.mp3";
    WriteFileBytes(target, std::string(3 * 1024 * 1024, 'x'));  // an older, larger file
    qde::ExtractRes(L"EXEFILE", L"QDE_mp3", target);
    EXPECT_EQ(ReadFileBytes(target), PayloadBytes(L"QDE_MP3"));

    qde::ExtractRes(L"EXEFILE", L"QDE_start", dir / L"QDE_start.bat");
    EXPECT_EQ(ReadFileBytes(dir / L"QDE_start.bat"), "QDE_cz_v11.exe resources.assets resourcesCZ.assets");
}

TEST(Payloads, NamesAreFoundWhateverTheirCase) {
    EXPECT_EQ(PayloadBytes(L"QDE_readme"), PayloadBytes(L"QDE_README"));
    EXPECT_EQ(PayloadBytes(L"qde_start_v12"), "QDE_cz_v12.exe resources.assets resourcesCZ.assets");
}

TEST(Payloads, ExtractResErrors) {
    TempFolder dir;
    // A missing payload leaves the target untouched.
    WriteFileBytes(dir / L"old.txt", "old");
    EXPECT_EQ(MessageOf<vcl::EResNotFound>([&] { qde::ExtractRes(L"EXEFILE", L"QDE_nothing", dir / L"old.txt"); }),
              L"Resource QDE_nothing not found");
    EXPECT_EQ(ReadFileBytes(dir / L"old.txt"), "old");

    // A target that can't be created: folder missing, file held open elsewhere.
    const std::wstring noFolder = dir / L"missing\\QDE_start.bat";
    const std::wstring text =
        MessageOf<vcl::EFCreateError>([&] { qde::ExtractRes(L"EXEFILE", L"QDE_start", noFolder); });
    EXPECT_EQ(text.rfind(L"Cannot create file \"" + noFolder + L"\". ", 0), 0u)
        << std::string(text.begin(), text.end());
    EXPECT_GT(text.size(), (L"Cannot create file \"" + noFolder + L"\". ").size()) << "the system's reason follows";

    MakeFileOfSize(dir / L"held.bat", 3);
    HeldFile held(dir / L"held.bat", FILE_SHARE_READ | FILE_SHARE_WRITE);
    const std::wstring heldText =
        MessageOf<vcl::EFCreateError>([&] { qde::ExtractRes(L"EXEFILE", L"QDE_start", dir / L"held.bat"); });
    EXPECT_EQ(heldText.rfind(L"Cannot create file \"" + (dir / L"held.bat") + L"\". ", 0), 0u);
}

TEST(StartUp, WritesTheEightPayloadsIntoTheTemporaryFolder) {
    TempFolder work;
    TempFolder temp(L"", true);
    SetCurrentDirectoryW(work.Path().c_str());
    {
        DialogWatcher watcher({});
        ProgramWindows windows;
        for (const SeenBox& box : watcher.Seen())
            ADD_FAILURE() << "unexpected box: " << std::string(box.text.begin(), box.text.end());
    }
    const std::vector<std::wstring> expected = {L"QDE_MainTheme.mp3", L"QDE_cz_v11.zip", L"QDE_cz_v11p.zip",
                                                L"QDE_cz_v12.rtf",    L"QDE_cz_v12.zip", L"QDE_start.bat",
                                                L"QDE_start_v12.bat", L"QDE_startp.bat"};
    EXPECT_EQ(ListFolder(temp.Path()), expected);
    EXPECT_EQ(ReadFileBytes(temp / L"QDE_cz_v11.zip"), PayloadBytes(L"QDE_cz_v11"));
    EXPECT_EQ(ReadFileBytes(temp / L"QDE_startp.bat"), PayloadBytes(L"QDE_startp"));
    EXPECT_EQ(ReadFileBytes(temp / L"QDE_cz_v12.rtf"), PayloadBytes(L"QDE_readme"));
    EXPECT_TRUE(ListFolder(work.Path()).empty()) << "the read-me does not stay in the working folder";

    // A second start replaces the files: still one of each name.
    {
        DialogWatcher watcher({});
        ProgramWindows windows;
    }
    EXPECT_EQ(ListFolder(temp.Path()), expected);
    SetCurrentDirectoryW(temp.Path().c_str());
}

TEST(StartUp, AnErrorInTheInstallationWindowsCreationSkipsItsRestOnly) {
    TempFolder work;
    TempFolder temp(L"", true);
    vcl::Application->Title = L"qde_tests";  // as at start, whatever ran before in this process
    SetCurrentDirectoryW(work.Path().c_str());
    // A folder where the fourth file should go: the first three are written,
    // the last three are not.
    MakeFolder(temp / L"QDE_start.bat");
    DialogWatcher watcher({Answer{Answer::Ok}});
    ProgramWindows windows;
    const auto seen = watcher.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, L"qde_tests");
    EXPECT_TRUE(seen[0].icon);
    EXPECT_EQ(seen[0].text.rfind(L"Cannot create file \"" + (temp / L"QDE_start.bat") + L"\". ", 0), 0u);
    EXPECT_EQ(seen[0].text.back(), L'.');
    for (const wchar_t* name : {L"QDE_cz_v11.zip", L"QDE_cz_v11p.zip", L"QDE_cz_v12.zip"})
        EXPECT_TRUE(Exists(temp / name)) << name;
    for (const wchar_t* name : {L"QDE_startp.bat", L"QDE_start_v12.bat"}) EXPECT_FALSE(Exists(temp / name)) << name;
    // Start-up went on: all three windows exist and the main window can be shown.
    ASSERT_NE(Form3, nullptr);
    vcl::Application->MainForm->Show();
    EXPECT_TRUE(IsWindowVisible(Form1->Handle()));
    SetCurrentDirectoryW(temp.Path().c_str());
}

// Each window makes at start-up the controls its header names and no more;
// the game recognition writes into the hidden installation window's field,
// and asking a hidden control for its place, text or picture makes nothing.
// The first showing makes the rest, the invisible control excepted.
TEST(StartUp, EachWindowMakesTheControlsItNamesAndNoMore) {
    StartedProgram program;
    program.Start({Answer::Ok});
    const auto made = [](const vcl::TForm* form) {
        std::vector<vcl::TWinControl*> windows;
        for (vcl::TWinControl* control : form->AllControls())
            if (control->HandleAllocated()) windows.push_back(control);
        return windows;
    };
    using Controls = std::vector<vcl::TWinControl*>;
    EXPECT_EQ(made(Form1), Controls{Form1->MediaPlayer1}) << "MCI notifies the player's window";
    EXPECT_EQ(made(Form2), Controls{Form2->RichEdit1}) << "the read-me, loaded at creation";
    EXPECT_EQ(made(Form3), Controls{});

    hledani_v_registru();  // no game registered: the bare backslash
    EXPECT_EQ(program.Boxes().size(), 1u);
    EXPECT_EQ(Form3->LabeledEdit1->Text(), L"\\");
    EXPECT_EQ(Form3->LabeledEdit1->Left(), 32);
    EXPECT_EQ(Form3->Button3->Width(), 85);
    EXPECT_EQ(Form3->Image1->PictureWidth(), 600);
    EXPECT_EQ(Form3->Image1->PictureHeight(), 338);
    EXPECT_EQ(made(Form3), Controls{});

    program.ShowMainWindow();
    Controls shown = Form1->AllControls();
    shown.pop_back();
    ASSERT_EQ(shown.size(), 7u);
    EXPECT_EQ(made(Form1), shown) << "all but Edit1, never shown";
    Form3->Show();
    EXPECT_EQ(made(Form3), Form3->AllControls());
    EXPECT_EQ(WindowText(Form3->LabeledEdit1->Handle()), L"\\");
    Form3->Close();
}

// The windows of a form's controls are made in one step, when it is first
// shown; until then getters read the design and setters change it. Made
// earlier, out of their order, and later still, they lie where they belong:
// later controls above earlier ones.
TEST(Controls, MadeByTheirFormInTheirOrder) {
    vcl::TForm form(
        {L"QdeMadeByTheForm", L"made by the form", 300, 200, vcl::TBorderStyle::Single, false, COLOR_BTNFACE});
    auto* back = form.Make<vcl::TImage>(&form, vcl::Bounds(0, 0, 300, 200), L"LOGO_JPG", true);
    auto* field = form.Make<vcl::TLabeledEdit>(&form, vcl::Bounds(20, 40, 100, 24), L"", L"Field:");
    auto* button = form.Make<vcl::TButton>(&form, vcl::Bounds(20, 100, 80, 30), L"OK");
    button->SetEnabled(false);
    auto* later = form.Make<vcl::TEdit>(&form, vcl::Bounds(20, 150, 80, 24), L"");
    later->SetVisible(false);

    EXPECT_FALSE(button->Enabled());
    EXPECT_FALSE(later->Visible());
    EXPECT_EQ(field->Left(), 20);
    EXPECT_EQ(field->Width(), 100);
    field->SetText(L"C:\\Hry\\");
    EXPECT_EQ(field->Text(), L"C:\\Hry\\");
    later->SetWidth(90);
    EXPECT_EQ(back->PictureWidth(), 341) << "from the picture's header";
    EXPECT_EQ(back->PictureHeight(), 66);
    EXPECT_EQ(GetWindow(form.Handle(), GW_CHILD), nullptr) << "no control made yet";

    // Made out of their order: a label comes with its field.
    field->EditLabel()->CreateHandle();
    EXPECT_TRUE(field->HandleAllocated());
    button->CreateHandle();
    EXPECT_FALSE(back->HandleAllocated());
    form.Show();
    std::vector<HWND> topDown;
    for (HWND w = GetWindow(form.Handle(), GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) topDown.push_back(w);
    const std::vector<HWND> expected = {button->Handle(), field->EditLabel()->Handle(), field->Handle(),
                                        back->Handle()};
    EXPECT_EQ(topDown, expected);
    EXPECT_FALSE(later->HandleAllocated()) << "an invisible control waits until it is shown";
    EXPECT_FALSE(IsWindowEnabled(button->Handle())) << "disabled before its window was made";
    EXPECT_EQ(WindowText(field->Handle()), L"C:\\Hry\\") << "the text set before";

    later->SetVisible(true);
    ASSERT_TRUE(later->HandleAllocated());
    EXPECT_TRUE(IsWindowVisible(later->Handle()));
    EXPECT_EQ(later->Width(), 90) << "the width set before";
    EXPECT_EQ(GetWindow(form.Handle(), GW_CHILD), later->Handle()) << "the last control on top";
    EXPECT_EQ(form.AllControls().size(), 5u) << "the label is listed with its field";
    form.Hide();
}

// Lines given to a rich-text view before its window is made (the links view
// of the information window) come out as in a view that had its window first,
// whether the form's first showing makes it or a reader asks for its text.
TEST(Controls, ARichViewTakesTheLinesGivenBeforeItsWindow) {
    vcl::TForm form({L"QdeRichLines", L"rich lines", 300, 200, vcl::TBorderStyle::Single, false, COLOR_BTNFACE});
    auto* first = form.Make<vcl::TRichEdit>(&form, vcl::Bounds(0, 0, 280, 40), 0);
    auto* byShowing = form.Make<vcl::TRichEdit>(&form, vcl::Bounds(0, 50, 280, 40), 0);
    auto* byReading = form.Make<vcl::TRichEdit>(&form, vcl::Bounds(0, 100, 280, 40), 0);
    first->CreateHandle();
    for (vcl::TRichEdit* view : {first, byShowing, byReading}) {
        view->AddLine(L"Další Tessarovy češtiny:");
        view->AddLine(L"example.cz");
    }
    EXPECT_FALSE(byShowing->HandleAllocated());
    EXPECT_FALSE(byReading->HandleAllocated());
    const std::wstring expected = first->PlainText();
    EXPECT_EQ(expected.rfind(L"Další Tessarovy češtiny:", 0), 0u);
    EXPECT_EQ(byReading->PlainText(), expected);
    EXPECT_TRUE(byReading->HandleAllocated()) << "made to be read";
    form.Show();
    ASSERT_TRUE(byShowing->HandleAllocated());
    EXPECT_EQ(WindowText(byShowing->Handle()), WindowText(first->Handle()));
    byShowing->AddLine(L"third");
    first->AddLine(L"third");
    EXPECT_EQ(byShowing->PlainText(), first->PlainText()) << "nothing given twice";
    form.Hide();
}

namespace {
struct BoxCase {
    bool yesNo;
    Answer answer;
    int result;
};
}  // namespace

TEST(MessageBox, ButtonsDefaultAndCancelResults) {
    const BoxCase cases[] = {
        {false, {Answer::Ok}, vcl::mrOk},       {false, {Answer::Enter}, vcl::mrOk},
        {false, {Answer::Escape}, vcl::mrOk},   {false, {Answer::Close}, vcl::mrCancel},
        {true, {Answer::Yes}, vcl::mrYes},      {true, {Answer::No}, vcl::mrNo},
        {true, {Answer::Enter}, vcl::mrYes},    {true, {Answer::Escape}, vcl::mrNo},
        {true, {Answer::Close}, vcl::mrCancel},
    };
    int i = 0;
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(i++);
        DialogWatcher watcher({c.answer});
        const int result = qde::ShowTitledMessage({L"Titulek č.", L"První řádek\r\nDruhý řádek", c.yesNo});
        EXPECT_EQ(result, c.result);
        const auto seen = watcher.Seen();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].caption, L"Titulek č.");
        EXPECT_EQ(seen[0].text, L"První řádek\r\nDruhý řádek");
        EXPECT_FALSE(seen[0].icon);
        const std::vector<std::wstring> buttons =
            c.yesNo ? std::vector<std::wstring>{L"&Yes", L"&No"} : std::vector<std::wstring>{L"OK"};
        EXPECT_EQ(seen[0].buttons, buttons);
        EXPECT_EQ(vcl::Application->Title, L"Titulek č.") << "the title stays set";
    }
}

TEST(MessageBox, SizedToItsTextAndCentred) {
    DialogWatcher watcher({Answer::Inspect([](HWND dialog) {
        RECT r{};
        GetWindowRect(dialog, &r);
        const int sw = GetSystemMetrics(SM_CXSCREEN);
        EXPECT_LE(r.right - r.left, sw / 2 + 80) << "wraps at half the screen";
        EXPECT_NEAR(r.left, (sw - (r.right - r.left)) / 2, 1);
        HWND text = GetDlgItem(dialog, 0xFFFF);
        RECT t{};
        GetWindowRect(text, &t);
        EXPECT_GT(t.bottom - t.top, 40) << "a long line wraps onto several";
    })});
    std::wstring text;
    for (int i = 0; i < 80; ++i) text += L"slovo ";
    qde::ShowTitledMessage({L"T", text.c_str(), false});
    EXPECT_EQ(watcher.Seen().size(), 1u);
}

TEST(ErrorBox, AnEscapedErrorShowsTheBoxAndTheProgramGoesOn) {
    TempFolder temp(L"", true);
    ProgramWindows windows;
    vcl::Application->Title = L"Rozpoznání verze hry - úspěšné!";
    int after = 0;
    Form1->Button3->OnClick = [&](vcl::TObject*) {
        throw vcl::EInOutError(32);
        after = 1;
    };
    DialogWatcher watcher({Answer{Answer::Ok}});
    SendMessageW(Form1->Handle(), WM_COMMAND, MAKEWPARAM(0, BN_CLICKED),
                 reinterpret_cast<LPARAM>(Form1->Button3->Handle()));
    const auto seen = watcher.Seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, L"Rozpoznání verze hry - úspěšné!");
    EXPECT_EQ(seen[0].text, L"I/O error 32.");
    EXPECT_TRUE(seen[0].icon);
    EXPECT_EQ(seen[0].buttons, (std::vector<std::wstring>{L"OK"}));
    EXPECT_EQ(after, 0) << "the handler stopped at the failing statement";
    EXPECT_TRUE(IsWindow(Form1->Handle()));
}

namespace {

// Loaders as vcl::LoadFromSystemFolder meets them: Windows 8 and later (and 7
// with KB2533623), and a Windows 7 without that update, whose loader refuses
// the search flags as an invalid parameter. Both load for real; each call is noted.
struct LoadCall {
    std::wstring name;
    DWORD flags;
};
std::vector<LoadCall> loadCalls;

HMODULE WINAPI CurrentLoader(LPCWSTR name, HANDLE file, DWORD flags) {
    loadCalls.push_back({name, flags});
    return LoadLibraryExW(name, file, flags);
}

HMODULE WINAPI LoaderWithoutSearchFlags(LPCWSTR name, HANDLE file, DWORD flags) {
    loadCalls.push_back({name, flags});
    constexpr DWORD kSearchFlags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                                   LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32 |
                                   LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;
    if (flags & kSearchFlags) {  // they came with the update
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadLibraryExW(name, file, flags);
}

std::wstring Lower(std::wstring text) {
    vcl::LowerCaseInPlace(text);
    return text;
}

std::wstring ModulePath(HMODULE module) {
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(module, path, MAX_PATH);
    return Lower(path);
}

}  // namespace

// A system DLL comes from the system folder on either loader: by the search
// flag where the loader knows it, by its full path there where it does not. A
// DLL that is not there is not looked for anywhere else.
TEST(SystemDlls, LoadedFromTheSystemFolderWithOrWithoutTheSearchFlags) {
    wchar_t system[MAX_PATH] = L"";
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring riched = std::wstring(system) + L"\\riched20.dll";
    const struct {
        const char* loader;
        vcl::LoadLibraryExFunction load;
        const wchar_t* name;
        std::vector<std::wstring> asked;  // the names the loader was given, in order
        std::vector<DWORD> flags;
        bool loaded;
    } rows[] = {
        {"current", &CurrentLoader, L"riched20.dll", {L"riched20.dll"}, {LOAD_LIBRARY_SEARCH_SYSTEM32}, true},
        {"without search flags",
         &LoaderWithoutSearchFlags,
         L"riched20.dll",
         {L"riched20.dll", riched},
         {LOAD_LIBRARY_SEARCH_SYSTEM32, LOAD_WITH_ALTERED_SEARCH_PATH},
         true},
        {"current, a missing DLL",
         &CurrentLoader,
         L"qde-missing.dll",
         {L"qde-missing.dll"},
         {LOAD_LIBRARY_SEARCH_SYSTEM32},
         false},
        {"without search flags, a missing DLL",
         &LoaderWithoutSearchFlags,
         L"qde-missing.dll",
         {L"qde-missing.dll", std::wstring(system) + L"\\qde-missing.dll"},
         {LOAD_LIBRARY_SEARCH_SYSTEM32, LOAD_WITH_ALTERED_SEARCH_PATH},
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.loader);
        loadCalls.clear();
        const HMODULE module = vcl::LoadFromSystemFolder(row.name, row.load);
        std::vector<std::wstring> asked;
        std::vector<DWORD> flags;
        for (const LoadCall& call : loadCalls) {
            asked.push_back(call.name);
            flags.push_back(call.flags);
        }
        EXPECT_EQ(asked, row.asked);
        EXPECT_EQ(flags, row.flags);
        if (row.loaded) {
            ASSERT_NE(module, nullptr);
            EXPECT_EQ(ModulePath(module), Lower(riched));
            EXPECT_NE(GetProcAddress(module, "CreateTextServices"), nullptr) << "the real RichEdit";
        } else {
            EXPECT_EQ(module, nullptr);
        }
    }
}
