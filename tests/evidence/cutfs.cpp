// cutfs: a one-folder FUSE file system that forgets what was not flushed, as
// a disk does when the power goes.
//
//   cutfs BACKING MOUNTPOINT [--cut-into DIR] [--variants strict|ends]
//         [--ready FILE] [FUSE options]
//
// Loads the regular files of BACKING (hard links kept) into memory and serves
// them at MOUNTPOINT. Every change is seen at once through the mount, but what
// the "disk" holds changes only on a flush: a file's data, size, mode, owner,
// times and extended attributes on an fsync of that file; the names in the
// folder (create, link, unlink, rename, exchange) on an fsync of the folder.
// SIGUSR1 is the power cut: from then on changes are still seen through the
// mount but never reach the disk, and DIR receives what the disk may hold afterwards, one folder per variant:
//   none        every unflushed operation lost
//   all         every one kept (the kernel's own caches lost, nothing else)
//   prefix-K    the first K unflushed operations kept, in order    (strict)
//   only-K      the Kth alone kept                                 (strict)
//   without-K   all but the Kth kept                               (strict)
//   torn-K      all kept, but the Kth, a write, left its length and
//               zeros instead of its bytes                         (strict)
// DIR/pending lists the unflushed operations (K, what), DIR/variants each
// variant (folder, a signature of what it holds, what it kept); DIR/done is
// written last. Ending without a cut (unmounted), nothing is written.
// Sync(2) does not reach a FUSE daemon, so a run that relies on it is seen
// losing what it wrote.
#define FUSE_USE_VERSION 35
#include <fuse.h>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using Ino = std::uint64_t;

struct Inode {
    mode_t mode = S_IFREG | 0644;
    uid_t uid = 0;
    gid_t gid = 0;
    timespec atime{}, mtime{}, ctime{};
    std::string data;
    std::map<std::string, std::string> xattrs;
};

// What a disk (or the live view) holds: the folder's names and the files they lead to.
struct State {
    std::map<Ino, Inode> inodes;
    std::map<std::string, Ino> names;
};

// An operation not yet flushed. A data operation belongs to one file and is
// made durable by that file's fsync; a name operation by the folder's.
struct Op {
    bool name;
    Ino ino;
    std::string what;
    std::function<void(State&)> apply;
    // For a write: its length reached the disk, its bytes did not (a file
    // system that does not order data before sizes leaves zeros there).
    std::function<void(State&)> torn;
};

std::mutex lock;
State live, disk;
std::vector<Op> pending;
Inode root;
Ino nextIno = 2;
bool cut = false;
std::string backing, cutInto, variantsKind = "strict", readyFile;

