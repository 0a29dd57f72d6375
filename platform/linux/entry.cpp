#include "interrupts.h"
#include "mKolvetX.h"

#include <csignal>

int main() {
    // A file-size limit must fail the write (and keep the save), not kill us.
    std::signal(SIGXFSZ, SIG_IGN);
    RemoveNewFilesOnInterrupt();
    return RunKolvetX();
}
