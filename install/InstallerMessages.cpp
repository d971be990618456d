/*
 * Shows the installer's messages from one constant table that holds, for each InstallerMessage,
 * the routine's name, the routine itself and its title, text and buttons. A compile-time check
 * ties the rows' order to the enumeration's, so RowOf can index the table by the enumerator's
 * value, and InstallerMessageText, InstallerMessageName and ShowInstallerMessage all reach the
 * same row. Each global routine shows its own text through ShowTitledMessage. The success routine
 * also steps the main window's progress bar and writes its percentage, and the quit routine ends
 * the application on Yes.
 */
#include "InstallerMessages.h"

#include <windows.h>

#include <cstddef>

#include "Application.h"
#include "NumberFormat.h"
#include "QDE_cz_uvodni.h"

namespace qde {

namespace {
// Keyed by the enumerator; each row names its routine, which shows it.
struct MessageRow {
    InstallerMessage id;
    const char* name;
    // The global routine of the same name, so that ShowInstallerMessage runs a message's
    // follow-ups and not only its text.
    void (*routine)();
    Message message;
};

// The third field of each message is false in every row but ukonceni_programu's, the one message
// whose answer is read.
constexpr MessageRow kMessageRows[] = {
    {InstallerMessage::cestina_byla_instalovana,
     "cestina_byla_instalovana",
     ::cestina_byla_instalovana,
     {L"Čeština byla instalována.",
      L"Spusťte hru a vyzkoušejte.\r\nPokud by Vám i přesto nefungovala, tak se obraťte na autora češtiny. Odkaz "
      L"naleznete v Infu o češtině...",
      false}},
    {InstallerMessage::cestina_nebyla_instalovana,
     "cestina_nebyla_instalovana",
     ::cestina_nebyla_instalovana,
     {L"Čeština nebyla instalována.",
      L"Při instalaci češtiny nastaly problémy. Zkuste instalaci opakovat. Pokud by se čeština i přesto nepodařila "
      L"nainstalovat,\r\nobraťte na autora češtiny. Odkaz naleznete v Infu o češtině...",
      false}},
    {InstallerMessage::cestina_nebyla_instalovana_mate_jinou_verzi,
     "cestina_nebyla_instalovana_mate_jinou_verzi",
     ::cestina_nebyla_instalovana_mate_jinou_verzi,
     {L"Čeština nebyla instalována.",
      L"Podle předem zadaných parametrů se měl program pokusit nainstalovat češtinu a nezdařilo se.\r\nBude to "
      L"pravděpodobně tím, že jste nevybrali správný adresář, správný soubor QD_Embers.exe, nebo máte instalovanou "
      L"jinou verzi hry, než pro kterou byla čeština dělána.",
      false}},
    {InstallerMessage::pul_minuty,
     "pul_minuty",
     ::pul_minuty,
     {L"Rekompilace zdrojového souboru.",
      L"Upozornění!\r\nTato akce bude trvat pevných 30 vteřin, tak vydržte a počkejte na oznámení úspěšného "
      L"dokončení...",
      false}},
    {InstallerMessage::ukonceni_programu,
     "ukonceni_programu",
     ::ukonceni_programu,
     {L"Ukončení programu.", L"Opravdu chcete program ukončit?", true}},
    {InstallerMessage::spatny_soubor,
     "spatny_soubor",
     ::spatny_soubor,
     {L"Zvolili jste špatný soubor QD_Embers.exe.",
      L"Podle předem zadaných parametrů instalační program zjistil, že jste vybrali špatný soubor QD_Embers.exe.",
      false}},
    {InstallerMessage::cestina_uz_existuje,
     "cestina_uz_existuje",
     ::cestina_uz_existuje,
     {L"Čeština už byla instalována?",
      L"Podle předem zadaných parametrů instalační program zjistil, že cílový soubor resources.assets je jiný, než "
      L"jaký by měl být.\r\nJe možné, že čeština už byla instalována.\r\nObraťte se na autora češtiny. Odkaz "
      L"naleznete v Infu o češtině...",
      false}},
    {InstallerMessage::behem_instalace_doslo_k_problemum,
     "behem_instalace_doslo_k_problemum",
     ::behem_instalace_doslo_k_problemum,
     {L"Během instalace došlo k problémům.",
      L"Podle předem zadaných parametrů instalační program zjistil, že během instalace došlo k problémům.\r\n"
      L"Doporučuji Vám instalaci češtiny zopakovat ještě jednou.\r\nPokud by se i přesto instalace nezdařila, "
      L"obraťte se na autora češtiny.",
      false}},
    {InstallerMessage::spatny_adresar,
     "spatny_adresar",
     ::spatny_adresar,
     {L"Špatný adresář.",
      L"Vybrali jste špatný adresář. Je nutné zadat adresář, ve kterém se nachází soubor QD_Embers.exe.", false}},
};

// Every message has its row, at its own place.
constexpr bool EveryMessageHasItsRow() {
    // A missing or extra row fails the build here, before any index could fall outside the table.
    if (sizeof(kMessageRows) / sizeof(kMessageRows[0]) != static_cast<std::size_t>(InstallerMessage::count))
        return false;
    // Row i must carry the enumerator whose value is i; two rows swapped also fail the build.
    for (std::size_t i = 0; i < sizeof(kMessageRows) / sizeof(kMessageRows[0]); ++i)
        if (static_cast<std::size_t>(kMessageRows[i].id) != i) return false;
    return true;
}
static_assert(EveryMessageHasItsRow(), "every installer message has exactly one row, in the enumeration's order");

// The message must be a real one and not count, since the table has exactly count rows.
const MessageRow& RowOf(InstallerMessage message) {
    return kMessageRows[static_cast<std::size_t>(message)];
}

// The user's decimal separator, read into an 8-character buffer; when the first character comes
// back empty, the point is used.
wchar_t DecimalSeparator() {
    wchar_t separator[8] = L".";
    GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, separator, 8);
    return separator[0] ? separator[0] : L'.';
}
}  // namespace