timespec Now() {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

// The file as this disk holds it, made from the live one if the disk has none yet.
Inode& OnDisk(State& s, Ino ino, const Inode& like) {
    auto it = s.inodes.find(ino);
    if (it != s.inodes.end()) return it->second;
    Inode fresh = like;
    fresh.data.clear();
    fresh.xattrs.clear();
    return s.inodes.emplace(ino, fresh).first->second;
}

void Record(bool name, Ino ino, std::string what, std::function<void(State&)> apply,
            std::function<void(State&)> torn = nullptr) {
    // After the cut the disk is gone: what comes (a file system on top
    // unmounting, say) is seen through the mount but never reaches it.
    if (cut) return;
    pending.push_back({name, ino, std::move(what), std::move(apply), std::move(torn)});
}

// One file's data and attributes as they are now, for the disk on its fsync.
void RecordAttributes(Ino ino, const std::string& why) {
    Inode now = live.inodes.at(ino);
    Record(false, ino, why, [ino, now](State& s) {
        Inode& d = OnDisk(s, ino, now);
        d.mode = now.mode;
        d.uid = now.uid;
        d.gid = now.gid;
        d.atime = now.atime;
        d.mtime = now.mtime;
        d.ctime = now.ctime;
        d.xattrs = now.xattrs;
    });
}

std::string NameOf(const char* path) {
    return path && path[0] == '/' ? std::string(path + 1) : std::string();
}

std::string LiveNameOf(Ino ino) {
    for (const auto& [name, i] : live.names)
        if (i == ino) return name;
    return "(removed file " + std::to_string(ino) + ")";
}

void Commit(bool names, Ino ino) {
    if (cut) return;
    std::vector<Op> rest;
    for (auto& op : pending) {
        if (op.name == names && (names || op.ino == ino))
            op.apply(disk);
        else
            rest.push_back(std::move(op));
    }
    pending.swap(rest);
}

// The file a call means: by its open handle, or by its name.
int Find(const char* path, fuse_file_info* fi, Ino& ino) {
    if (fi && fi->fh) {
        ino = fi->fh;
        return 0;
    }
    const auto name = NameOf(path);
    if (name.empty()) return -EISDIR;
    auto it = live.names.find(name);
    if (it == live.names.end()) return -ENOENT;
    ino = it->second;
    return 0;
}

void Fill(struct stat* st, Ino ino, const Inode& node, nlink_t links) {
    std::memset(st, 0, sizeof *st);
    st->st_ino = ino;
    st->st_mode = node.mode;
    st->st_nlink = links;
    st->st_uid = node.uid;
    st->st_gid = node.gid;
    st->st_size = static_cast<off_t>(node.data.size());
    st->st_blksize = 4096;
    st->st_blocks = (st->st_size + 511) / 512;
    st->st_atim = node.atime;
    st->st_mtim = node.mtime;
    st->st_ctim = node.ctime;
}

nlink_t Links(Ino ino) {
    nlink_t n = 0;
    for (const auto& entry : live.names) n += entry.second == ino;
    return n;
}

#define GUARD std::lock_guard<std::mutex> guard(lock)

void* Init(fuse_conn_info*, fuse_config* cfg) {
    // Every call reaches us: no attribute, name or page cache in the kernel.
    cfg->use_ino = 1;
    cfg->entry_timeout = 0;
    cfg->attr_timeout = 0;
    cfg->negative_timeout = 0;
    cfg->direct_io = 1;
    // A removed open file is gone at once, not renamed to .fuse_hidden*.
    cfg->hard_remove = 1;
    cfg->nullpath_ok = 1;
    if (!readyFile.empty()) std::ofstream(readyFile) << "ready\n";
    return nullptr;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
    std::lock_guard<std::mutex> guard(lock);
    if (!(fi && fi->fh) && NameOf(path).empty()) {
        Fill(st, 1, root, 2);
        return 0;
    }
    Ino ino;
    if (int e = Find(path, fi, ino)) return e;
    Fill(st, ino, live.inodes.at(ino), Links(ino));
    return 0;
}

int ReadDir(const char*, void* buf, fuse_fill_dir_t filler, off_t, fuse_file_info*, fuse_readdir_flags) {
    std::lock_guard<std::mutex> guard(lock);
    filler(buf, ".", nullptr, 0, FUSE_FILL_DIR_PLUS);
    filler(buf, "..", nullptr, 0, FUSE_FILL_DIR_PLUS);
    for (const auto& [name, ino] : live.names) {
        struct stat st;
        Fill(&st, ino, live.inodes.at(ino), Links(ino));
        filler(buf, name.c_str(), &st, 0, FUSE_FILL_DIR_PLUS);
    }
    return 0;
}

int FsyncDir(const char*, int, fuse_file_info*) {
    GUARD;
    Commit(true, 0);
    return 0;
}

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
    GUARD;
    const auto name = NameOf(path);
    if (live.names.count(name)) return -EEXIST;
    const Ino ino = nextIno++;
    Inode node;
    node.mode = S_IFREG | (mode & 07777);
    const fuse_context* who = fuse_get_context();
    node.uid = who->uid;
    node.gid = who->gid;
    node.atime = node.mtime = node.ctime = Now();
    live.inodes[ino] = node;
    live.names[name] = ino;
    Record(true, ino, "create " + name, [ino, name, node](State& s) {
        OnDisk(s, ino, node);
        s.names[name] = ino;
    });
    fi->fh = ino;
    fi->direct_io = 1;
    return 0;
}

int Truncate(Ino ino, off_t size, const std::string& why) {
    Inode& node = live.inodes.at(ino);
    node.data.resize(static_cast<size_t>(size));
    node.mtime = node.ctime = Now();
    const Inode now = node;
    Record(false, ino, why + " " + LiveNameOf(ino) + " to " + std::to_string(size),
           [ino, size, now](State& s) {
               Inode& d = OnDisk(s, ino, now);
               d.data.resize(static_cast<size_t>(size));
               d.mtime = now.mtime;
               d.ctime = now.ctime;
           });
    return 0;
}

