// Wine starts a Linux program as it starts a Windows one, so ln makes the
// link on the Linux file system under the Wine drive.
#include "SymbolicLink.h"

#include <windows.h>

#include <stdexcept>
#include <string>

void MakeSymbolicLink(const std::filesystem::path& target, const std::filesystem::path& link) {
    std::string command = "Z:\\bin\\ln -s \"" + target.string() + "\" \"" + link.filename().string() + "\"";
    const std::string folder = link.parent_path().string();
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &startup, &process)) {
        throw std::runtime_error("cannot start ln for " + link.string());
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Wine neither waits for a Linux program nor reports its exit: the link is what counts.
    for (int tries = 0; tries < 500; ++tries) {
        if (GetFileAttributesA(link.string().c_str()) != INVALID_FILE_ATTRIBUTES) return;
        Sleep(20);
    }
    throw std::runtime_error("ln made no link at " + link.string());
}
