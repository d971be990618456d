// MCI's MP3 device closed while it plays, as the installer closes its theme
// when the main window closes. Prints each step's result with a clock.
//   i686-w64-mingw32-gcc -O2 -o mci_close_while_playing.exe mci_close_while_playing.c -lwinmm
//   x86_64-w64-mingw32-gcc -O2 -o mci_close_while_playing64.exe mci_close_while_playing.c -lwinmm
//   wine mci_close_while_playing.exe 'Z:\path\to\theme.mp3'
#include <stdio.h>
#include <windows.h>

static void Say(const char* what, MCIERROR error) {
    printf("%lu ms: %s -> %lu\n", (unsigned long)(GetTickCount() % 100000), what, (unsigned long)error);
    fflush(stdout);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        printf("usage: mci_close_while_playing FILE.mp3\n");
        return 2;
    }
    char command[MAX_PATH + 64];
    snprintf(command, sizeof command, "open \"%s\" type mpegvideo alias theme", argv[1]);
    Say("open", mciSendStringA(command, NULL, 0, NULL));
    Say("play", mciSendStringA("play theme", NULL, 0, NULL));
    Sleep(1000);
    Say("close", mciSendStringA("close theme", NULL, 0, NULL));
    return 0;
}
