#pragma once
// How the program speaks to the player outside its windows: every message
// routine sets the application title to its own title and shows one titled
// message box captioned with it. Nothing restores the title afterwards, so a
// later error box carries it too.
#include <string>

#include "Dialogs.h"

namespace qde {

struct Message {
    const wchar_t* title;
    const wchar_t* text;
    bool yesNo;  // Yes and No; otherwise OK alone
};

// Returns the modal result (mrOk, mrYes, mrNo, or mrCancel for the close button).
int ShowTitledMessage(const Message& message);

}  // namespace qde
