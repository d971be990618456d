// The planted DLLs of the DLL-planting test, built once as winmm.dll and once
// as msacm32.dll: if anything loads one from beside the installer, it leaves a
// mark file there named after itself (planted-winmm-was-loaded.txt), which is
// the fault the test looks for. It exports the names a static import of either
// would need, so a loader that takes it does load it.
#include <windows.h>

namespace {
void LeaveMark(HMODULE self) {
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(self, path, MAX_PATH);
    wchar_t* slash = wcsrchr(path, L'\\');
    if (!slash) return;
    wchar_t name[MAX_PATH] = L"";
    lstrcpynW(name, slash + 1, MAX_PATH);
    if (wchar_t* dot = wcsrchr(name, L'.')) *dot = 0;
    CharLowerW(name);
    lstrcpyW(slash + 1, L"planted-");
    lstrcatW(slash + 1, name);
    lstrcatW(slash + 1, L"-was-loaded.txt");
    HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}
}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) LeaveMark(instance);
    return TRUE;
}

extern "C" __declspec(dllexport) DWORD WINAPI mciSendCommandW(UINT, UINT, DWORD_PTR, DWORD_PTR) {
    return 1;
}
extern "C" __declspec(dllexport) BOOL WINAPI mciGetErrorStringW(DWORD, LPWSTR text, UINT size) {
    if (text && size) text[0] = 0;
    return FALSE;
}
extern "C" __declspec(dllexport) DWORD WINAPI acmGetVersion() {
    return 0;
}
