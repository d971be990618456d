// The second floor of the installer's start-up: everything the installer shows
// across its three windows, made at start in bare Win32 the shortest way, with
// nothing of its own toolkit. The main window (its picture, three buttons, the
// status bar with its five panels and the progress bar inside the fourth, the
// player's button), the information window (logo, four lines, the read-me in
// one RichEdit control, the two links, the link line in a second RichEdit, the
// close button) and the installation window (picture, label, path field, four
// buttons), each picture decoded with libjpeg straight into a bitmap; the
// eight payloads written and the theme started as the minimal floor does.
// Then the main window is shown. It quits when the main window is closed.
//
// Where the minimal floor (floor_startup) is the least any program could do,
// this is what the installer's own windows cost when nothing but Win32 makes
// them: between the two lies what its toolkit adds.
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include <string>

extern "C" {
#include <jpeglib.h>
}

#include "BenchPayloads.h"
#include "FloorKit.h"
#include "Links.h"

namespace {

using namespace bench;

// A picture of the program's resources (RCDATA) as a 32-bit bitmap. libjpeg's
// own error handling ends the process on a damaged picture: the floor's are
// the installer's, never damaged.
HBITMAP DecodePicture(const wchar_t* name) {
    HRSRC info = FindResourceW(nullptr, name, MAKEINTRESOURCEW(10));
    HGLOBAL loaded = info ? LoadResource(nullptr, info) : nullptr;
    if (!loaded) return nullptr;
    jpeg_decompress_struct decoder{};
    jpeg_error_mgr errors{};
    decoder.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&decoder);
    jpeg_mem_src(&decoder, static_cast<const unsigned char*>(LockResource(loaded)), SizeofResource(nullptr, info));
    jpeg_read_header(&decoder, TRUE);
    decoder.out_color_space = JCS_EXT_BGRA;  // the bitmap's own byte order
    jpeg_start_decompress(&decoder);
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof bmi.bmiHeader;
    bmi.bmiHeader.biWidth = static_cast<LONG>(decoder.output_width);
    bmi.bmiHeader.biHeight = -static_cast<LONG>(decoder.output_height);
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 32;
    bmi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    while (bitmap && decoder.output_scanline < decoder.output_height) {
        JSAMPROW row = static_cast<JSAMPROW>(bits) + decoder.output_scanline * decoder.output_width * 4;
        jpeg_read_scanlines(&decoder, &row, 1);
    }
    if (bitmap) jpeg_finish_decompress(&decoder);
    jpeg_destroy_decompress(&decoder);
    return bitmap;
}

struct Maker {
    HINSTANCE instance;
    HFONT font;

    HWND Child(HWND parent, const wchar_t* windowClass, const wchar_t* text, DWORD style, int x, int y, int w,
               int h) const {
        HWND child = CreateWindowExW(0, windowClass, text, WS_CHILD | WS_VISIBLE | style, x, y, w, h, parent, nullptr,
                                     instance, nullptr);
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        return child;
    }
    void Picture(HWND parent, const wchar_t* resource, int x, int y, int w, int h) const {
        HWND view = Child(parent, L"STATIC", nullptr, SS_BITMAP, x, y, w, h);
        SendMessageW(view, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(DecodePicture(resource)));
    }
    HWND Top(const wchar_t* windowClass, const wchar_t* caption, DWORD style, DWORD exStyle, int clientWidth,
             int clientHeight, HWND owner) const {
        RECT outer{0, 0, clientWidth, clientHeight};
        AdjustWindowRectEx(&outer, style, FALSE, exStyle);
        return CreateWindowExW(exStyle, windowClass, caption, style, CW_USEDEFAULT, CW_USEDEFAULT,
                               outer.right - outer.left, outer.bottom - outer.top, owner, nullptr, instance, nullptr);
    }
};

HWND RichView(const Maker& make, HWND parent, int x, int y, int w, int h, DWORD style) {
    HWND view = make.Child(parent, RICHEDIT_CLASSW, L"", ES_MULTILINE | ES_READONLY | style, x, y, w, h);
    SendMessageW(view, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_MENU));
    return view;
}

