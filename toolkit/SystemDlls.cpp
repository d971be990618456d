#include "SystemDlls.h"

namespace vcl {

void HardenDllSearch() noexcept {
    // Both calls exist from Windows 8 on (and on 7 with KB2533623); look them up
    // so the program still starts on a system without them.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    using SetDllDirectoryFn = BOOL(WINAPI*)(LPCWSTR);
    if (auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories"))))
        setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Also takes the current folder out of the legacy search order.
    if (auto setDir =
            reinterpret_cast<SetDllDirectoryFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryW"))))
        setDir(L"");
}

HMODULE LoadSystemLibrary(const wchar_t* name) noexcept {
    if (HMODULE loaded = GetModuleHandleW(name)) return loaded;
    return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

decltype(&::ShellExecuteW) ShellExecuteFunction() noexcept {
    static const auto shellExecute = SystemFunction<decltype(&::ShellExecuteW)>(L"shell32.dll", "ShellExecuteW");
    return shellExecute;
}

FARPROC SystemProc(const wchar_t* dll, const char* procName) noexcept {
    HMODULE module = LoadSystemLibrary(dll);
    return module ? GetProcAddress(module, procName) : nullptr;
}

}  // namespace vcl
