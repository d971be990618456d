#include "QDE_cz_uvodni.h"

#include <optional>

#include "Application.h"
#include "FileIO.h"
#include "GameData.h"
#include "Payloads.h"
#include "QDE_cz_info.h"
#include "QDE_cz_instalace.h"
#include "Registry.h"
#include "Shell.h"
#include "SteamLibraries.h"
#include "SysUtils.h"

using namespace vcl;

TForm1* Form1 = nullptr;

namespace {
constexpr wchar_t kUninstallKey[] = L"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Steam App 792164";
}  // namespace

void ::TButton::CreateParams(TCreateParams& Params) {
    vcl::TButton::CreateParams(Params);
    Params.Style |= BS_MULTILINE;
}

TForm1::TForm1()
    : TForm({L"TForm1", L"Quill Dawn - Embers CZ instalátor", 800, 450, TBorderStyle::Single, false, COLOR_BTNFACE}) {
    // Creation order is painting order: later controls lie above earlier ones.
    Image1 = Make<TImage>(this, Bounds(-1, -1, 801, 601), L"INTRO_JPG");
    Button1 = Make<::TButton>(this, Bounds(48, 368, 120, 30), L"Instalace češtiny");
    Button1->SetEnabled(false);
    Button1->TabOrder = 0;
    Button2 = Make<::TButton>(this, Bounds(296, 368, 150, 30), L"Rozpoznání verze hry");
    Button2->TabOrder = 1;
    Button3 = Make<::TButton>(this, Bounds(576, 368, 120, 30), L"Info o češtině...");
    Button3->TabOrder = 2;
    // Below the visible client area until the first showing embeds it in the status bar.
    ProgressBar1 = Make<TProgressBar>(this, Bounds(535, 581, 210, 11), 0, 100);
    StatusBar1 = Make<TStatusBar>(this, Bounds(0, 427, 800, 23),
                                  std::vector<TStatusPanel>{{L"Verze češtiny: 1.2", 150},
                                                            {L"Pro verzi hry: Steam 5.3.0.9440", 210},
                                                            {L"Průběh instalace češtiny:", 175},
                                                            {L"", 210},
                                                            {L"100%", 50}});
    MediaPlayer1 = Make<TMediaPlayer>(this, Bounds(766, 368, 253, 30));
    MediaPlayer1->TabOrder = 5;
    MediaPlayer1->SetHint(L"Hlavní motiv ze soundtracku série Quill Dawn – music: Brackwater Games");
    Edit1 = Make<TEdit>(this, Bounds(535, 147, 121, 24), L"");
    Edit1->SetVisible(false);
    Edit1->TabOrder = 6;

    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnShow = [this](TObject* s) { FormShow(s); };
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    Button2->OnClick = [this](TObject* s) { Button2Click(s); };
    Button3->OnClick = [this](TObject* s) { Button3Click(s); };
}

void TForm1::FormCreate(TObject*) {
    CentreOnScreen();
    // The theme music: written afresh at every start, then played from the file.
    const std::wstring music = qde::GetTempDirectory() + qde::kMusicFile;
    qde::ExtractRes(L"EXEFILE", qde::kMusicPayload, music);
    MediaPlayer1->FileName = music;
    MediaPlayer1->SetVisibleButtons({btPause});
    MediaPlayer1->CreateHandle();
    MediaPlayer1->Open();
    MediaPlayer1->Play();
}

void TForm1::FormShow(TObject*) {
    ProgressBar1->SetParent(StatusBar1);
    EmbedProgressBar();
}

void TForm1::EmbedProgressBar() {
    // The progress bar lives inside status panel 3: its left edge and width are
    // the panel's (the design's 535 and 210 at the window's scale), its top and
    // height come from the bar itself.
    const RECT panel = StatusBar1->PanelRect(3);
    const auto [left, width] = StatusBar1->PanelSpan(3);
    ProgressBar1->PlaceAt(left, panel.top, width, panel.bottom - panel.top);
}

void TForm1::Rescaled() {
    if (ProgressBar1->Parent() == StatusBar1) EmbedProgressBar();
}

void TForm1::Button1Click(TObject*) {
    Form3->Show();
}

void TForm1::Button2Click(TObject*) {
    hledani_v_registru();
    Button1->SetEnabled(true);
}

void TForm1::Button3Click(TObject*) {
    Form2->Show();
}

void TForm1::WMDpiChanged(WPARAM wParam, LPARAM lParam) {
    // After the platform's own handling (the form's window procedure): the
    // window, its controls, fonts and pictures at the new DPI, from the design.
    TForm::DpiChanged(wParam, lParam);
}

// --- Game recognition --------------------------------------------------------

void hledani_v_registru() {
    // KEY_READ with the 64-bit view: Steam writes its uninstall entries there,
    // and this is a 32-bit program.
    TRegistry reg(KEY_READ | KEY_WOW64_64KEY);
    reg.RootKey = HKEY_LOCAL_MACHINE;
    reg.OpenKeyReadOnly(kUninstallKey);  // the search goes on either way
    const std::wstring installLocation = reg.ReadString(L"InstallLocation");

    Form3->LabeledEdit1->SetText(installLocation + L"\\");
    std::wstring CESTA = Form3->LabeledEdit1->Text();
    std::wstring VERZE;

    if (!FileExists(CESTA + qde::kGameExecutable)) {
        // No entry, or a stale one: Steam's own records may know where the game
        // is (Steam under Wine or Proton, a moved library). When they do not,
        // the field keeps what the entry gave.
        const std::optional<std::wstring> found = qde::GameInSteamLibraries(qde::SteamPlacesOfThisSystem());
        if (!found) {
            rozpoznani_hry_neuspesne();
            return;
        }
        Form3->LabeledEdit1->SetText(*found + L"\\");
        CESTA = Form3->LabeledEdit1->Text();
        if (!FileExists(CESTA + qde::kGameExecutable)) {
            rozpoznani_hry_neuspesne();
            return;
        }
    }
    TFile soubor;
    AssignFile(soubor, CESTA + qde::kGameExecutable);
    Reset(soubor);
    if (FileSize(soubor) == qde::kKnownExecutableSize) VERZE = qde::kKnownVersionText;
    Form1->Edit1->SetText(VERZE);
    CloseFile(soubor);

    if (!VERZE.empty())
        hledani_uspesne();
    else
        rozpoznani_hry_neuspesne();
}

void hledani_uspesne() {
    const std::wstring text =
        L"Máte Steam verzi " + Form1->Edit1->Text() + L".\r\nNyní můžete přejít do obrazovky Instalace češtiny.";
    qde::ShowTitledMessage({L"Rozpoznání verze hry - úspěšné!", text.c_str(), false});
}

void rozpoznani_hry_neuspesne() {
    qde::ShowTitledMessage(
        {L"Rozpoznání verze hry - neúspěšné!",
         L"Bohužel, nedokázal jsem rozpoznat Vaší verzi hry, kterou byste měli mít v počítači nainstalovanou. To ale "
         L"neznamená, že Vám čeština nebude fungovat.\r\nZvolte cestu hry ručně a zkuste češtinu i přesto "
         L"nainstalovat.",
         false});
}
