// The program entry: harden the DLL search, create the three windows in their
// order (each hidden, each placing itself and writing its payloads), show the
// main window and run until it closes or the user confirms quitting.
#include <windows.h>

#include "Application.h"
#include "QDE_cz_info.h"
#include "QDE_cz_instalace.h"
#include "QDE_cz_uvodni.h"
#include "SystemDlls.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // First of all: nothing planted beside the exe may be loaded from here on.
    vcl::HardenDllSearch();

    vcl::TApplication application;
    vcl::Application->Initialize();
    vcl::Application->MainFormOnTaskBar = true;
    vcl::Application->CreateForm(Form1);
    vcl::Application->CreateForm(Form2);
    vcl::Application->CreateForm(Form3);
    vcl::Application->Run();
    return 0;
}
