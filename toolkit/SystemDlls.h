#pragma once
// An installer is usually started from a downloads folder, where any DLL may lie
// beside it. Before anything else the program limits DLL loading to the system
// folder, and the DLLs that are not in the loader's known set (winmm and msacm32 for the
// music, RichEdit) are loaded at run time from there, never imported statically.
#include <windows.h>
#include <shellapi.h>

namespace vcl {

// Restricts the default DLL search to System32 for this process. Called first
// thing in the program's entry.
void HardenDllSearch() noexcept;

// Loads a DLL from the system folder only; null when it is not there. The
// module stays loaded for the rest of the run.
HMODULE LoadSystemLibrary(const wchar_t* name) noexcept;

// The loading behind it, through `load` (LoadLibraryExW in the program): asks
// for the system folder by LOAD_LIBRARY_SEARCH_SYSTEM32; where the loader
// refuses that flag (Windows 7 without KB2533623), by the DLL's full path in
// the system folder.
using LoadLibraryExFunction = HMODULE(WINAPI*)(LPCWSTR, HANDLE, DWORD);
HMODULE LoadFromSystemFolder(const wchar_t* name, LoadLibraryExFunction load) noexcept;

// Resolves `procName` from a system DLL loaded as above; null when missing.
FARPROC SystemProc(const wchar_t* dll, const char* procName) noexcept;

// The same, typed: SystemFunction<decltype(&::ShellExecuteW)>(L"shell32.dll",
// "ShellExecuteW"). The shell and the common dialogs are system DLLs too, but
// large ones that pull in many more: importing them made every start slower
// for a launch and a browse dialog that come, if at all, later. So they are
// resolved like this on first use.
template <typename Function>
Function SystemFunction(const wchar_t* dll, const char* procName) noexcept {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(SystemProc(dll, procName)));
}

// The shell's ShellExecuteW (batch files, web pages), resolved once on first
// use; null when shell32 could not be loaded.
decltype(&::ShellExecuteW) ShellExecuteFunction() noexcept;

}  // namespace vcl
