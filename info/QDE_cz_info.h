#pragma once
// The information window: the translation's read-me, two credit lines and
// three links to web pages.
//
// Its controls' windows: the read-me view's is made by the creation handler,
// at start-up, which loads the read-me into it; the others when the window is
// first shown, the link line's view with the line the handler gave it.
#include "ComCtrls.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "StdCtrls.h"

class TForm2 : public vcl::TForm {
public:
    TForm2();

    vcl::TImage* Image1;
    vcl::TStaticText* StaticText1;
    vcl::TStaticText* StaticText2;
    vcl::TStaticText* StaticText3;
    vcl::TStaticText* StaticText4;
    vcl::TButton* Button1;
    vcl::TRichEdit* RichEdit1;
    vcl::TEdit* Edit1;
    vcl::TEdit* Edit2;
    vcl::TRichEdit* RichEdit2;

    void FormCreate(vcl::TObject* Sender);
    void FormShow(vcl::TObject* Sender);
    void FormClose(vcl::TObject* Sender, vcl::TCloseAction& Action);
    void Button1Click(vcl::TObject* Sender);
    void Edit1Click(vcl::TObject* Sender);
    void Edit2Click(vcl::TObject* Sender);
    void RichEdit2Click(vcl::TObject* Sender);
    void Rescaled() override;
};

extern TForm2* Form2;

// Opens a page in the default web browser; the result is not looked at.
void OpenWebPage(const wchar_t* address);
