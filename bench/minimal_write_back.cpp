// The least a sound write-back of a whole save does, as one program of our
// own: read the save whole, write it to a new file beside it, flush that file,
// link the old one as the backup, rename the new one over the save and flush
// the folder. bench/run.sh times the program against it.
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
    const std::string fresh = save + ".new";
    const std::string pending = save + ".bak.new";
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

    const int out = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, st.st_mode & 07777);
    if (out < 0) Fail("create " + fresh);
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t put = write(out, bytes.data() + done, bytes.size() - done);
        if (put <= 0) Fail("write " + fresh);
        done += static_cast<std::size_t>(put);
    }
    if (fsync(out) != 0) Fail("fsync " + fresh);
    if (close(out) != 0) Fail("close " + fresh);
    if (link(save.c_str(), pending.c_str()) != 0) Fail("link " + pending);
    if (rename(pending.c_str(), backup.c_str()) != 0) Fail("rename " + backup);
    if (rename(fresh.c_str(), save.c_str()) != 0) Fail("rename " + save);
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || fsync(dir) != 0) Fail("fsync " + folder);
    close(dir);
    return 0;
}
