#include "QDE_cz_info.h"

#include <algorithm>

#include "Exceptions.h"
#include "GameData.h"
#include "Handles.h"
#include "Links.h"
#include "Payloads.h"
#include "QDE_cz_uvodni.h"
#include "ResourceStream.h"
#include "SysUtils.h"
#include "SystemDlls.h"

using namespace vcl;

TForm2* Form2 = nullptr;

namespace {
const std::wstring kSeparator(73, L'_');

// The link look: no border, on the menu colour, bold blue, an arrow pointer.
void LinkLook(TWinControl& control, int fontHeight, BYTE charset) {
    control.Color = GetSysColor(COLOR_MENU);
    control.Font.Height = fontHeight;
    control.Font.Bold = true;
    control.Font.Color = RGB(0, 0, 255);
    control.Font.Charset = charset;
    control.FontChanged();
}

// A read-only copy an earlier start left in the temporary folder is the
// program's own: it loses that attribute, to be replaced like any other.
void MakeReplaceable(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        (attributes & FILE_ATTRIBUTE_READONLY))
        SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
}
}  // namespace

TForm2::TForm2() : TForm({L"TForm2", L"Info o češtině...", 600, 500, TBorderStyle::Single, false, COLOR_MENU}) {
    const COLORREF menu = GetSysColor(COLOR_MENU);
    Image1 = Make<TImage>(this, Bounds(0, -1, 600, 74), L"LOGO_JPG", true);
    StaticText1 = Make<TStaticText>(this, Bounds(0, 71, 600, 22), kSeparator);
    StaticText2 = Make<TStaticText>(this, Bounds(8, 91, 600, 20), L"Hru vytvořilo studio Brackwater Games, 2016");
    StaticText3 = Make<TStaticText>(this, Bounds(0, 111, 600, 20), L"Do češtiny hru přeložil Tessar, 2017");
    StaticText4 = Make<TStaticText>(this, Bounds(0, 127, 600, 22), kSeparator);
    for (TStaticText* text : {StaticText1, StaticText2, StaticText3, StaticText4}) text->Color = menu;

    Button1 = Make<vcl::TButton>(this, Bounds(250, 454, 100, 30), L"Zavřít");
    Button1->TabOrder = 0;
    Button1->GrowToText = true;

    RichEdit1 = Make<TRichEdit>(this, Bounds(30, 155, 540, 286), WS_VSCROLL);
    RichEdit1->TabOrder = 1;
    RichEdit1->Font.Charset = EASTEUROPE_CHARSET;
    RichEdit1->ZoomsContent = true;  // the read-me brings its own font sizes
    RichEdit1->SetBackground(menu);
    RichEdit1->SetDefaultFont();

    Edit1 = Make<TEdit>(this, Bounds(30, 457, 100, 35), L"Steam", false);
    Edit1->TabOrder = 2;
    LinkLook(*Edit1, -13, DEFAULT_CHARSET);
    Edit1->ArrowCursor = true;
    Edit2 = Make<TEdit>(this, Bounds(136, 457, 100, 35), L"Brackwater Games", false);
    Edit2->TabOrder = 3;
    LinkLook(*Edit2, -13, DEFAULT_CHARSET);
    Edit2->ArrowCursor = true;
    // A link is never cut: "Brackwater Games" in bold runs wider than the
    // 100 pixels laid out for it, so the field grows to its text.
    Edit1->GrowToText = true;
    Edit2->GrowToText = true;

    RichEdit2 = Make<TRichEdit>(this, Bounds(385, 457, 185, 35), 0);
    RichEdit2->TabOrder = 4;
    LinkLook(*RichEdit2, -12, EASTEUROPE_CHARSET);
    RichEdit2->SetBackground(menu);
    RichEdit2->SetDefaultFont();
    RichEdit2->ArrowCursor = true;

    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnShow = [this](TObject* s) { FormShow(s); };
    OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };
    Button1->OnClick = [this](TObject* s) { Button1Click(s); };
    Edit1->OnClick = [this](TObject* s) { Edit1Click(s); };
    Edit2->OnClick = [this](TObject* s) { Edit2Click(s); };
    RichEdit2->OnClick = [this](TObject* s) { RichEdit2Click(s); };
}

void TForm2::FormCreate(TObject*) {
    CentreOnScreen();
    // The read-me view is loaded here, so its window is made here; the other
    // controls wait for the first showing, the link line's view among them
    // (it takes its lines when it is made).
    RichEdit1->CreateHandle();
    // The read-me is written straight into the temporary folder, replacing a
    // copy an earlier start (of this build or another) left there. The working
    // folder is never written: it may hold the player's own copy beside the
    // installer, or be a disc or a share nobody may write to.
    const std::wstring readme = qde::GetTempDirectory() + qde::kReadmeFile;
    MakeReplaceable(readme);
    try {
        qde::ExtractRes(L"EXEFILE", qde::kReadmePayload, readme);
        RichEdit1->LoadFromFile(readme);
    } catch (const Exception&) {
        // Something of that name is in the way (a folder, a copy the player
        // has open, a write that failed midway): the view shows this build's
        // read-me all the same, from the program itself. A temporary folder
        // that can't be written at all is still reported.
        if (GetFileAttributesW(readme.c_str()) == INVALID_FILE_ATTRIBUTES) throw;
        const TResourceStream payload(MainInstance(), qde::kReadmePayload, qde::kPayloadType);
        RichEdit1->LoadFromMemory(payload.Memory(), payload.Size());
    }
    RichEdit2->AddLine(L"Další Tessarovy češtiny:");
    RichEdit2->AddLine(qde::links::kTranslationSiteHost);
}

void TForm2::Rescaled() {
    // The second link grown to its text would run under the close button: the
    // button moves right to keep the design's 14 pixels after the link (the
    // third link leaves room for it).
    if (!Edit2->HandleAllocated() || !Button1->HandleAllocated()) return;
    const RECT& d = Button1->DesignBounds();
    const int left =
        std::max(Button1->Scaled(d.left), static_cast<int>(Edit2->BoundsRect().right) + Button1->Scaled(14));
    Button1->PlaceAt(left, Button1->Scaled(d.top), Button1->Scaled(d.right - d.left),
                     Button1->Scaled(d.bottom - d.top));
}

void TForm2::FormShow(TObject*) {
    Form1->SetEnabled(false);
}

void TForm2::FormClose(TObject*, TCloseAction&) {
    Form1->SetEnabled(true);
}

void TForm2::Button1Click(TObject*) {
    Close();
}

void TForm2::Edit1Click(TObject*) {
    OpenWebPage(qde::links::kStorePage);
}
void TForm2::Edit2Click(TObject*) {
    OpenWebPage(qde::links::kSeriesPage);
}
void TForm2::RichEdit2Click(TObject*) {
    OpenWebPage(qde::links::kTranslatorPage);
}

void OpenWebPage(const wchar_t* address) {
    if (const auto shellExecute = vcl::ShellExecuteFunction())
        shellExecute(nullptr, L"Open", address, nullptr, nullptr, SW_SHOWNORMAL);
}
