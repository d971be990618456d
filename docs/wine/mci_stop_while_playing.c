// MCI's MP3 device stopped while it plays, with the commands the installer
// gives its theme: opened and waited for, played from the start with the end
// of the track notified to a window, then closed after a second (MCI_WAIT),
// which stops the playback first. With "pause" it is paused (MCI_WAIT) before
// the close. One round per process, as the installer has; run it many times:
//   x86_64-w64-mingw32-gcc -municode -O2 -o mci_stop_while_playing.exe mci_stop_while_playing.c -lwinmm
//   for i in $(seq 40); do timeout 40 wine mci_stop_while_playing.exe 'Z:\path\to\theme.mp3' || echo FAILED; done
// A round that ends prints "close -> 0". WINEDEBUG=+seh,+mciqtz shows where one
// that does not end stops.
#include <stdio.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        printf("usage: mci_stop_while_playing FILE.mp3 [pause]\n");
        return 2;
    }
    const int pauseFirst = argc > 2 && !wcscmp(argv[2], L"pause");
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 10, 10, NULL, NULL, NULL, NULL);

    MCI_OPEN_PARMSW open = {0};
    open.lpstrElementName = argv[1];
    MCIERROR error = mciSendCommandW(0, MCI_OPEN, MCI_OPEN_ELEMENT | MCI_WAIT, (DWORD_PTR)&open);
    printf("open -> %lu\n", (unsigned long)error);
    if (error) return 1;
    MCI_PLAY_PARMS play = {0};
    play.dwCallback = (DWORD_PTR)window;
    error = mciSendCommandW(open.wDeviceID, MCI_PLAY, MCI_NOTIFY | MCI_FROM, (DWORD_PTR)&play);
    printf("play -> %lu\n", (unsigned long)error);
    fflush(stdout);
    Sleep(1000);

    MCI_GENERIC_PARMS generic = {0};
    if (pauseFirst) {
        error = mciSendCommandW(open.wDeviceID, MCI_PAUSE, MCI_WAIT, (DWORD_PTR)&generic);
        printf("pause -> %lu\n", (unsigned long)error);
        fflush(stdout);
    }
    error = mciSendCommandW(open.wDeviceID, MCI_CLOSE, MCI_WAIT, (DWORD_PTR)&generic);
    printf("close -> %lu\n", (unsigned long)error);
    return 0;
}