int Open(const char* path, fuse_file_info* fi) {
    GUARD;
    Ino ino;
    if (int e = Find(path, nullptr, ino)) return e;
    if (fi->flags & O_TRUNC) Truncate(ino, 0, "truncate");
    fi->fh = ino;
    fi->direct_io = 1;
    return 0;
}

int Read(const char*, char* buf, size_t size, off_t off, fuse_file_info* fi) {
    std::lock_guard<std::mutex> guard(lock);
    const std::string& data = live.inodes.at(fi->fh).data;
    if (off >= static_cast<off_t>(data.size())) return 0;
    const size_t n = std::min(size, data.size() - static_cast<size_t>(off));
    std::memcpy(buf, data.data() + off, n);
    return static_cast<int>(n);
}

int Write(const char*, const char* buf, size_t size, off_t off, fuse_file_info* fi) {
    GUARD;
    const Ino ino = fi->fh;
    Inode& node = live.inodes.at(ino);
    const size_t end = static_cast<size_t>(off) + size;
    if (node.data.size() < end) node.data.resize(end);
    std::memcpy(&node.data[static_cast<size_t>(off)], buf, size);
    node.mtime = node.ctime = Now();
    const Inode now = node;
    std::string bytes(buf, size);
    Record(
        false, ino, "write " + LiveNameOf(ino) + " " + std::to_string(off) + "+" + std::to_string(size),
        [ino, off, end, bytes, now](State& s) {
            Inode& d = OnDisk(s, ino, now);
            if (d.data.size() < end) d.data.resize(end);
            std::memcpy(&d.data[static_cast<size_t>(off)], bytes.data(), bytes.size());
            d.mtime = now.mtime;
            d.ctime = now.ctime;
        },
        [ino, end, now](State& s) {
            Inode& d = OnDisk(s, ino, now);
            if (d.data.size() < end) d.data.resize(end);
        });
    return static_cast<int>(size);
}

int TruncateOp(const char* path, off_t size, fuse_file_info* fi) {
    GUARD;
    Ino ino;
    if (int e = Find(path, fi, ino)) return e;
    return Truncate(ino, size, "truncate");
}

int Fsync(const char* path, int, fuse_file_info* fi) {
    GUARD;
    Ino ino;
    if (int e = Find(path, fi, ino)) return e;
    Commit(false, ino);
    return 0;
}

template <typename Change>
int ChangeAttributes(const char* path, fuse_file_info* fi, const std::string& what, Change change) {
    GUARD;
    Ino ino;
    if (int e = Find(path, fi, ino)) return e;
    Inode& node = live.inodes.at(ino);
    if (int e = change(node)) return e;
    node.ctime = Now();
    RecordAttributes(ino, what + " " + LiveNameOf(ino));
    return 0;
}

int Chmod(const char* path, mode_t mode, fuse_file_info* fi) {
    return ChangeAttributes(path, fi, "chmod", [mode](Inode& n) {
        n.mode = (n.mode & S_IFMT) | (mode & 07777);
        return 0;
    });
}

int Chown(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
    return ChangeAttributes(path, fi, "chown", [uid, gid](Inode& n) {
        if (uid != static_cast<uid_t>(-1)) n.uid = uid;
        if (gid != static_cast<gid_t>(-1)) n.gid = gid;
        return 0;
    });
}

int Utimens(const char* path, const timespec tv[2], fuse_file_info* fi) {
    return ChangeAttributes(path, fi, "utimens", [tv](Inode& n) {
        const timespec now = Now();
        auto pick = [&](const timespec& t, timespec& out) {
            if (t.tv_nsec == UTIME_OMIT) return;
            out = t.tv_nsec == UTIME_NOW ? now : t;
        };
        pick(tv[0], n.atime);
        pick(tv[1], n.mtime);
        return 0;
    });
}

int SetXattr(const char* path, const char* name, const char* value, size_t size, int flags) {
    return ChangeAttributes(path, nullptr, std::string("setxattr ") + name, [&](Inode& n) {
        const bool has = n.xattrs.count(name) != 0;
        if ((flags & XATTR_CREATE) && has) return -EEXIST;
        if ((flags & XATTR_REPLACE) && !has) return -ENODATA;
        n.xattrs[name] = std::string(value, size);
        return 0;
    });
}

int RemoveXattr(const char* path, const char* name) {
    return ChangeAttributes(path, nullptr, std::string("removexattr ") + name,
                            [&](Inode& n) { return n.xattrs.erase(name) ? 0 : -ENODATA; });
}

