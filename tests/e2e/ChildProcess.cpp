/*
 * Runs one program to its end or to a deadline and hands back its exit status and what it wrote.
 * RunChild puts the input into a fresh temporary folder, forks, and polls for the child while
 * BecomeChild turns the forked copy into the wanted program. The two sides meet in that folder:
 * the child's output goes to files there, and RunChild reads them once the child has been reaped,
 * before the folder is removed.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

std::string ReadWhole(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Files, not pipes: a chatty child can never block on a full pipe.
struct CaptureFiles {
    std::filesystem::path folder;
    CaptureFiles() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kolvetx-child-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
        folder = pattern;
    }
    ~CaptureFiles() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

[[noreturn]] void BecomeChild(const ChildSpec& spec, const CaptureFiles& files) {
    const int in = open((files.folder / "in").c_str(), O_RDONLY);
    const int out = open((files.folder / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open((files.folder / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit skips the exit handlers and stdio buffers copied from the parent; 126 marks a failed
    // setup, 127 a failed exec.
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
    if (chdir(spec.workingFolder.c_str()) != 0) _exit(126);
    for (const auto& [name, value] : spec.environment) setenv(name.c_str(), value.c_str(), 1);
    // Its own process group, so a timeout takes its helpers (wineserver aside) with it.
    setpgid(0, 0);
    std::vector<char*> argv;
    for (const auto& argument : spec.argv) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

}  // namespace

ChildResult RunChild(const ChildSpec& spec) {
    const CaptureFiles files;
    // The temporary stream closes at the end of this statement, so the input is complete before
    // the child opens it.
    std::ofstream(files.folder / "in", std::ios::binary) << spec.input;
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed for " + spec.argv.front());
    if (pid == 0) BecomeChild(spec, files);

    ChildResult result;
    const auto deadline = std::chrono::steady_clock::now() + spec.timeout;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            result.timedOut = true;
            kill(-pid, SIGKILL);
            // Reaches the child even if it has not run setpgid yet, when no group bears its
            // number.
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!result.timedOut && WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
    result.out = ReadWhole(files.folder / "out");
    result.err = ReadWhole(files.folder / "err");
    return result;
}
