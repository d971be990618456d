#pragma once
// The titled message box and the open-file dialog.
//
// The message box is a real dialog: its text is a static control and its
// buttons are push buttons, so a screen reader reads it like any other.
// Unlike the system's MessageBox it keeps the close button in a Yes/No box and
// lets Esc answer No there, which is how our messages behave.
#include <windows.h>

#include <algorithm>
#include <set>
#include <string>

#include "Controls.h"

namespace vcl {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK };
using TMsgDlgButtons = std::set<TMsgDlgBtn>;

// Modal results.
constexpr int mrNone = 0;
constexpr int mrOk = IDOK;          // 1
constexpr int mrCancel = IDCANCEL;  // 2: the close button
constexpr int mrYes = IDYES;        // 6
constexpr int mrNo = IDNO;          // 7

// Caption = the application title; no icon for mtCustom; OK alone or Yes and No.
// Enter = OK / Yes, Esc = OK / No, close button = mrCancel. X, Y = -1 centre it.
int MessageDlgPosHelp(const std::wstring& message, TMsgDlgType type, const TMsgDlgButtons& buttons, int helpContext,
                      int x, int y, const std::wstring& helpFileName = L"");
int MessageDlg(const std::wstring& message, TMsgDlgType type, const TMsgDlgButtons& buttons, int helpContext);
void ShowMessage(const std::wstring& message);

enum TOpenOption { ofHideReadOnly, ofEnableSizing, ofFileMustExist, ofPathMustExist, ofAllowMultiSelect };
using TOpenOptions = std::set<TOpenOption>;

class TOpenDialog : public TObject {
public:
    std::wstring FileName;
    std::wstring Filter;      // "description|pattern|description|pattern"
    std::wstring InitialDir;  // where it starts, whatever folder FileName names; empty: the system chooses
    std::wstring Title;       // empty: the system's default
    TOpenOptions Options{ofHideReadOnly, ofEnableSizing};
    // Modal; true when the user confirmed a file (FileName then holds its full path).
    bool Execute(HWND owner = nullptr);
};

}  // namespace vcl
