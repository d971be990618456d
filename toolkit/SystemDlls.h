#pragma once
// An installer is usually started from a downloads folder, where any DLL may lie
// beside it. Before anything else the program limits DLL loading to the system
// folder, and the DLLs that are not in the loader's known set (winmm for the
// music, RichEdit) are loaded at run time from there, never imported statically.
#include <windows.h>

namespace vcl {

// Restricts the default DLL search to System32 for this process. Called first
// thing in the program's entry.
void HardenDllSearch() noexcept;

// Loads a DLL from the system folder only; null when it is not there. The
// module stays loaded for the rest of the run.
HMODULE LoadSystemLibrary(const wchar_t* name) noexcept;

// Resolves `procName` from a system DLL loaded as above; null when missing.
FARPROC SystemProc(const wchar_t* dll, const char* procName) noexcept;

}  // namespace vcl
