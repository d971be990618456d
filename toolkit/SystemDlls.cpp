#include "SystemDlls.h"

#include <cwchar>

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

HMODULE LoadFromSystemFolder(const wchar_t* name, LoadLibraryExFunction load) noexcept {
    if (HMODULE module = load(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return module;
    if (GetLastError() != ERROR_INVALID_PARAMETER) return nullptr;
    // A loader from before the search flags. The full path takes the DLL from
    // System32 whatever the search order; LOAD_WITH_ALTERED_SEARCH_PATH has the
    // DLLs it needs in turn searched from there too, not from the program's folder.
    wchar_t path[MAX_PATH];
    const UINT length = GetSystemDirectoryW(path, MAX_PATH);
    const std::size_t nameLength = wcslen(name);
    if (length == 0 || length + 1 + nameLength >= MAX_PATH) return nullptr;
    path[length] = L'\\';
    wcscpy(path + length + 1, name);
    return load(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE LoadSystemLibrary(const wchar_t* name) noexcept {
    if (HMODULE loaded = GetModuleHandleW(name)) return loaded;
    return LoadFromSystemFolder(name, &LoadLibraryExW);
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