int GetXattr(const char* path, const char* name, char* value, size_t size) {
    std::lock_guard<std::mutex> guard(lock);
    Ino ino;
    if (NameOf(path).empty()) return -ENODATA;
    if (int e = Find(path, nullptr, ino)) return e;
    const auto& x = live.inodes.at(ino).xattrs;
    auto it = x.find(name);
    if (it == x.end()) return -ENODATA;
    if (size == 0) return static_cast<int>(it->second.size());
    if (size < it->second.size()) return -ERANGE;
    std::memcpy(value, it->second.data(), it->second.size());
    return static_cast<int>(it->second.size());
}

int ListXattr(const char* path, char* list, size_t size) {
    std::lock_guard<std::mutex> guard(lock);
    Ino ino;
    if (NameOf(path).empty()) return 0;
    if (int e = Find(path, nullptr, ino)) return e;
    std::string all;
    for (const auto& entry : live.inodes.at(ino).xattrs) all += entry.first + '\0';
    if (size == 0) return static_cast<int>(all.size());
    if (size < all.size()) return -ERANGE;
    std::memcpy(list, all.data(), all.size());
    return static_cast<int>(all.size());
}

int Unlink(const char* path) {
    GUARD;
    const auto name = NameOf(path);
    auto it = live.names.find(name);
    if (it == live.names.end()) return -ENOENT;
    const Ino ino = it->second;
    live.names.erase(it);
    Record(true, ino, "unlink " + name, [ino, name](State& s) {
        auto at = s.names.find(name);
        if (at != s.names.end() && at->second == ino) s.names.erase(at);
    });
    return 0;
}

int Link(const char* from, const char* to) {
    GUARD;
    const auto source = NameOf(from), target = NameOf(to);
    auto it = live.names.find(source);
    if (it == live.names.end()) return -ENOENT;
    if (live.names.count(target)) return -EEXIST;
    const Ino ino = it->second;
    live.names[target] = ino;
    live.inodes.at(ino).ctime = Now();
    const Inode now = live.inodes.at(ino);
    Record(true, ino, "link " + source + " -> " + target, [ino, target, now](State& s) {
        OnDisk(s, ino, now);
        s.names[target] = ino;
    });
    return 0;
}

int Rename(const char* from, const char* to, unsigned int flags) {
    GUARD;
    const auto source = NameOf(from), target = NameOf(to);
    auto it = live.names.find(source);
    if (it == live.names.end()) return -ENOENT;
    const Ino ino = it->second;
    auto other = live.names.find(target);
    if (flags & RENAME_EXCHANGE) {
        if (other == live.names.end()) return -ENOENT;
        const Ino otherIno = other->second;
        live.names[source] = otherIno;
        live.names[target] = ino;
        live.inodes.at(ino).ctime = live.inodes.at(otherIno).ctime = Now();
        const Inode a = live.inodes.at(ino), b = live.inodes.at(otherIno);
        Record(true, ino, "exchange " + source + " <-> " + target,
               [ino, otherIno, source, target, a, b](State& s) {
                   OnDisk(s, ino, a);
                   OnDisk(s, otherIno, b);
                   s.names[source] = otherIno;
                   s.names[target] = ino;
               });
        return 0;
    }
    if (flags & ~static_cast<unsigned>(RENAME_NOREPLACE)) return -EINVAL;
    if ((flags & RENAME_NOREPLACE) && other != live.names.end()) return -EEXIST;
    if (source == target) return 0;
    live.names.erase(source);
    live.names[target] = ino;
    live.inodes.at(ino).ctime = Now();
    const Inode now = live.inodes.at(ino);
    Record(true, ino, "rename " + source + " -> " + target, [ino, source, target, now](State& s) {
        OnDisk(s, ino, now);
        auto at = s.names.find(source);
        if (at != s.names.end() && at->second == ino) s.names.erase(at);
        s.names[target] = ino;
    });
    return 0;
}

int StatFs(const char*, struct statvfs* st) {
    std::memset(st, 0, sizeof *st);
    st->f_bsize = st->f_frsize = 4096;
    st->f_blocks = 1 << 20;
    st->f_bfree = st->f_bavail = 1 << 19;
    st->f_files = 1 << 16;
    st->f_ffree = st->f_favail = 1 << 15;
    st->f_namemax = 255;
    return 0;
}

int Refused(const char*, mode_t) { return -EPERM; }

// --- the folder on the backing disk