const Message& InstallerMessageText(InstallerMessage message) {
    return RowOf(message).message;
}

const char* InstallerMessageName(InstallerMessage message) {
    return RowOf(message).name;
}

}  // namespace qde

using qde::InstallerMessage;

void cestina_byla_instalovana() {
    qde::ShowTitledMessage(qde::InstallerMessageText(InstallerMessage::cestina_byla_instalovana));
    // The main window's progress display: one step more, kept within its range.
    vcl::TProgressBar* progress = Form1->ProgressBar1;
    // This runs once per successful installation, each time moving the bar one position further.
    progress->SetPosition(progress->Position() + 1);
    // The share of the bar that is filled, in percent: at position 99 with Max 100, the step makes
    // it 100, and 100 / 100 * 100 gives 100.0.
    const double vydel = static_cast<double>(progress->Position()) / progress->Max() * 100;
    // Panel 4 is the fifth panel, whose design text is "100%", and the number goes there in the
    // user's decimal notation.
    Form1->StatusBar1->SetPanelText(4, qde::GeneralDecimal(vydel, qde::DecimalSeparator()) + L"%");
}

void cestina_nebyla_instalovana() {
    qde::ShowTitledMessage(qde::InstallerMessageText(InstallerMessage::cestina_nebyla_instalovana));
}

void cestina_nebyla_instalovana_mate_jinou_verzi() {
    qde::ShowTitledMessage(qde::InstallerMessageText(InstallerMessage::cestina_nebyla_instalovana_mate_jinou_verzi));
}

void pul_minuty() {
    qde::ShowTitledMessage(qde::InstallerMessageText(InstallerMessage::pul_minuty));
}

void ukonceni_programu() {
    // Application->Terminate runs only on Yes; any other answer leaves the program running.
    if (qde::ShowTitledMessage(qde::InstallerMessageText(InstallerMessage::ukonceni_programu)) == vcl::mrYes)
        vcl::Application->Terminate();
}

void spatny_soubor() {
    qde::ShowTitledMessage(qde::InstallerMessageText(InstallerMessage::spatny_soubor));
}

void cestina_uz_existuje() {
    qde::ShowTitledMessage(qde::InstallerMessageText(InstallerMessage::cestina_uz_existuje));
}

void behem_instalace_doslo_k_problemum() {
    qde::ShowTitledMessage(qde::InstallerMessageText(InstallerMessage::behem_instalace_doslo_k_problemum));
}

void spatny_adresar() {
    qde::ShowTitledMessage(qde::InstallerMessageText(InstallerMessage::spatny_adresar));
}

void ShowInstallerMessage(InstallerMessage message) {
    // Goes through the routine rather than showing the text directly, so that the success
    // message's progress step runs as well.
    qde::RowOf(message).routine();
}
