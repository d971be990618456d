#pragma once
// The installer's nine messages: one routine per situation, each setting the
// application title to its own and showing one modal message. One table in
// InstallerMessages.cpp holds, for each, its routine, its name and its words; adding a
// message means adding an enumerator and its row (the build checks both).
#include "Shell.h"

namespace qde {

enum class InstallerMessage {
    cestina_byla_instalovana,
    cestina_nebyla_instalovana,
    cestina_nebyla_instalovana_mate_jinou_verzi,
    pul_minuty,
    ukonceni_programu,
    spatny_soubor,
    cestina_uz_existuje,
    behem_instalace_doslo_k_problemum,
    spatny_adresar,
    count  // not a message: how many there are
};

// Title, text and buttons of each message.
const Message& InstallerMessageText(InstallerMessage message);
// The routine's name, as the code calls it.
const char* InstallerMessageName(InstallerMessage message);

}  // namespace qde

void cestina_byla_instalovana();
void cestina_nebyla_instalovana();
void cestina_nebyla_instalovana_mate_jinou_verzi();
void pul_minuty();
void ukonceni_programu();
void spatny_soubor();
void cestina_uz_existuje();
void behem_instalace_doslo_k_problemum();
void spatny_adresar();

// Shows the message through its routine (follow-ups included).
void ShowInstallerMessage(qde::InstallerMessage message);
