#include "QDE_cz_instalace.h"

#include <optional>

#include "FileIO.h"
#include "GameData.h"
#include "Installation.h"
#include "Payloads.h"
#include "SteamLibraries.h"
#include "QDE_cz_uvodni.h"
#include "InstallerMessages.h"

using namespace vcl;

TForm3* Form3 = nullptr;

TForm3::TForm3()
    : TForm({L"TForm3", L"Instalace češtiny", 599, 275, TBorderStyle::Sizeable, true, COLOR_BTNFACE, WS_EX_LAYERED}) {
    // Wherever the window's content is exactly black, it is see-through.
    SetLayeredWindowAttributes(Handle(), RGB(0, 0, 0), 0, LWA_COLORKEY);

    Image1 = Make<TImage>(this, Bounds(0, 0, 601, 338), L"INSTALL_JPG");
    LabeledEdit1 = Make<TLabeledEdit>(this, Bounds(32, 40, 433, 24), L"", L"Cesta ke hře:");
    LabeledEdit1->EditLabel()->Color = GetSysColor(COLOR_BTNFACE);
    LabeledEdit1->TabOrder = 0;
    Button1 = Make<vcl::TButton>(this, Bounds(32, 224, 100, 30), L"Instalovat");
    Button1->TabOrder = 1;
    Button4 = Make<vcl::TButton>(this, Bounds(248, 224, 100, 30), L"Zpět");
    Button4->TabOrder = 4;
    Button2 = Make<vcl::TButton>(this, Bounds(469, 224, 100, 30), L"Ukončit");
    Button2->TabOrder = 2;
    Button3 = Make<vcl::TButton>(this, Bounds(484, 37, 85, 30), L"Procházet...");
    Button3->TabOrder = 3;
    // Their captions are never cut: a button too narrow for its caption at
    // some scale grows to it.
    for (vcl::TButton* button : {Button1, Button4, Button2, Button3}) button->GrowToText = true;

    OpenDialog1 = std::make_unique<TOpenDialog>();
    OpenDialog1->FileName = qde::kGameExecutable;
    OpenDialog1->Filter = std::wstring(L"Quill Dawn (") + qde::kGameExecutable + L")|" + qde::kGameExecutable;
    // One file; no read-only box; resizable; no check that the file or its folder exists.
    OpenDialog1->Options = {ofHideReadOnly, ofEnableSizing};

    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnShow = [this](TObject* s) { FormShow(s); };
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
    LabeledEdit1->OnKeyPress = [this](TObject* s, wchar_t& k) { LabeledEdit1KeyPress(s, k); };
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    Button2->OnClick = [this](TObject* s) { Button2Click(s); };
    Button3->OnClick = [this](TObject* s) { Button3Click(s); };
    Button4->OnClick = [this](TObject* s) { Button4Click(s); };
}

void TForm3::FormCreate(TObject*) {
    CentreOnScreen();
    // The patchers and their batch files, for the installation to take from the
    // temporary folder later.
    for (const qde::Patcher& patcher : qde::kPatchers)
        qde::ExtractRes(L"EXEFILE", patcher.archivePayload, qde::GetTempDirectory() + patcher.archiveFile);
    for (const qde::Patcher& patcher : qde::kPatchers)
        qde::ExtractRes(L"EXEFILE", patcher.batchPayload, qde::GetTempDirectory() + patcher.batchFile);
}

void TForm3::FormShow(TObject*) {
    Form1->SetEnabled(false);
}

void TForm3::FormClose(TObject*, TCloseAction&) {
    Form1->SetEnabled(true);
}

void TForm3::LabeledEdit1KeyPress(TObject*, wchar_t& Key) {
    if (Key == L'\r') Button1->Click();
}

void TForm3::Button1Click(TObject*) {
    qde::Installation(qde::InstallServices::System()).Run(*this);
}

void TForm3::Button2Click(TObject*) {
    ukonceni_programu();
}

void TForm3::Button3Click(TObject*) {
    // A field that names no folder (empty, or the lone "\" a failed recognition
    // leaves) starts the dialog in Steam's games folder, where there is one.
    const std::wstring field = LabeledEdit1->Text();
    std::optional<std::wstring> steam;
    if (field.empty() || field == L"\\") steam = qde::SteamCommonFolder(qde::SteamPlacesOfThisSystem());
    OpenDialog1->InitialDir = steam ? *steam : field;
    if (!OpenDialog1->Execute(Handle())) return;
    const std::wstring soubor = OpenDialog1->FileName;
    const auto folderEnd = soubor.find_last_of(L"\\:");
    const std::wstring dir = folderEnd == std::wstring::npos ? std::wstring() : soubor.substr(0, folderEnd + 1);

    TFile f;
    AssignFile(f, soubor);
    Reset(f);
    // The file stays open while the message is up.
    if (FileSize(f) != qde::kKnownExecutableSize) spatny_soubor();
    CloseFile(f);

    LabeledEdit1->SetText(L"");
    LabeledEdit1->SetText(dir);
}

void TForm3::Button4Click(TObject*) {
    Close();
}
