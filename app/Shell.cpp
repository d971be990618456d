/*
 * Sets the application title first, then shows a custom-type message box with Yes and No, or OK
 * alone.
 */
#include "Shell.h"

#include "Application.h"

namespace qde {

int ShowTitledMessage(const Message& message) {
    vcl::Application->Title = message.title;
    const vcl::TMsgDlgButtons buttons =
        message.yesNo ? vcl::TMsgDlgButtons{vcl::mbYes, vcl::mbNo} : vcl::TMsgDlgButtons{vcl::mbOK};
    return vcl::MessageDlgPosHelp(message.text, vcl::mtCustom, buttons, 0, -1, -1, L"");
}

}  // namespace qde
