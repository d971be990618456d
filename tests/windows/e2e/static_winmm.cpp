// The control case of the DLL-planting test: a program that imports winmm and
// msacm32 statically, as a program that did not harden itself would. Its
// loading the planted DLLs proves the test's search order could catch the
// installer doing so.
#include <windows.h>
#include <mmsystem.h>
#include <mmreg.h>
#include <msacm.h>

int wmain() {
    wchar_t text[64];
    mciGetErrorStringW(MCIERR_INVALID_DEVICE_ID, text, 64);
    return acmGetVersion() == 0 ? 1 : 0;
}