[[noreturn]] void Die(const std::string& text) {
    std::fprintf(stderr, "cutfs: %s: %s\n", text.c_str(), std::strerror(errno));
    std::exit(2);
}

void Load() {
    DIR* dir = opendir(backing.c_str());
    if (!dir) Die("cannot open " + backing);
    std::map<ino_t, Ino> seen;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name, path = backing + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) Die("cannot look at " + path);
        if (!S_ISREG(st.st_mode)) continue;
        auto known = seen.find(st.st_ino);
        if (known != seen.end()) {
            live.names[name] = known->second;
            continue;
        }
        Inode node;
        node.mode = st.st_mode;
        node.uid = st.st_uid;
        node.gid = st.st_gid;
        node.atime = st.st_atim;
        node.mtime = st.st_mtim;
        node.ctime = st.st_ctim;
        std::ifstream in(path, std::ios::binary);
        node.data.assign(std::istreambuf_iterator<char>(in), {});
        char list[4096];
        const ssize_t n = llistxattr(path.c_str(), list, sizeof list);
        for (ssize_t i = 0; i < n; i += static_cast<ssize_t>(std::strlen(list + i)) + 1) {
            char value[4096];
            const ssize_t len = lgetxattr(path.c_str(), list + i, value, sizeof value);
            if (len >= 0) node.xattrs[list + i] = std::string(value, static_cast<size_t>(len));
        }
        const Ino ino = nextIno++;
        live.inodes[ino] = node;
        live.names[name] = ino;
        seen[st.st_ino] = ino;
    }
    closedir(dir);
    struct stat st;
    if (stat(backing.c_str(), &st) != 0) Die("cannot look at " + backing);
    root.mode = st.st_mode;
    root.uid = st.st_uid;
    root.gid = st.st_gid;
    root.atime = st.st_atim;
    root.mtime = st.st_mtim;
    root.ctime = st.st_ctim;
    disk = live;
}

std::uint64_t Fnv(const std::string& text, std::uint64_t h = 1469598103934665603ull) {
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
}

// What a disk holds, told apart by names, which names share a file, the
// bytes, the mode and the owner; times are left out.
std::string Signature(const State& s) {
    std::map<Ino, int> order;
    std::uint64_t h = Fnv("cutfs");
    for (const auto& [name, ino] : s.names) {
        const int n = order.emplace(ino, static_cast<int>(order.size())).first->second;
        const Inode& node = s.inodes.at(ino);
        h = Fnv(name + "\n" + std::to_string(n) + "\n" + std::to_string(node.mode) + "\n" +
                    std::to_string(node.uid) + "\n" + std::to_string(node.gid) + "\n",
                h);
        h = Fnv(node.data, h);
    }
    char text[32];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

void WriteFolder(const State& s, const std::string& dir) {
    if (mkdir(dir.c_str(), 0755) != 0) Die("cannot make " + dir);
    chmod(dir.c_str(), root.mode & 07777);
    std::map<Ino, std::string> written;
    for (const auto& [name, ino] : s.names) {
        const std::string path = dir + "/" + name;
        auto first = written.find(ino);
        if (first != written.end()) {
            if (link(first->second.c_str(), path.c_str()) != 0) Die("cannot link " + path);
            continue;
        }
        const Inode& node = s.inodes.at(ino);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0) Die("cannot make " + path);
        // Blocks of zeros are left as holes: an ext4 image is mostly empty.
        const size_t block = 65536;
        for (size_t at = 0; at < node.data.size(); at += block) {
            const size_t n = std::min(block, node.data.size() - at);
            if (node.data.compare(at, n, std::string(n, '\0')) == 0) continue;
            if (pwrite(fd, node.data.data() + at, n, static_cast<off_t>(at)) != static_cast<ssize_t>(n))
                Die("cannot write " + path);
        }
        if (ftruncate(fd, static_cast<off_t>(node.data.size())) != 0) Die("cannot size " + path);
        for (const auto& [key, value] : node.xattrs)
            fsetxattr(fd, key.c_str(), value.data(), value.size(), 0);
        if (fchown(fd, node.uid, node.gid) != 0 || fchmod(fd, node.mode & 07777) != 0)
            Die("cannot own " + path);
        const timespec times[2] = {node.atime, node.mtime};
        futimens(fd, times);
        close(fd);
        written[ino] = path;
    }
}

