/*
 * Implements the application object. The constructor makes it the global Application, and it owns
 * the forms in the order they were created. Run and ProcessMessages send every message through
 * DispatchOne, where Tab and Enter are handled before normal translation and dispatch. Escaped
 * exceptions are shown in a modal error box while the thread's other windows are disabled. The
 * expected order is Initialize, then CreateForm (the first form becomes the main form), then Run
 * until WM_QUIT or Terminate.
 */
#include "Application.h"

#include <commctrl.h>

#include "AppTitle.h"
#include "Dispatch.h"
#include "ErrorTexts.h"
#include "Exceptions.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "SysUtils.h"

namespace vcl {

// Set by the most recently constructed application; ReportCurrentException shows nothing while it
// is null.
TApplication* Application = nullptr;

TApplication::TApplication() {
    Application = this;
}

TApplication::~TApplication() {
    FreeForms();
    // Cleared only if it still points here, so an application constructed later keeps its global.
    if (Application == this) Application = nullptr;
}

void TApplication::FreeForms() {
    while (!forms_.empty()) forms_.pop_back();
    MainForm = nullptr;
    terminated_ = false;
}

void TApplication::Initialize() {
    INITCOMMONCONTROLSEX icc{sizeof icc,
                             ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        // A result equal to the buffer size means the path was truncated, so the buffer doubles
        // (260, 520, …) until the path fits with room to spare.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    Title = qde::TitleFromProgramPath(path, &LowerCaseInPlace);
    icon_ = static_cast<HICON>(LoadImageW(MainInstance(), L"MAINICON", IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

void TApplication::Adopt(std::unique_ptr<TForm> form) {
    // The raw pointer is taken before the move, because the unique_ptr is empty afterwards.
    TForm* raw = form.get();
    forms_.push_back(std::move(form));
    if (!MainForm) MainForm = raw;
    // The creation handler runs only after the form is stored and MainForm is set, so it can
    // already rely on both.
    raw->DoCreate();
}

bool TApplication::PreTranslate(MSG& message) {
    if (message.message != WM_KEYDOWN) return false;
    HWND root = GetAncestor(message.hwnd, GA_ROOT);
    auto* form = dynamic_cast<TForm*>(TWinControl::FromHandle(root));
    if (!form) return false;
    // Ctrl+Tab is left to the control itself; with Shift held, SelectNext gets false and focus
    // moves backwards.
    if (message.wParam == VK_TAB && !(GetKeyState(VK_CONTROL) & 0x8000)) {
        form->SelectNext(!(GetKeyState(VK_SHIFT) & 0x8000));
        return true;
    }
    if (message.wParam == VK_RETURN) {
        // Enter presses the focused push button, as Space does natively.
        if (auto* button = dynamic_cast<TButton*>(TWinControl::FromHandle(message.hwnd))) {
            GuardedVoid([&] { button->Click(); });
            return true;
        }
    }
    return false;
}

void TApplication::DispatchOne(MSG& message) {
    if (PreTranslate(message)) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

void TApplication::ProcessMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            terminated_ = true;
            break;
        }
        DispatchOne(message);
    }
}

void TApplication::Run() {
    if (MainForm) GuardedVoid([&] { MainForm->Show(); });
    MSG message;
    while (!terminated_) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        // GetMessageW returns 0 for WM_QUIT and -1 on error; either one ends the loop.
        if (got == 0 || got == -1) break;
        DispatchOne(message);
    }
    terminated_ = true;
}

void TApplication::Terminate() {
    // Only the first call posts a quit message, so repeated calls queue no extra WM_QUIT.
    if (!terminated_) PostQuitMessage(0);
    terminated_ = true;
}

void TApplication::ShowException(const Exception& error) {
    const std::wstring text = qde::ErrorBoxText(error.InnermostMessage());
    HWND owner = GetActiveWindow();
    // Other windows stay disabled until MessageBoxW returns and the disabler's destructor runs.
    TaskWindowsDisabler disabler(owner);
    MessageBoxW(owner, text.c_str(), Title.c_str(), MB_OK | MB_ICONERROR);
}

void ReportCurrentException() noexcept {
    try {
        try {
            // Rethrows the active exception so it can be sorted by type; this must be called
            // inside a catch handler, or std::terminate runs.
            throw;
        } catch (const Exception& e) {
            if (Application) Application->ShowException(e);
        } catch (const std::exception& e) {
            if (Application) Application->ShowException(Exception(Utf8ToWide(e.what())));
        } catch (...) {
            if (Application) Application->ShowException(Exception(L"Unknown error"));
        }
    } catch (...) {
        // Showing the box failed too (out of memory); nothing more can be done.
    }
}

namespace {
struct DisableContext {
    HWND except;
    std::vector<HWND>* disabled;
};
BOOL CALLBACK DisableOne(HWND window, LPARAM param) noexcept {
    auto* context = reinterpret_cast<DisableContext*>(param);
    // The excepted window, hidden windows and windows that are already disabled are left alone, so
    // the destructor never enables them.
    if (window != context->except && IsWindowVisible(window) && IsWindowEnabled(window)) {
        // Noted before it is disabled: a window disabled without a note would
        // stay disabled for good. Where even the note fails (out of memory), the
        // rest stay enabled and the box is shown all the same.
        try {
            context->disabled->push_back(window);
        } catch (...) {
            return FALSE;
        }
        EnableWindow(window, FALSE);
    }
    return TRUE;
}
}  // namespace

TaskWindowsDisabler::TaskWindowsDisabler(HWND except) {
    DisableContext context{except, &disabled_};
    EnumThreadWindows(GetCurrentThreadId(), Callback(&DisableOne), reinterpret_cast<LPARAM>(&context));
}

TaskWindowsDisabler::~TaskWindowsDisabler() {
    // Windows destroyed while the box was up are skipped.
    for (HWND window : disabled_)
        if (IsWindow(window)) EnableWindow(window, TRUE);
}

}  // namespace vcl
