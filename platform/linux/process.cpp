// What a process asks about itself.
#include "win32api.h"

#include <time.h>
#include <unistd.h>

DWORD WINAPI GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    count->QuadPart = static_cast<LONGLONG>(now.tv_sec) * 1000000000 + now.tv_nsec;
    return TRUE;
}
