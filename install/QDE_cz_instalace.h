#pragma once
// The installation window: the path field the installation reads the game
// folder from, the browse button, and the buttons to install, go back and quit.
//
// Its controls' windows are made when the window is first shown, none at
// start-up; until then the recognition writes the path into the field's
// design, and the window's picture is not decoded.
#include <memory>

#include "Dialogs.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"

class TForm3 : public vcl::TForm {
public:
    TForm3();

    vcl::TImage* Image1;
    vcl::TLabeledEdit* LabeledEdit1;
    vcl::TButton* Button1;
    vcl::TButton* Button4;
    vcl::TButton* Button2;
    vcl::TButton* Button3;
    std::unique_ptr<vcl::TOpenDialog> OpenDialog1;

    void FormCreate(vcl::TObject* Sender);
    void FormShow(vcl::TObject* Sender);
    void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
    void LabeledEdit1KeyPress(vcl::TObject* Sender, wchar_t& Key);
    void Button1Click(vcl::TObject* Sender);  // the installation
    void Button2Click(vcl::TObject* Sender);  // quit, after confirmation
    void Button3Click(vcl::TObject* Sender);  // browse
    void Button4Click(vcl::TObject* Sender);  // back
};

extern TForm3* Form3;
