#pragma once
// The main window: the intro screen with its three buttons, the status bar that
// hosts the installation progress, the theme music, and the game recognition.
//
// Its controls' windows: the player's is made by the creation handler, before
// the music is opened; the others when the window is first shown, at start-up
// (Edit1, never shown, has none: it only keeps the recognised version).
#include "ComCtrls.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "MPlayer.h"
#include "StdCtrls.h"

// This module's own button class: a caption too long for its button wraps onto
// further lines instead of being clipped.
class TButton : public vcl::TButton {
public:
    using vcl::TButton::TButton;

protected:
    void CreateParams(vcl::TCreateParams& Params) override;
};

class TForm1 : public vcl::TForm {
public:
    TForm1();

    TButton* Button1;
    TButton* Button2;
    TButton* Button3;
    vcl::TImage* Image1;
    vcl::TProgressBar* ProgressBar1;
    vcl::TStatusBar* StatusBar1;
    vcl::TMediaPlayer* MediaPlayer1;
    vcl::TEdit* Edit1;

    void FormCreate(vcl::TObject* Sender);
    void FormShow(vcl::TObject* Sender);
    void Button1Click(vcl::TObject* Sender);
    void Button2Click(vcl::TObject* Sender);
    void Button3Click(vcl::TObject* Sender);
    void WMDpiChanged(WPARAM wParam, LPARAM lParam);
    void DpiChanged(WPARAM wParam, LPARAM lParam) override { WMDpiChanged(wParam, lParam); }
    void Rescaled() override;

private:
    void EmbedProgressBar();
};

extern TForm1* Form1;

// The game recognition.
void hledani_v_registru();
void hledani_uspesne();
void rozpoznani_hry_neuspesne();
