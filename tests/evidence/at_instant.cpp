// Does one thing after a given number of microseconds, as another program
// acting during a run would:
//   at_instant US run PROGRAM [ARGS...]   starts PROGRAM (exec, same pid)
//   at_instant US rename SAVE SOURCE      writes SOURCE to SAVE.game, then renames it over SAVE
//   at_instant US inplace SAVE SOURCE     opens SAVE and writes SOURCE over it in 1 MiB pieces
//   at_instant US late SAVE SOURCE        opens SAVE, waits as long again, then writes as inplace
// The game-like writers exit 0 when their write completed, 1 otherwise.
// With AT_INSTANT_READY set to a FIFO, a line is written to it once the
// bytes are read, and the wait starts then.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<char> ReadAll(const char* path) {
    std::vector<char> bytes;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || fstat(fd, &st) != 0) std::exit(2);
    bytes.resize(static_cast<std::size_t>(st.st_size));
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t got = read(fd, bytes.data() + done, bytes.size() - done);
        if (got <= 0) std::exit(2);
        done += static_cast<std::size_t>(got);
    }
    close(fd);
    return bytes;
}

bool WriteAll(int fd, const std::vector<char>& bytes) {
    constexpr std::size_t kPiece = 1 << 20;
    for (std::size_t done = 0; done < bytes.size();) {
        const std::size_t want = std::min(kPiece, bytes.size() - done);
        const ssize_t put = write(fd, bytes.data() + done, want);
        if (put <= 0) return false;
        done += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s US run PROGRAM... | US rename|inplace|late SAVE SOURCE\n", argv[0]);
        return 2;
    }
    const long micros = std::strtol(argv[1], nullptr, 10);
    const std::string mode = argv[2];
    std::vector<char> bytes;
    if (mode != "run") {
        if (argc != 5) return 2;
        bytes = ReadAll(argv[4]);  // read before the wait, so the instant is the write's own
    }
    if (const char* ready = std::getenv("AT_INSTANT_READY")) {
        const int fd = open(ready, O_WRONLY | O_CLOEXEC);
        if (fd < 0 || write(fd, "\n", 1) != 1) return 2;
        close(fd);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(micros));
    if (mode == "run") {
        execv(argv[3], argv + 3);
        std::perror("at_instant: exec");
        return 127;
    }
    const std::string save = argv[3];
    if (mode == "rename") {
        const std::string fresh = save + ".game";
        const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || !WriteAll(fd, bytes) || close(fd) != 0) return 1;
        return rename(fresh.c_str(), save.c_str()) == 0 ? 0 : 1;
    }
    if (mode == "inplace" || mode == "late") {
        const int fd = open(save.c_str(), O_WRONLY | O_CLOEXEC);
        if (mode == "late") std::this_thread::sleep_for(std::chrono::microseconds(micros));
        if (fd < 0 || !WriteAll(fd, bytes) || close(fd) != 0) return 1;
        return 0;
    }
    return 2;
}
