// The kit of the installation window's, messages' and recognition's tests: see InstallKit.h.
#include "InstallKit.h"

#include "Application.h"
#include "QDE_cz_uvodni.h"

namespace installkit {

// All four fields must match, button order included.
bool operator==(const Box& a, const Box& b) {
    return a.caption == b.caption && a.text == b.text && a.buttons == b.buttons && a.icon == b.icon;
}

// Googletest prints a Box this way in failure messages, for example {[Title] "a\r\nb" <OK> +icon}.
void PrintTo(const Box& box, std::ostream* out) {
    // Line breaks shown as \r\n, so a missing or doubled one is seen.
    std::string text;
    for (char c : Utf8(box.text))
        text += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    *out << "{[" << Utf8(box.caption) << "] \"" << text << "\"";
    for (const std::wstring& b : box.buttons) *out << " <" << Utf8(b) << ">";
    if (box.icon) *out << " +icon";
    *out << "}";
}

Box Titled(const std::wstring& title, const std::wstring& text) {
    return {title, text, {L"OK"}, false};
}
// The buttons keep their & accelerator marks, as they appear in the boxes seen.
Box Question(const std::wstring& title, const std::wstring& text) {
    return {title, text, {L"&Yes", L"&No"}, false};
}
// The same as Titled but with an icon.
Box ErrorBox(const std::wstring& caption, const std::wstring& text) {
    return {caption, text, {L"OK"}, true};
}

// The message's yesNo flag picks a Yes/No question over an OK box.
Box Shown(qde::InstallerMessage message) {
    const qde::Message& m = qde::InstallerMessageText(message);
    return m.yesNo ? Question(m.title, m.text) : Titled(m.title, m.text);
}

// Order is kept, so a list of boxes seen compares with == against a list built from Titled,
// Question and ErrorBox.
std::vector<Box> Boxes(const std::vector<testkit::SeenBox>& seen) {
    std::vector<Box> boxes;
    for (const testkit::SeenBox& s : seen) boxes.push_back({s.caption, s.text, s.buttons, s.icon});
    return boxes;
}

// Sends the parent the same BN_CLICKED notice a real click gives. SendMessage returns only once
// the parent has handled it.
void Click(vcl::TWinControl* button) {
    HWND control = button->Handle();
    SendMessageW(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), BN_CLICKED),
                 reinterpret_cast<LPARAM>(control));
}

// Launch() runs before ShowMainWindow().
ShownProgram::ShownProgram() {
    Launch();
    ShowMainWindow();
}

}  // namespace installkit
