// Pictures of every window and every message box for the README, a tool and
// not a test: a player looks at them before trusting an installer, and a
// window that draws wrongly under Wine shows there. Run by scripts/screenshots.
//   qde_gallery.exe OUTPUT_FOLDER   (writes NAME.bmp files)
#include <windows.h>

#include <cstdio>
#include <functional>

#include "Application.h"
#include "Exceptions.h"
#include "QDE_cz_info.h"
#include "QDE_cz_instalace.h"
#include "QDE_cz_uvodni.h"
#include "Remote.h"
#include "TestKit.h"
#include "InstallerMessages.h"

namespace {

std::wstring g_out;

void Shot(const wchar_t* name) {
    testkit::Pump(300);
    const std::wstring path = g_out + name + L".bmp";
    std::printf("%ls: %s\n", name, remote::SaveScreen(path) ? "saved" : "FAILED");
}

// Shows one box through `show` and takes its picture while it is up.
void Box(const wchar_t* name, const std::function<void()>& show) {
    testkit::DialogWatcher watcher({testkit::Answer::Inspect([name](HWND) {
        Sleep(400);
        const std::wstring path = g_out + name + L".bmp";
        std::printf("%ls: %s\n", name, remote::SaveScreen(path) ? "saved" : "FAILED");
    })});
    show();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: qde_gallery OUTPUT_FOLDER\n");
        return 2;
    }
    g_out = argv[1];
    if (g_out.back() != L'\\') g_out += L'\\';
    testkit::MakeFolder(g_out);

    vcl::TApplication application;
    application.Initialize();
    testkit::TempFolder temp(L"gallery", true);
    testkit::ProgramWindows windows;

    Form1->Show();
    Shot(L"main-window");
    Form3->LabeledEdit1->SetText(L"C:\\Program Files (x86)\\Steam\\steamapps\\common\\Quill Dawn - Embers\\");
    Form3->Show();
    Shot(L"install-window");
    Form3->Close();
    Form2->Show();
    Shot(L"info-window");
    Form2->Close();
    Form1->Hide();  // the boxes alone, for pictures of their own

    Form1->Edit1->SetText(L"5.3.0.9440");
    Box(L"box-recognition-success", [] { hledani_uspesne(); });
    Box(L"box-recognition-failure", [] { rozpoznani_hry_neuspesne(); });
    const struct {
        const wchar_t* name;
        void (*routine)();
    } messages[] = {
        {L"box-notice-30s", pul_minuty},
        {L"box-installed", cestina_byla_instalovana},
        {L"box-not-installed", cestina_nebyla_instalovana},
        {L"box-other-version", cestina_nebyla_instalovana_mate_jinou_verzi},
        {L"box-already-installed", cestina_uz_existuje},
        {L"box-problems", behem_instalace_doslo_k_problemum},
        {L"box-wrong-folder", spatny_adresar},
        {L"box-wrong-file", spatny_soubor},
        {L"box-quit", ukonceni_programu},
    };
    for (const auto& m : messages) Box(m.name, m.routine);
    Box(L"box-error", [] { vcl::Application->ShowException(vcl::EInOutError(32)); });

    // The browse dialog as the installation window opens it, in a game folder.
    const testkit::GameFolder game(temp / L"Quill Dawn - Embers\\");
    Form3->OpenDialog1->InitialDir = game.root;
    Box(L"browse-dialog", [] { Form3->OpenDialog1->Execute(); });
    return 0;
}