void AddLine(HWND view, const wchar_t* line) {
    const int length = GetWindowTextLengthW(view);
    CHARRANGE end{length, length};
    SendMessageW(view, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&end));
    const std::wstring text = length > 0 ? L"\r" + std::wstring(line) : std::wstring(line);
    SendMessageW(view, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

bool RegisterWindowClass(HINSTANCE instance, const wchar_t* name, int background, WNDPROC procedure) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(background + 1));
    windowClass.lpszClassName = name;
    return RegisterClassExW(&windowClass) != 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    const Maker make{instance, CreateFontIndirectW(&metrics.lfMessageFont)};
    if (!RegisterWindowClass(instance, kWindowsFloorClass, COLOR_BTNFACE, MainWindowProc) ||
        !RegisterWindowClass(instance, L"QdeFloorInfo", COLOR_MENU, DefWindowProcW) ||
        !RegisterWindowClass(instance, L"QdeFloorInstall", COLOR_BTNFACE, DefWindowProcW))
        return 1;
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0 || length > MAX_PATH) return 1;
    const auto write = [&](const Payload& payload) {
        const std::wstring path = std::wstring(temp) + payload.file;
        return WriteWhole(path.c_str(), FindPayload(payload.resource));
    };

    // The main window: written and started first, as in the installer.
    const DWORD fixed = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    HWND main = make.Top(kWindowsFloorClass, L"Quill Dawn - Embers CZ instalátor", fixed, 0, 800, 450, nullptr);
    if (!main) return 1;
    make.Picture(main, L"INTRO_JPG", -1, -1, 801, 601);
    HWND install = make.Child(main, L"BUTTON", L"Instalace češtiny", BS_MULTILINE | WS_DISABLED, 48, 368, 120, 30);
    make.Child(main, L"BUTTON", L"Rozpoznání verze hry", BS_MULTILINE, 296, 368, 150, 30);
    make.Child(main, L"BUTTON", L"Info o češtině...", BS_MULTILINE, 576, 368, 120, 30);
    make.Child(main, L"BUTTON", L"||", 0, 766, 368, 29, 30);
    HWND status = make.Child(main, STATUSCLASSNAMEW, L"", 0, 0, 0, 0, 0);
    const int edges[] = {150, 360, 535, 745, -1};
    SendMessageW(status, SB_SETPARTS, 5, reinterpret_cast<LPARAM>(edges));
    const wchar_t* panels[] = {L"Verze češtiny: 1.2", L"Pro verzi hry: Steam 5.3.0.9440", L"Průběh instalace češtiny:",
                               L"", L"100%"};
    for (WPARAM i = 0; i < 5; ++i) SendMessageW(status, SB_SETTEXTW, i, reinterpret_cast<LPARAM>(panels[i]));
    RECT panel{};
    SendMessageW(status, SB_GETRECT, 3, reinterpret_cast<LPARAM>(&panel));
    HWND progress = make.Child(status, PROGRESS_CLASSW, L"", 0, panel.left, panel.top, panel.right - panel.left,
                               panel.bottom - panel.top);
    SendMessageW(progress, PBM_SETRANGE32, 0, 100);
    if (!install || !progress || !write(kPayloads[0])) return 1;
    Theme theme;
    if (!StartTheme(FindPayload(qde::kMusicPayload), theme)) return 1;

    // The information window: the read-me written and loaded.
    HWND info = make.Top(L"QdeFloorInfo", L"Info o češtině...", fixed, 0, 600, 500, main);
    if (!info || !LoadLibraryExW(L"riched20.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return 1;
    make.Picture(info, L"LOGO_JPG", 129, -1, 341, 74);
    const wchar_t* lines[] = {L"______________________________", L"Hru vytvořilo studio Brackwater Games, 2016",
                              L"Do češtiny hru přeložil Tessar, 2017", L"______________________________"};
    const int tops[] = {71, 91, 111, 127};
    for (int i = 0; i < 4; ++i) make.Child(info, L"STATIC", lines[i], SS_CENTER, 0, tops[i], 600, 20);
    make.Child(info, L"BUTTON", L"Zavřít", 0, 250, 454, 100, 30);
    HWND readMe = RichView(make, info, 30, 155, 540, 286, WS_VSCROLL);
    if (!write(kPayloads[1])) return 1;
    if (!StreamReadme(readMe)) return 1;
    make.Child(info, L"EDIT", L"Steam", ES_READONLY, 30, 457, 100, 35);
    make.Child(info, L"EDIT", L"Brackwater Games", ES_READONLY, 136, 457, 120, 35);
    HWND links = RichView(make, info, 385, 457, 185, 35, 0);
    AddLine(links, L"Další Tessarovy češtiny:");
    AddLine(links, qde::links::kTranslationSiteHost);

    // The installation window: the archives and batch files written.
    const DWORD sizeable = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
    HWND setup = make.Top(L"QdeFloorInstall", L"Instalace češtiny", sizeable, 0, 599, 275, main);
    if (!setup) return 1;
    make.Picture(setup, L"INSTALL_JPG", 0, 0, 601, 338);
    make.Child(setup, L"STATIC", L"Cesta ke hře:", 0, 32, 22, 120, 16);
    make.Child(setup, L"EDIT", L"", WS_BORDER | ES_AUTOHSCROLL, 32, 40, 433, 24);
    make.Child(setup, L"BUTTON", L"Procházet...", 0, 484, 37, 85, 30);
    make.Child(setup, L"BUTTON", L"Instalovat", 0, 32, 224, 100, 30);
    make.Child(setup, L"BUTTON", L"Zpět", 0, 248, 224, 100, 30);
    make.Child(setup, L"BUTTON", L"Ukončit", 0, 469, 224, 100, 30);
    for (std::size_t i = 2; i < std::size(kPayloads); ++i)
        if (!write(kPayloads[i])) return 1;

    return ShowAndRun(main, theme);
}
