// The planted DLL of the DLL-planting test: if anything loads it from beside
// the installer, it leaves a mark file there, which is the fault the test looks
// for. It exports the names a static import of winmm would need, so a loader
// that takes it does load it.
#include <windows.h>

namespace {
void LeaveMark(HMODULE self) {
    wchar_t path[MAX_PATH] = L"";
    GetModuleFileNameW(self, path, MAX_PATH);
    wchar_t* slash = wcsrchr(path, L'\\');
    if (!slash) return;
    lstrcpyW(slash + 1, L"planted-winmm-was-loaded.txt");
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
