/*
 * Windows entry point: runs RunKolvetX and returns its result as exit status.
 */
#include "mKolvetX.h"
#include "win32api.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return RunKolvetX(); }
