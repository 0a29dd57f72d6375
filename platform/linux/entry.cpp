#include "interrupts.h"
#include "mKolvetX.h"

#include <csignal>
#include <cstdio>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "Usage: kolvetx [--help | --version]\n"
    "\n"
    "Patches the save of the game KOLVET: finds the game's folder in the registry of the\n"
    "Wine prefix named by WINEPREFIX (~/.wine when unset), sets bytes 608-991 of\n"
    "sav\\sav0100.bin to 0xFF and keeps the old file as sav0100.bin.bak. When the save\n"
    "is not there, it asks for the file. Close the game first.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "KOLVETX_UI=terminal or KOLVETX_UI=desktop chooses where messages and the file\n"
    "choice appear; by default the desktop's dialogs when not started from a terminal.\n"
    "Exit status: 0 finished, 1 failed, 2 the file choice was cancelled.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        const std::string_view option = argv[1];
        if (argc == 2 && option == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argc == 2 && option == "--version") {
            std::puts("kolvetx " KOLVETX_VERSION);
            return 0;
        }
        std::fprintf(stderr, "kolvetx: unknown argument '%s'\n%s", argv[1], kUsage);
        return 1;
    }
    // A file-size limit must fail the write (and keep the save), not kill us.
    std::signal(SIGXFSZ, SIG_IGN);
    RemoveNewFilesOnInterrupt();
    return RunKolvetX();
}
