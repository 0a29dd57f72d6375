// The least a write-back of a whole save does in the program's stages, as
// one program of our own without its look-ups, checks and owner copy: lock
// the save (flock, and a write lease that shows another program opening it);
// read it whole; copy it to a new file beside it (a clone where the file
// system makes one, else in pieces of 1 MiB, as the program copies the
// backup) and write the new bytes from memory to a second one, flushing each;
// give the first the backup's name and flush the folder; trade names between
// the second and the save in one step, move the old file aside and flush the
// folder; remove the old file and flush the folder, so it cannot come back.
// bench/run.sh times the program against it.
//   minimal_write_back SAVE
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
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
    if (flock(in, LOCK_EX | LOCK_NB) != 0) Fail("flock " + save);
    // Not every account or file system gives one; the program goes on without it too.
    fcntl(in, F_SETLEASE, F_WRLCK);
    struct stat st {};
    if (fstat(in, &st) != 0) Fail("stat " + save);
    std::vector<char> bytes(static_cast<std::size_t>(st.st_size));
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t got = read(in, bytes.data() + done, bytes.size() - done);
        if (got <= 0) Fail("read " + save);
        done += static_cast<std::size_t>(got);
    }

    const auto create = [&](const std::string& path) {
        const int out =
            open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, st.st_mode & 07777);
        if (out < 0) Fail("create " + path);
        return out;
    };
    const auto writeAll = [&](int out, const char* data, std::size_t size, const std::string& path) {
        for (std::size_t done = 0; done < size;) {
            const ssize_t put = write(out, data + done, size - done);
            if (put <= 0) Fail("write " + path);
            done += static_cast<std::size_t>(put);
        }
    };
    const auto finish = [&](int out, const std::string& path) {
        if (fsync(out) != 0) Fail("fsync " + path);
        if (close(out) != 0) Fail("close " + path);
    };
    const auto copySave = [&](const std::string& path) {
        const int out = create(path);
        if (ioctl(out, FICLONE, in) != 0) {
            if (lseek(in, 0, SEEK_SET) != 0) Fail("seek " + save);
            std::vector<char> piece(std::size_t{1} << 20);
            for (ssize_t got; (got = read(in, piece.data(), piece.size())) != 0;) {
                if (got < 0) Fail("read " + save);
                writeAll(out, piece.data(), static_cast<std::size_t>(got), path);
            }
        }
        finish(out, path);
    };
    const auto writeWhole = [&](const std::string& path) {
        const int out = create(path);
        writeAll(out, bytes.data(), bytes.size(), path);
        finish(out, path);
    };
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) Fail("open " + folder);
    const auto flushFolder = [&] {
        if (fsync(dir) != 0) Fail("fsync " + folder);
    };
    copySave(pending);
    bytes[700] = static_cast<char>(0xFF);
    writeWhole(fresh);
    if (rename(pending.c_str(), backup.c_str()) != 0) Fail("rename " + backup);
    flushFolder();
    if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, save.c_str(), RENAME_EXCHANGE) != 0)
        Fail("exchange " + save);
    if (rename(fresh.c_str(), old.c_str()) != 0) Fail("rename " + old);
    flushFolder();
    fcntl(in, F_SETLEASE, F_UNLCK);
    close(in);
    if (unlink(old.c_str()) != 0) Fail("unlink " + old);
    flushFolder();
    return 0;
}
