/*
 * Keeps one Xvfb child per object: the constructor forks it and blocks until it reports its
 * display number through a pipe, and the destructor ends and reaps it.
 */
#include "VirtualDisplay.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

VirtualDisplay::VirtualDisplay(const std::string& screen, const std::string& authFile) {
    // Xvfb picks a free display itself and writes its number to the pipe.
    int ready[2];
    if (pipe(ready) != 0) throw std::runtime_error("pipe for Xvfb failed");
    server_ = fork();
    if (server_ < 0) throw std::runtime_error("fork for Xvfb failed");
    if (server_ == 0) {
        close(ready[0]);
        // Its notes on display numbers in use are no test output.
        if (const int null = open("/dev/null", O_WRONLY); null >= 0) dup2(null, STDERR_FILENO);
        // The write end stays open across exec, so its number alone tells Xvfb where to write.
        const std::string fd = std::to_string(ready[1]);
        if (authFile.empty()) {
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
                   "tcp", static_cast<char*>(nullptr));
        } else {
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
                   "tcp", "-auth", authFile.c_str(), static_cast<char*>(nullptr));
        }
        // Reached only when exec failed; _exit skips the exit handlers and stdio buffers copied
        // from the parent.
        _exit(127);
    }
    // With this copy open, the read below would never see end of file if the child died silently.
    close(ready[1]);
    std::string number;
    char c = 0;
    while (read(ready[0], &c, 1) == 1 && c != '\n') number.push_back(c);
    close(ready[0]);
    // A throwing constructor runs no destructor, so the child is reaped here.
    if (number.empty()) {
        kill(server_, SIGTERM);
        waitpid(server_, nullptr, 0);
        throw std::runtime_error("Xvfb did not start (is the xvfb package installed?)");
    }
    // "3\n" from the pipe becomes ":3".
    name_ = ":" + number;
}

VirtualDisplay::~VirtualDisplay() {
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
}
