// The least a write-back of a whole save does in the program's steps, as one
// program of our own without its lock, checks and owner copy: read the save
// whole; write the original and then the new bytes each to a new file beside
// it, flushing each; give the first the backup's name and flush the folder;
// trade names between the second and the save in one step, move the old file
// aside and flush the folder; remove the old file. The program copies the
// backup from the save rather than from memory. bench/run.sh times the
// program against it.
//   minimal_write_back SAVE
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "minimal_write_back: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SAVE\n", argv[0]);
        return 2;
    }
    const std::string save = argv[1];
    const std::string pending = save + ".run.bak";
    const std::string fresh = save + ".run.new";
    const std::string old = save + ".run.old";
    const std::string backup = save + ".bak";
    const auto slash = save.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : save.substr(0, slash + 1);

    const int in = open(save.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) Fail("open " + save);
    struct stat st {};
    if (fstat(in, &st) != 0) Fail("stat " + save);
    std::vector<char> bytes(static_cast<std::size_t>(st.st_size));
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t got = read(in, bytes.data() + done, bytes.size() - done);
        if (got <= 0) Fail("read " + save);
        done += static_cast<std::size_t>(got);
    }
    close(in);

    const auto writeWhole = [&](const std::string& path) {
        const int out =
            open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, st.st_mode & 07777);
        if (out < 0) Fail("create " + path);
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t put = write(out, bytes.data() + done, bytes.size() - done);
            if (put <= 0) Fail("write " + path);
            done += static_cast<std::size_t>(put);
        }
        if (fsync(out) != 0) Fail("fsync " + path);
        if (close(out) != 0) Fail("close " + path);
    };
    const auto flushFolder = [&] {
        const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0 || fsync(dir) != 0) Fail("fsync " + folder);
        close(dir);
    };
    writeWhole(pending);
    bytes[700] = static_cast<char>(0xFF);
    writeWhole(fresh);
    if (rename(pending.c_str(), backup.c_str()) != 0) Fail("rename " + backup);
    flushFolder();
    if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, save.c_str(), RENAME_EXCHANGE) != 0)
        Fail("exchange " + save);
    if (rename(fresh.c_str(), old.c_str()) != 0) Fail("rename " + old);
    flushFolder();
    if (unlink(old.c_str()) != 0) Fail("unlink " + old);
    return 0;
}
