// Catches a recognition behind "Rozpoznání verze hry" that takes an executable
// one byte off the known size for the game, follows an uninstall entry found
// only in the registry's 32-bit view, expands or reads past a NUL in the entry,
// fills the path field or the main window's hidden field wrongly, or enables
// the installation button after a search that ended in an error box.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "Application.h"
#include "InstallKit.h"
#include "QDE_cz_instalace.h"
#include "QDE_cz_uvodni.h"

using namespace installkit;
using namespace testkit;

namespace {

const Box kRecognised = Titled(L"Rozpoznání verze hry - úspěšné!",
                               L"Máte Steam verzi 5.3.0.9440.\r\nNyní můžete přejít do obrazovky Instalace češtiny.");
const Box kNotRecognised =
    Titled(L"Rozpoznání verze hry - neúspěšné!",
           L"Bohužel, nedokázal jsem rozpoznat Vaší verzi hry, kterou byste měli mít v počítači nainstalovanou. To "
           L"ale neznamená, že Vám čeština nebude fungovat.\r\nZvolte cestu hry ručně a zkuste češtinu i přesto "
           L"nainstalovat.");
// Error boxes carry the title of that moment; each case starts with this one.
constexpr wchar_t kTitleBefore[] = L"qde_tests";
constexpr std::int64_t kKnownSize = 20789248;

// What lies where the search looks.
struct Scene {
    std::wstring game;  // the game folder, without its final backslash
    std::optional<UninstallKey> key;
    std::optional<HeldFile> held;
};

struct RecognitionCase {
    const char* name;
    std::function<void(Scene&)> set;
    std::vector<Box> boxes;  // per click
    std::wstring field;      // the installation window's path field; {game} is the game folder
    std::wstring edit1;      // the main window's hidden version field
    bool button1;            // the installation button enabled afterwards
};

std::wstring WithGame(std::wstring text, const std::wstring& game) {
    const std::wstring mark = L"{game}";
    for (size_t at = text.find(mark); at != std::wstring::npos; at = text.find(mark, at + game.size()))
        text.replace(at, mark.size(), game);
    return text;
}

std::wstring Exe(const Scene& s) {
    return s.game + L"\\QD_Embers.exe";
}

// The entry Steam writes: the game folder without a trailing backslash.
void Registered(Scene& s, const std::wstring& value = L"{game}", DWORD type = REG_SZ) {
    s.key.emplace(UninstallKey::View64);
    s.key->SetString(WithGame(value, s.game), type);
}

}  // namespace

TEST(Recognition, FindsTheGameThroughTheUninstallEntry) {
    // Built 64-bit, the 64-bit view is the native one with or without
    // KEY_WOW64_64KEY and what is proven is that the 32-bit view is never read;
    // built 32-bit (scripts/test, natively or emulated), also that a 32-bit
    // program reads the 64-bit view.
    const std::wstring before = L"před";
    const std::wstring older = L"stará";
    const RecognitionCase cases[] = {
        {"known size",
         [](Scene& s) {
             MakeFileOfSize(Exe(s), kKnownSize);
             Registered(s);
         },
         {kRecognised},
         L"{game}\\",
         L"5.3.0.9440",
         true},
        {"one byte more",
         [](Scene& s) {
             MakeFileOfSize(Exe(s), kKnownSize + 1);
             Registered(s);
         },
         {kNotRecognised},
         L"{game}\\",
         L"",
         true},
        {"one byte less",
         [](Scene& s) {
             MakeFileOfSize(Exe(s), kKnownSize - 1);
             Registered(s);
         },
         {kNotRecognised},
         L"{game}\\",
         L"",
         true},
        {"no entry", [](Scene& s) { MakeFileOfSize(Exe(s), kKnownSize); }, {kNotRecognised}, L"\\", older, true},
        {"entry in the 32-bit view only",
         [](Scene& s) {
             MakeFileOfSize(Exe(s), kKnownSize);
             s.key.emplace(UninstallKey::View32);
             s.key->SetString(s.game);
         },
         {kNotRecognised},
         L"\\",
         older,
         true},
        {"entry ending in a backslash",
         [](Scene& s) {
             MakeFileOfSize(Exe(s), kKnownSize);
             Registered(s, L"{game}\\");
         },
         {kRecognised},
         L"{game}\\\\",
         L"5.3.0.9440",
         true},
        {"value cut at its first NUL",
         [](Scene& s) {
             MakeFileOfSize(Exe(s), kKnownSize);
             Registered(s, std::wstring(L"{game}\0rest", 11));
         },
         {kRecognised},
         L"{game}\\",
         L"5.3.0.9440",
         true},
        {"expandable value used literally",
         [](Scene& s) {
             MakeFileOfSize(Exe(s), kKnownSize);
             SetEnvironmentVariableW(L"QDE_GAME", s.game.c_str());
             Registered(s, L"%QDE_GAME%", REG_EXPAND_SZ);
         },
         {kNotRecognised},
         L"%QDE_GAME%\\",
         older,
         true},
        {"value of another type",
         [](Scene& s) {
             MakeFileOfSize(Exe(s), kKnownSize);
             s.key.emplace(UninstallKey::View64);
             s.key->SetDword(1);
         },
         // No full stop added: the text ends in a quote, which sorts below ".".
         {ErrorBox(kTitleBefore, L"Invalid data type for 'InstallLocation'")},
         before,
         older,
         false},
        {"a folder named QD_Embers.exe",
         [](Scene& s) {
             MakeFolder(Exe(s));
             Registered(s);
         },
         {kNotRecognised},
         L"{game}\\",
         older,
         true},
        {"executable held open by the running game",
         [](Scene& s) {
             MakeFileOfSize(Exe(s), kKnownSize);
             Registered(s);
             s.held.emplace(Exe(s), FILE_SHARE_READ);
         },
         {ErrorBox(kTitleBefore, L"I/O error 32.")},
         L"{game}\\",
         older,
         false},
        {"read-only executable",
         [](Scene& s) {
             MakeFileOfSize(Exe(s), kKnownSize);
             SetReadOnly(Exe(s), true);
             Registered(s);
         },
         {ErrorBox(kTitleBefore, L"File access denied.")},
         L"{game}\\",
         older,
         false},
    };

    ShownProgram program;
    TempFolder games(L"games");
    int number = 0;
    for (const RecognitionCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene;
        scene.game = games / (L"Quill Dawn " + std::to_wstring(++number));
        MakeFolder(scene.game + L"\\");
        c.set(scene);

        Form3->LabeledEdit1->SetText(before);
        Form1->Edit1->SetText(older);
        Form1->Button1->SetEnabled(false);
        vcl::Application->Title = kTitleBefore;
        // A second run repeats the search and its message and leaves the same fields.
        for (int run = 1; run <= 2; ++run) {
            SCOPED_TRACE(run);
            DialogWatcher watcher({Answer::Ok, Answer::Ok});
            Click(Form1->Button2);
            EXPECT_EQ(Boxes(watcher.Seen()), c.boxes);
            EXPECT_EQ(Form3->LabeledEdit1->Text(), WithGame(c.field, scene.game));
            EXPECT_EQ(Form1->Edit1->Text(), c.edit1);
            EXPECT_EQ(Form1->Button1->Enabled(), c.button1);
        }
        SetReadOnly(Exe(scene), false);
    }
}
