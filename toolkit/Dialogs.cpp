#include "Dialogs.h"

#include <commdlg.h>

#include <vector>

#include "Application.h"
#include "Dispatch.h"
#include "Dpi.h"
#include "Exceptions.h"
#include "Geometry.h"
#include "Handles.h"
#include "SystemDlls.h"

namespace vcl {

namespace {

// In pixels at 96 DPI; the box is laid out at the DPI of its monitor.
constexpr int kMargin = 8;  // around the text and the button row
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 6;
constexpr int kTextId = 0xFFFF;  // the id a message box gives its text, too

struct BoxLayout {
    const std::wstring* text;
    bool yesNo;
    GdiObject font;
};

// One word-aligned dialog template with the text and the buttons; the layout is
// done in pixels at WM_INITDIALOG, where the real font is known.
class TemplateBuilder {
public:
    void Word(WORD w) { bytes_.push_back(w); }
    void DWord(DWORD d) {
        Word(LOWORD(d));
        Word(HIWORD(d));
    }
    void Text(const wchar_t* s) {
        for (; *s; ++s) Word(static_cast<WORD>(*s));
        Word(0);
    }
    void AlignDWord() {
        if (bytes_.size() % 2) Word(0);
    }
    void Item(DWORD style, WORD id, WORD atom, const wchar_t* text) {
        AlignDWord();
        DWord(style | WS_CHILD | WS_VISIBLE);
        DWord(0);
        for (int i = 0; i < 4; ++i) Word(0);  // x, y, cx, cy: set at WM_INITDIALOG
        Word(id);
        Word(0xFFFF);
        Word(atom);
        Text(text);
        Word(0);  // no creation data
    }
    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }

private:
    std::vector<WORD> bytes_;
};

void LayOut(HWND dialog, BoxLayout& box) {
    // The message font and every length at the box's DPI, as the windows are.
    const int dpi = WindowDpi(dialog);
    const auto scaled = [dpi](int length) { return qde::ScaleLength(length, dpi, 96); };
    const int margin = scaled(kMargin), buttonWidth = scaled(kButtonWidth), buttonHeight = scaled(kButtonHeight),
              buttonGap = scaled(kButtonGap);
    const LOGFONTW messageFont = MessageFontForDpi(dpi);
    box.font = GdiObject(CreateFontIndirectW(&messageFont));
    HFONT font = static_cast<HFONT>(box.font.get());
    HDC dc = GetDC(dialog);
    HGDIOBJ old = SelectObject(dc, font);
    RECT text{0, 0, GetSystemMetrics(SM_CXSCREEN) / 2, 0};
    DrawTextW(dc, box.text->c_str(), -1, &text,
              DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX | DT_EDITCONTROL);
    SelectObject(dc, old);
    ReleaseDC(dialog, dc);

    const int buttons = box.yesNo ? 2 : 1;
    const int rowWidth = buttons * buttonWidth + (buttons - 1) * buttonGap;
    const int clientWidth = std::max<int>(text.right, rowWidth) + 2 * margin + 2 * margin;
    const int textTop = margin + scaled(4);
    const int buttonTop = textTop + text.bottom + 2 * margin;
    const int clientHeight = buttonTop + buttonHeight + margin + scaled(2);

    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SetWindowPos(GetDlgItem(dialog, kTextId), nullptr, 2 * margin, textTop, text.right, text.bottom, SWP_NOZORDER);
    int x = (clientWidth - rowWidth) / 2;
    const int ids[2] = {box.yesNo ? IDYES : IDOK, IDNO};
    for (int i = 0; i < buttons; ++i, x += buttonWidth + buttonGap)
        SetWindowPos(GetDlgItem(dialog, ids[i]), nullptr, x, buttonTop, buttonWidth, buttonHeight, SWP_NOZORDER);

    const RECT outer =
        OuterRectForDpi(RECT{0, 0, clientWidth, clientHeight}, static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE)),
                        static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE)), dpi);
    const int width = outer.right - outer.left;
    const int height = outer.bottom - outer.top;
    SetWindowPos(dialog, HWND_TOP, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 2, width, height, 0);
}

INT_PTR CALLBACK BoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) noexcept {
    auto* box = reinterpret_cast<BoxLayout*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG:
            SetWindowLongPtrW(dialog, DWLP_USER, lParam);
            box = reinterpret_cast<BoxLayout*>(lParam);
            GuardedVoid([&] { LayOut(dialog, *box); });
            SetWindowTextW(dialog, Application ? Application->Title.c_str() : L"");
            SetFocus(GetDlgItem(dialog, box->yesNo ? IDYES : IDOK));
            return FALSE;  // focus set here
        case WM_COMMAND:
            switch (LOWORD(wParam)) {
                case IDOK:
                case IDYES:
                case IDNO: EndDialog(dialog, LOWORD(wParam)); return TRUE;
                case IDCANCEL:  // Esc: OK in an OK box, No in a Yes/No box
                    EndDialog(dialog, box && box->yesNo ? IDNO : IDOK);
                    return TRUE;
                default: break;
            }
            break;
        case WM_CLOSE:  // the title bar's close button, Alt+F4: neither OK nor Yes
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default: break;
    }
    return FALSE;
}

}  // namespace