// The disk after the cut, for each choice of what survived.
void WriteVariants() {
    const size_t n = pending.size();
    // keep[i]: 1 kept, 0 lost, 2 torn.
    std::vector<std::pair<std::string, std::vector<int>>> choices;
    choices.push_back({"none", std::vector<int>(n, 0)});
    if (n) choices.push_back({"all", std::vector<int>(n, 1)});
    if (variantsKind == "strict") {
        for (size_t k = 1; k < n; ++k) {
            std::vector<int> keep(n, 0);
            for (size_t i = 0; i < k; ++i) keep[i] = 1;
            choices.push_back({"prefix-" + std::to_string(k), keep});
        }
        for (size_t k = 1; k <= n && n > 1; ++k) {
            std::vector<int> only(n, 0), without(n, 1);
            only[k - 1] = 1;
            without[k - 1] = 0;
            choices.push_back({"only-" + std::to_string(k), only});
            if (n > 2) choices.push_back({"without-" + std::to_string(k), without});
        }
        for (size_t k = 1; k <= n; ++k) {
            if (!pending[k - 1].torn) continue;
            std::vector<int> torn(n, 1);
            torn[k - 1] = 2;
            choices.push_back({"torn-" + std::to_string(k), torn});
        }
    }
    if (mkdir(cutInto.c_str(), 0755) != 0 && errno != EEXIST) Die("cannot make " + cutInto);
    std::ofstream ops(cutInto + "/pending");
    for (size_t i = 0; i < n; ++i)
        ops << i + 1 << '\t' << (pending[i].name ? "name" : "data") << '\t' << pending[i].what << '\n';
    std::ofstream list(cutInto + "/variants");
    std::set<std::string> signatures;
    for (const auto& [label, keep] : choices) {
        State s = disk;
        for (size_t i = 0; i < n; ++i) {
            if (keep[i] == 1) pending[i].apply(s);
            if (keep[i] == 2) pending[i].torn(s);
        }
        const std::string signature = Signature(s);
        // The same disk by another choice is not written twice.
        if (!signatures.insert(signature).second) continue;
        WriteFolder(s, cutInto + "/" + label);
        list << label << '\t' << signature << '\n';
    }
    list.close();
    std::ofstream(cutInto + "/done") << n << '\n';
}

void* WaitForCut(void*) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    int signal = 0;
    while (sigwait(&set, &signal) == 0) {
        std::lock_guard<std::mutex> guard(lock);
        if (cut) continue;
        cut = true;
        if (!cutInto.empty()) WriteVariants();
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> fuseArgs{argv[0]};
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--cut-into" && i + 1 < argc) {
            cutInto = argv[++i];
        } else if (arg == "--variants" && i + 1 < argc) {
            variantsKind = argv[++i];
        } else if (arg == "--ready" && i + 1 < argc) {
            readyFile = argv[++i];
        } else if (arg[0] != '-' && positional.size() < 2 && (i == 1 || std::string(argv[i - 1]) != "-o")) {
            positional.push_back(arg);
        } else {
            fuseArgs.push_back(argv[i]);
        }
    }
    if (positional.size() != 2 || (variantsKind != "strict" && variantsKind != "ends")) {
        std::fprintf(
            stderr,
            "usage: cutfs BACKING MOUNTPOINT [--cut-into DIR] [--variants strict|ends] [--ready FILE] "
            "[FUSE options]\n");
        return 2;
    }
    backing = positional[0];
    Load();
    std::string mountPoint = positional[1];
    fuseArgs.push_back(mountPoint.data());

    // Blocked in every thread; one thread takes the cut.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    pthread_t cutter;
    pthread_create(&cutter, nullptr, WaitForCut, nullptr);

    fuse_operations ops{};
    ops.init = Init;
    ops.getattr = GetAttr;
    ops.readdir = ReadDir;
    ops.fsyncdir = FsyncDir;
    ops.create = Create;
    ops.open = Open;
    ops.read = Read;
    ops.write = Write;
    ops.truncate = TruncateOp;
    ops.fsync = Fsync;
    ops.chmod = Chmod;
    ops.chown = Chown;
    ops.utimens = Utimens;
    ops.setxattr = SetXattr;
    ops.getxattr = GetXattr;
    ops.listxattr = ListXattr;
    ops.removexattr = RemoveXattr;
    ops.unlink = Unlink;
    ops.link = Link;
    ops.rename = Rename;
    ops.statfs = StatFs;
    ops.mkdir = Refused;
    return fuse_main(static_cast<int>(fuseArgs.size()), fuseArgs.data(), &ops, nullptr);
}
