#pragma once
// What the tests of the installation window, the installer's messages and the
// game recognition share: the boxes as the player sees them, a click that takes
// the mouse's road, and the program started as at start-up.
#include <windows.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Controls.h"
#include "TestKit.h"
#include "InstallerMessages.h"

namespace installkit {

// One modal box as the player sees it.
struct Box {
    std::wstring caption;
    std::wstring text;
    std::vector<std::wstring> buttons;
    bool icon = false;
};
bool operator==(const Box& a, const Box& b);
void PrintTo(const Box& box, std::ostream* out);

Box Titled(const std::wstring& title, const std::wstring& text);      // OK alone, no icon
Box Question(const std::wstring& title, const std::wstring& text);    // Yes and No, no icon
Box ErrorBox(const std::wstring& caption, const std::wstring& text);  // stop icon, OK
// One of the installer's messages, from the program's own table (its words are
// proven in messages_test).
Box Shown(qde::InstallerMessage message);

std::vector<Box> Boxes(const std::vector<testkit::SeenBox>& seen);

using testkit::Utf8;

// Clicks a push button the way the mouse does: its form hears BN_CLICKED, and
// the click runs inside the form's window procedure, where an escaped error
// becomes the error box.
void Click(vcl::TWinControl* button);

// The program started (testkit::StartedProgram, launched) with the main window
// shown; the working folder holds no game. The tests keep their own box watchers.
class ShownProgram : public testkit::StartedProgram {
public:
    ShownProgram();
};

}  // namespace installkit
