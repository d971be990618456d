// Catches a signed installer that no longer starts: it starts an installer that
// lies beside this program, as a player's double click would, and waits for its
// main window; the signing check runs it on each signed file.
//   qde_shows_main_window.exe NAME.exe    exit 0 when the main window shows
#include <windows.h>

#include <cstdio>

#include "Remote.h"
#include "TestKit.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qde_shows_main_window NAME.exe\n");
        return 2;
    }
    remote::App app(remote::Beside(argv[1]), L"C:\\users\\Public");
    HWND main = app.WaitWindow(L"TForm1", 60000);
    if (!main || !remote::Visible(main)) {
        std::fprintf(stderr, "%s: no main window\n", testkit::Utf8(argv[1]).c_str());
        return 1;
    }
    std::printf("main window shown: \"%s\"\n", testkit::Utf8(remote::Text(main)).c_str());
    return 0;  // the App ends the program it started
}
