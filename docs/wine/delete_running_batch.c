// Can a batch file be deleted while it runs? Started as the installer starts
// one (ShellExecuteW "open", its folder as the working folder, hidden), the
// batch file starts this program again to wait 3 s (its "patcher");
// meanwhile the first one deletes the batch file and prints what the system
// answered, and whether the name is still in the folder right after.
//   x86_64-w64-mingw32-gcc -O2 -o delete_running_batch.exe delete_running_batch.c
//   wine delete_running_batch.exe
#include <stdio.h>
#include <windows.h>
#include <shellapi.h>

int main(int argc, char** argv) {
    if (argc > 1) {  // the "patcher" the batch file runs
        Sleep(3000);
        return 0;
    }
    char self[MAX_PATH], folder[MAX_PATH], batch[MAX_PATH];
    GetModuleFileNameA(NULL, self, MAX_PATH);
    GetTempPathA(MAX_PATH, folder);
    snprintf(batch, sizeof batch, "%srunning_batch_probe.bat", folder);
    FILE* f = fopen(batch, "w");
    if (!f) return 3;
    fprintf(f, "\"%s\" wait\r\nrem done\r\n", self);
    fclose(f);

    const INT_PTR started = (INT_PTR)ShellExecuteA(NULL, "open", "running_batch_probe.bat", NULL, folder, SW_HIDE);
    if (started <= 32) return 4;
    Sleep(1000);
    const BOOL deleted = DeleteFileA(batch);
    const DWORD error = deleted ? 0 : GetLastError();
    const BOOL stillListed = GetFileAttributesA(batch) != INVALID_FILE_ATTRIBUTES;
    Sleep(4000);
    const BOOL listedAfter = GetFileAttributesA(batch) != INVALID_FILE_ATTRIBUTES;
    printf("deleting the batch file while it runs: %s (error %lu); its name right after: %s; after it ended: %s\n",
           deleted ? "done" : "refused", (unsigned long)error, stillListed ? "still there" : "gone",
           listedAfter ? "still there" : "gone");
    DeleteFileA(batch);
    return 0;
}
