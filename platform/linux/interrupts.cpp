/*
 * Keeps a list of files still being written and, on an interrupt signal, unlinks them, sends
 * SIGTERM to a dialog's process and exits with status 1. TrackNewFile and ForgetNewFile change the
 * list under an InterruptsHeld, which blocks the signals for its lifetime. The handler therefore
 * never meets a vector in the middle of a change.
 */
#include "interrupts.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

// Changed only while the signals are held, so the handler reads it whole.
std::vector<std::string>& NewFiles() {
    static std::vector<std::string> files;
    return files;
}

volatile sig_atomic_t dialogChild = 0;

extern "C" void RemoveNewFilesAndEnd(int) {
    // The test matters because kill with pid 0 would signal this program's whole process group.
    if (dialogChild > 0) kill(static_cast<pid_t>(dialogChild), SIGTERM);
    for (const std::string& path : NewFiles()) unlink(path.c_str());
    _exit(1);
}

sigset_t InterruptSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kInterrupts) sigaddset(&set, signal);
    return set;
}

}  // namespace

static_assert(sizeof(sigset_t) <= sizeof(unsigned long long[16]));

InterruptsHeld::InterruptsHeld() {
    const sigset_t set = InterruptSet();
    sigset_t saved;
    sigprocmask(SIG_BLOCK, &set, &saved);
    std::memcpy(saved_, &saved, sizeof saved);
}

InterruptsHeld::~InterruptsHeld() {
    sigset_t saved;
    std::memcpy(&saved, saved_, sizeof saved);
    // Restoring the saved mask rather than unblocking lets holds nest: an inner one leaves the
    // signals blocked for the outer.
    sigprocmask(SIG_SETMASK, &saved, nullptr);
}

void RemoveNewFilesOnInterrupt() {
    struct sigaction action {};
    action.sa_handler = RemoveNewFilesAndEnd;
    action.sa_mask = InterruptSet();
    for (const int signal : kInterrupts) sigaction(signal, &action, nullptr);
}

void TrackNewFile(const std::string& path) {
    const InterruptsHeld held;
    NewFiles().push_back(path);
}

void ForgetNewFile(const std::string& path) {
    const InterruptsHeld held;
    auto& files = NewFiles();
    files.erase(std::remove(files.begin(), files.end(), path), files.end());
}

void EndOnInterrupt(pid_t child) { dialogChild = child > 0 ? child : 0; }