int MessageDlgPosHelp(const std::wstring& message, TMsgDlgType type, const TMsgDlgButtons& buttons, int, int, int,
                      const std::wstring&) {
    (void)type;  // every box of this program is of the custom kind: no icon
    const bool yesNo = buttons.count(mbYes) != 0;
    BoxLayout box{&message, yesNo, GdiObject()};  // the font is made for the box's DPI

    TemplateBuilder t;
    t.DWord(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_NOIDLEMSG);
    t.DWord(WS_EX_DLGMODALFRAME);
    t.Word(yesNo ? 3 : 2);
    for (int i = 0; i < 4; ++i) t.Word(0);
    t.Word(0);  // no menu
    t.Word(0);  // standard dialog class
    t.Text(Application ? Application->Title.c_str() : L"");
    t.Word(8);
    t.Text(L"MS Shell Dlg");
    t.Item(SS_LEFT | SS_NOPREFIX, kTextId, 0x0082, message.c_str());
    if (yesNo) {
        t.Item(BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, IDYES, 0x0080, L"&Yes");
        t.Item(BS_PUSHBUTTON | WS_TABSTOP, IDNO, 0x0080, L"&No");
    } else {
        t.Item(BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, IDOK, 0x0080, L"OK");
    }

    HWND owner = GetActiveWindow();
    TaskWindowsDisabler disabler(owner);
    const INT_PTR result = DialogBoxIndirectParamW(GetModuleHandleW(nullptr), t.Get(), owner, Callback(&BoxProc),
                                                   reinterpret_cast<LPARAM>(&box));
    return result < 0 ? mrCancel : static_cast<int>(result);
}

int MessageDlg(const std::wstring& message, TMsgDlgType type, const TMsgDlgButtons& buttons, int helpContext) {
    return MessageDlgPosHelp(message, type, buttons, helpContext, -1, -1);
}

void ShowMessage(const std::wstring& message) {
    MessageDlg(message, mtCustom, {mbOK}, 0);
}

bool TOpenDialog::Execute(HWND owner) {
    // "desc|pattern|..." becomes the system's NUL-separated, double-NUL-ended list.
    std::wstring filter = Filter;
    for (wchar_t& c : filter)
        if (c == L'|') c = L'\0';
    filter.push_back(L'\0');
    filter.push_back(L'\0');

    // Pre-filled with the current file name. Given a name with a folder, the
    // system starts in that folder and passes over InitialDir; so when there is
    // an initial folder, only the name part is handed over.
    std::wstring prefill = FileName;
    if (!InitialDir.empty()) {
        const size_t folderEnd = prefill.find_last_of(L"\\:");
        if (folderEnd != std::wstring::npos) prefill.erase(0, folderEnd + 1);
    }
    std::vector<wchar_t> file(32768, L'\0');
    prefill.copy(file.data(), std::min<size_t>(prefill.size(), file.size() - 1));

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner ? owner : GetActiveWindow();
    ofn.lpstrFilter = filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = static_cast<DWORD>(file.size());
    ofn.lpstrInitialDir = InitialDir.empty() ? nullptr : InitialDir.c_str();
    ofn.lpstrTitle = Title.empty() ? nullptr : Title.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR;
    if (Options.count(ofHideReadOnly)) ofn.Flags |= OFN_HIDEREADONLY;
    if (Options.count(ofEnableSizing)) ofn.Flags |= OFN_ENABLESIZING;
    if (Options.count(ofFileMustExist)) ofn.Flags |= OFN_FILEMUSTEXIST;
    if (Options.count(ofPathMustExist)) ofn.Flags |= OFN_PATHMUSTEXIST;
    if (Options.count(ofAllowMultiSelect)) ofn.Flags |= OFN_ALLOWMULTISELECT;

    TaskWindowsDisabler disabler(ofn.hwndOwner);
    static const auto getOpenFileName =
        SystemFunction<decltype(&GetOpenFileNameW)>(L"comdlg32.dll", "GetOpenFileNameW");
    if (!getOpenFileName) throw Exception(L"The system's common dialog library (comdlg32.dll) could not be loaded");
    if (!getOpenFileName(&ofn)) return false;
    FileName = file.data();
    return true;
}

}  // namespace vcl
