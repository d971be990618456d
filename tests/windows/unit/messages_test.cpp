// Catches an installer message with the wrong title, words or buttons, one
// that does not leave the application title set to its own, and a success
// message that moves the main window's progress display before it is closed
// or writes the percentage in another form than the shortest.
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>

#include "Application.h"
#include "InstallKit.h"
#include "QDE_cz_uvodni.h"
#include "InstallerMessages.h"

using namespace installkit;
using qde::InstallerMessage;
using testkit::Answer;
using testkit::DialogWatcher;

namespace {

struct MessageCase {
    void (*routine)();
    InstallerMessage message;
    Box box;  // word for word as the player must read it
};

const MessageCase kMessages[] = {
    {cestina_byla_instalovana, InstallerMessage::cestina_byla_instalovana,
     Titled(L"Čeština byla instalována.",
            L"Spusťte hru a vyzkoušejte.\r\nPokud by Vám i přesto nefungovala, tak se obraťte na autora češtiny. "
            L"Odkaz naleznete v Infu o češtině...")},
    {cestina_nebyla_instalovana, InstallerMessage::cestina_nebyla_instalovana,
     Titled(L"Čeština nebyla instalována.",
            L"Při instalaci češtiny nastaly problémy. Zkuste instalaci opakovat. Pokud by se čeština i přesto "
            L"nepodařila nainstalovat,\r\nobraťte na autora češtiny. Odkaz naleznete v Infu o češtině...")},
    {cestina_nebyla_instalovana_mate_jinou_verzi, InstallerMessage::cestina_nebyla_instalovana_mate_jinou_verzi,
     Titled(L"Čeština nebyla instalována.",
            L"Podle předem zadaných parametrů se měl program pokusit nainstalovat češtinu a nezdařilo se.\r\nBude "
            L"to pravděpodobně tím, že jste nevybrali správný adresář, správný soubor QD_Embers.exe, nebo máte "
            L"instalovanou jinou verzi hry, než pro kterou byla čeština dělána.")},
    {pul_minuty, InstallerMessage::pul_minuty,
     Titled(L"Rekompilace zdrojového souboru.",
            L"Upozornění!\r\nTato akce bude trvat pevných 30 vteřin, tak vydržte a počkejte na oznámení "
            L"úspěšného dokončení...")},
    {ukonceni_programu, InstallerMessage::ukonceni_programu,
     Question(L"Ukončení programu.", L"Opravdu chcete program ukončit?")},
    {spatny_soubor, InstallerMessage::spatny_soubor,
     Titled(L"Zvolili jste špatný soubor QD_Embers.exe.",
            L"Podle předem zadaných parametrů instalační program zjistil, že jste vybrali špatný soubor "
            L"QD_Embers.exe.")},
    {cestina_uz_existuje, InstallerMessage::cestina_uz_existuje,
     Titled(L"Čeština už byla instalována?",
            L"Podle předem zadaných parametrů instalační program zjistil, že cílový soubor resources.assets je "
            L"jiný, než jaký by měl být.\r\nJe možné, že čeština už byla instalována.\r\nObraťte se na autora "
            L"češtiny. Odkaz naleznete v Infu o češtině...")},
    {behem_instalace_doslo_k_problemum, InstallerMessage::behem_instalace_doslo_k_problemum,
     Titled(L"Během instalace došlo k problémům.",
            L"Podle předem zadaných parametrů instalační program zjistil, že během instalace došlo k "
            L"problémům.\r\nDoporučuji Vám instalaci češtiny zopakovat ještě jednou.\r\nPokud by se i přesto "
            L"instalace nezdařila, obraťte se na autora češtiny.")},
    {spatny_adresar, InstallerMessage::spatny_adresar,
     Titled(L"Špatný adresář.",
            L"Vybrali jste špatný adresář. Je nutné zadat adresář, ve kterém se nachází soubor QD_Embers.exe.")},
};

std::wstring PanelText(int index) {
    wchar_t text[256] = L"";
    SendMessageW(Form1->StatusBar1->Handle(), SB_GETTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    return text;
}

int NativePosition() {
    return static_cast<int>(SendMessageW(Form1->ProgressBar1->Handle(), PBM_GETPOS, 0, 0));
}

}  // namespace

TEST(InstallerMessages, EachShowsItsTitleTextAndButtonsAndKeepsTheTitle) {
    ShownProgram program;  // the success message moves the main window's progress
    Form1->ProgressBar1->SetMax(1);
    for (const MessageCase& c : kMessages) {
        SCOPED_TRACE(Utf8(c.box.caption));
        EXPECT_EQ(Shown(c.message), c.box) << "the program's own table";
        // Called directly, and through the road the installation takes. The Yes/No
        // question is answered No, so the program goes on.
        for (bool direct : {true, false}) {
            vcl::Application->Title = L"qde_tests";
            DialogWatcher watcher({c.box.buttons.size() == 2 ? Answer::No : Answer::Ok});
            if (direct)
                c.routine();
            else
                ShowInstallerMessage(c.message);
            EXPECT_EQ(Boxes(watcher.Seen()), std::vector<Box>{c.box}) << (direct ? "routine" : "ShowInstallerMessage");
            EXPECT_EQ(vcl::Application->Title, c.box.caption) << "the title stays set";
        }
    }
    EXPECT_FALSE(vcl::Application->Terminated());
}

TEST(InstallerMessages, SuccessFillsTheProgressDisplayAfterTheMessageIsClosed) {
    ShownProgram program;
    Form1->ProgressBar1->SetMax(1);  // as the installation does before it can succeed
    Form1->StatusBar1->SetPanelText(4, L"");
    // Twice in one run: the bar stays full, the percentage stays 100.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        int positionWhileShown = -1;
        DialogWatcher watcher({Answer::Inspect([&](HWND) { positionWhileShown = NativePosition(); })});
        cestina_byla_instalovana();
        EXPECT_EQ(watcher.Seen().size(), 1u);
        EXPECT_EQ(positionWhileShown, run) << "the display moves only once the message is closed";
        EXPECT_EQ(Form1->ProgressBar1->Position(), 1);
        EXPECT_EQ(NativePosition(), 1);
        EXPECT_EQ(SendMessageW(Form1->ProgressBar1->Handle(), PBM_GETRANGE, FALSE, 0), 1) << "maximum";
        EXPECT_EQ(PanelText(4), L"100%");
    }

    // A wider range shows the fraction in its shortest form, up to 15 digits.
    wchar_t separator[8] = L".";
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8);
    Form1->ProgressBar1->SetMax(3);
    Form1->ProgressBar1->SetPosition(0);
    const std::wstring expected[] = {L"33" + std::wstring(separator) + L"3333333333333%",
                                     L"66" + std::wstring(separator) + L"6666666666667%", L"100%"};
    for (const std::wstring& text : expected) {
        DialogWatcher watcher({Answer::Ok});
        cestina_byla_instalovana();
        EXPECT_EQ(PanelText(4), text);
    }
}
