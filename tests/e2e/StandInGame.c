/* Stands for the game under Wine: a Windows program that says it runs by a
   file "running" beside it, then runs, holding no file open, until a file
   named "quit" appears there (two minutes at most). */
#include <windows.h>

#include <string.h>

int main(void) {
    char quit[MAX_PATH];
    const DWORD length = GetModuleFileNameA(NULL, quit, MAX_PATH);
    char* name = strrchr(quit, '\\');
    if (length == 0 || length >= MAX_PATH - 5 || name == NULL) return 2;
    strcpy(name + 1, "running");
    HANDLE running = CreateFileA(quit, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (running == INVALID_HANDLE_VALUE) return 3;
    CloseHandle(running);
    strcpy(name + 1, "quit");
    for (int tenths = 0; tenths < 1200; ++tenths) {
        if (GetFileAttributesA(quit) != INVALID_FILE_ATTRIBUTES) return 0;
        Sleep(100);
    }
    return 1;
}
