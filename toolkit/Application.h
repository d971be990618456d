#pragma once
// The application object: title, icon, the forms, the event loop and the
// default handler that turns an escaped error into the error box.
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace vcl {

class Exception;
class TForm;

class TApplication {
public:
    TApplication();
    ~TApplication();

    // Reads the initial title from the program file's name and loads the icon.
    void Initialize();
    bool MainFormOnTaskBar = false;

    // Creates a form (hidden), stores it in `reference` before its creation
    // handler runs, then runs that handler. The first form is the main form.
    template <typename T>
    void CreateForm(T*& reference) {
        auto form = std::make_unique<T>();
        reference = form.get();
        Adopt(std::move(form));
    }

    // Shows the main form and processes events until Terminate.
    void Run();
    void Terminate();
    bool Terminated() const noexcept { return terminated_; }
    // Handles the events that are waiting, then returns.
    void ProcessMessages();
    // One message through the keyboard handling the forms rely on (Tab, Enter
    // on a focused button) and dispatch; shared by every message loop we run.
    void DispatchOne(MSG& message);

    // Every titled message sets it; nothing restores it.
    std::wstring Title;
    TForm* MainForm = nullptr;
    HICON Icon() const noexcept { return icon_; }

    // The error box: text with its full stop, caption = Title, stop icon, OK.
    void ShowException(const Exception& error);
    void HandleException(const Exception& error) { ShowException(error); }

    // Destroys every form, newest first (the main form, owner of the others, last).
    void FreeForms();

private:
    void Adopt(std::unique_ptr<TForm> form);
    bool PreTranslate(MSG& message);

    std::vector<std::unique_ptr<TForm>> forms_;
    HICON icon_ = nullptr;
    bool terminated_ = false;
};

extern TApplication* Application;

// While a modal box is up, every other window of the program takes no input;
// windows that were already disabled stay so afterwards.
class TaskWindowsDisabler {
public:
    explicit TaskWindowsDisabler(HWND except = nullptr);
    ~TaskWindowsDisabler();
    TaskWindowsDisabler(const TaskWindowsDisabler&) = delete;
    TaskWindowsDisabler& operator=(const TaskWindowsDisabler&) = delete;

private:
    std::vector<HWND> disabled_;
};

}  // namespace vcl
