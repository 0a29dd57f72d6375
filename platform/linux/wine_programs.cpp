#include "wine_programs.h"

#include "descriptor.h"
#include "prefix_search.h"
#include "stream.h"
#include "untimed_reads.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>

namespace {

std::string LinkTarget(const std::string& link) {
    char buffer[4096];
    const ssize_t length = readlink(link.c_str(), buffer, sizeof buffer);
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

std::vector<pid_t> Processes() {
    std::vector<pid_t> pids;
    const std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
    if (!proc) return pids;
    while (const dirent* entry = readdir(proc.get())) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid > 0 && *end == '\0') pids.push_back(static_cast<pid_t>(pid));
    }
    return pids;
}

// The inodes of the sockets a process holds open.
std::set<ino_t> SocketsOf(pid_t pid) {
    std::set<ino_t> sockets;
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    const std::unique_ptr<DIR, int (*)(DIR*)> fds(opendir(folder.c_str()), closedir);
    if (!fds) return sockets;
    while (const dirent* entry = readdir(fds.get())) {
        if (entry->d_name[0] == '.') continue;
        unsigned long long inode = 0;
        if (std::sscanf(LinkTarget(folder + "/" + entry->d_name).c_str(), "socket:[%llu]", &inode) == 1)
            sockets.insert(static_cast<ino_t>(inode));
    }
    return sockets;
}

struct UnixSocket {
    ino_t peer = 0;
};

// Every Unix socket's peer, as the kernel's socket diagnostics
// tell them (what `ss -x` shows); nothing when they cannot be asked.
std::optional<std::map<ino_t, UnixSocket>> UnixSockets() {
    const Descriptor netlink(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (netlink.get() < 0) return std::nullopt;
    struct {
        nlmsghdr header;
        unix_diag_req request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    ask.request.sdiag_family = AF_UNIX;
    ask.request.udiag_states = ~0U;
    ask.request.udiag_show = UDIAG_SHOW_PEER;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(netlink.get(), &ask, sizeof ask, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return std::nullopt;
    std::map<ino_t, UnixSocket> sockets;
    alignas(nlmsghdr) char buffer[32768];
    for (;;) {
        ssize_t got = recv(netlink.get(), buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, static_cast<unsigned>(got));
             header = NLMSG_NEXT(header, got)) {
            if (header->nlmsg_type == NLMSG_DONE) return sockets;
            if (header->nlmsg_type == NLMSG_ERROR) return std::nullopt;
            const auto* message = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
            UnixSocket& socket = sockets[message->udiag_ino];
            int rest = static_cast<int>(header->nlmsg_len - NLMSG_LENGTH(sizeof *message));
            for (auto* attribute = reinterpret_cast<rtattr*>(const_cast<unix_diag_msg*>(message + 1));
                 RTA_OK(attribute, rest); attribute = RTA_NEXT(attribute, rest)) {
                if (attribute->rta_type == UNIX_DIAG_PEER) {
                    std::uint32_t peer = 0;
                    std::memcpy(&peer, RTA_DATA(attribute), sizeof peer);
                    socket.peer = peer;
                }
            }
        }
    }
}

std::vector<std::string> CommandLine(pid_t pid) {
    std::vector<std::string> arguments;
    const Stream in = OpenToRead("/proc/" + std::to_string(pid) + "/cmdline");
    if (!in) return arguments;
    std::string argument;
    for (int c = 0; (c = std::fgetc(in.get())) != EOF;) {
        if (c != '\0') {
            argument.push_back(static_cast<char>(c));
        } else if (!argument.empty()) {
            arguments.push_back(std::exchange(argument, {}));
        }
    }
    if (!argument.empty()) arguments.push_back(argument);
    return arguments;
}

std::string LastComponent(const std::string& path) {
    const auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

// Wine shows a program's Windows path as its command line; until it has
// (while it starts) the loader comes first.
std::string ProgramName(pid_t pid, std::vector<std::string>& arguments) {
    arguments = CommandLine(pid);
    while (!arguments.empty()) {
        const std::string first = Lower(LastComponent(arguments.front()));
        if (first != "wine" && first != "wine64" && first != "wine-preloader" && first != "wine64-preloader")
            break;
        arguments.erase(arguments.begin());
    }
    if (!arguments.empty()) return LastComponent(arguments.front());
    std::string name;
    if (const Stream in = OpenToRead("/proc/" + std::to_string(pid) + "/comm")) {
        char line[64] = {};
        if (std::fgets(line, sizeof line, in.get()) != nullptr) name.assign(line, std::strcspn(line, "\n"));
    }
    return name;
}

// Programs Wine starts by itself in every prefix, which end by themselves
// once the last program of the player's has ended; and start.exe, through
// which Wine starts a program named by its Linux path, and which ends with it.
// Only where Wine starts them, from its own system folder: a game's own
// "services.exe" elsewhere is the game.
bool IsWinesOwn(const std::vector<std::string>& arguments) {
    static const std::set<std::string> kOwn = {
        "services.exe", "winedevice.exe", "plugplay.exe",    "svchost.exe",         "rpcss.exe",
        "conhost.exe",  "wineboot.exe",   "winemenubuilder", "winemenubuilder.exe", "start.exe"};
    if (arguments.empty()) return false;
    std::string path = Lower(arguments.front());
    // The NT form Wine gives some of them ("\??\C:\windows\...").
    if (path.starts_with("\\??\\")) path.erase(0, 4);
    const auto slash = path.find_last_of('\\');
    // Wine starts start.exe by its bare name ("start.exe /exec PROGRAM").
    if (slash == std::string::npos)
        return path == "start.exe" && arguments.size() > 1 && Lower(arguments[1]) == "/exec";
    const std::string folder = path.substr(0, slash + 1);
    if (folder != "c:\\windows\\system32\\" && folder != "c:\\windows\\syswow64\\") return false;
    const std::string name = path.substr(slash + 1);
    if (kOwn.contains(name)) return true;
    // The desktop's explorer, not one the player opened.
    return name == "explorer.exe" && arguments.size() > 1 && Lower(arguments[1]) == "/desktop";
}

// Whether one of the server's folders holds a socket. Only then can a server
// be up: looking for one among all processes costs hundreds of system calls.
bool ServerSocketExists(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        struct stat info {};
        if (lstat((folder + "/socket").c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return true;
    }
    return false;
}

}  // namespace

std::vector<std::string> WineServerFolders(const std::string& prefixFolder) {
    struct stat prefix {};
    if (stat(prefixFolder.c_str(), &prefix) != 0) return {};
    char serverName[64];
    std::snprintf(serverName, sizeof serverName, "server-%llx-%llx",
                  static_cast<unsigned long long>(prefix.st_dev),
                  static_cast<unsigned long long>(prefix.st_ino));
    std::vector<std::string> roots = {"/tmp/.wine-" + std::to_string(getuid())};
    // Read as every look of --check reads, keeping its access time.
    const std::string named = prefixFolder + "/wineserver";
    const Descriptor in(
        OpenAtUntimed(AT_FDCWD, named.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, named));
    if (in.get() >= 0) {
        char line[256] = {};
        if (read(in.get(), line, sizeof line - 1) > 0) {
            const std::string name(line, std::strcspn(line, "\n"));
            if (!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..") {
                const char* tmp = std::getenv("TMPDIR");
                if (tmp != nullptr && *tmp != '\0') roots.push_back(std::string(tmp) + "/" + name);
                roots.push_back("/tmp/" + name);
            }
        }
    }
    std::vector<std::string> folders;
    for (const std::string& root : roots) folders.push_back(root + "/" + serverName);
    return folders;
}

PrefixPrograms ProgramsInPrefix(const std::string& prefixFolder, const std::vector<std::string>& notTheGame) {
    PrefixPrograms found;
    const std::vector<std::string> folders = WineServerFolders(prefixFolder);
    if (!ServerSocketExists(folders)) return found;
    const std::string serverName = LastComponent(folders.front());
    const std::vector<pid_t> pids = Processes();
    std::vector<pid_t> servers;
    for (const pid_t pid : pids) {
        if (LastComponent(LinkTarget("/proc/" + std::to_string(pid) + "/cwd")) == serverName)
            servers.push_back(pid);
    }
    if (servers.empty()) return found;
    found.serverUp = true;
    for (const pid_t server : servers) {
        for (const std::string& argument : CommandLine(server)) {
            if (argument == "-p" || argument == "--persistent") found.serverStays = true;
        }
    }
    const auto unixSockets = UnixSockets();
    if (!unixSockets) {
        found.clientsUnknown = true;
        return found;
    }
    // The peers of the server's sockets: its programs, each connected by a
    // socket of its own (the first one through the server folder's "socket",
    // the ones it starts through socket pairs), and the X server, whose
    // connections the programs' message queues hand the server.
    std::set<ino_t> clientSockets;
    for (const pid_t server : servers) {
        for (const ino_t socket : SocketsOf(server)) {
            const auto known = unixSockets->find(socket);
            if (known != unixSockets->end() && known->second.peer != 0)
                clientSockets.insert(known->second.peer);
        }
    }
    for (const pid_t pid : pids) {
        if (pid == getpid() || std::find(servers.begin(), servers.end(), pid) != servers.end()) continue;
        const std::set<ino_t> sockets = SocketsOf(pid);
        if (std::none_of(sockets.begin(), sockets.end(), [&](ino_t s) { return clientSockets.contains(s); }))
            continue;
        // A Windows program is Wine's loader, whatever name Wine shows for it.
        if (!Lower(LastComponent(LinkTarget("/proc/" + std::to_string(pid) + "/exe"))).starts_with("wine"))
            continue;
        std::vector<std::string> arguments;
        const std::string name = ProgramName(pid, arguments);
        const bool named = std::any_of(notTheGame.begin(), notTheGame.end(),
                                       [&](const std::string& other) { return Lower(other) == Lower(name); });
        if (named) {
            found.notTheGameRunning = true;
        } else if (!IsWinesOwn(arguments)) {
            found.programs.push_back({pid, name});
        }
    }
    return found;
}

namespace {

struct FolderId {
    dev_t device;
    ino_t inode;
    bool operator==(const FolderId&) const = default;
};

// The folder a save lies in: its real file's folder; a save not yet there is
// reached through the folder named.
std::string SaveFolder(const std::string& path) {
    const auto real = [](const std::string& name) {
        const std::unique_ptr<char, void (*)(void*)> resolved(realpath(name.c_str(), nullptr), std::free);
        return resolved ? std::string(resolved.get()) : std::string();
    };
    const auto folderOf = [](const std::string& file) {
        const auto slash = file.find_last_of('/');
        if (slash == std::string::npos) return std::string(".");
        return slash == 0 ? std::string("/") : file.substr(0, slash);
    };
    if (const std::string file = real(path); !file.empty()) return folderOf(file);
    const std::string folder = folderOf(path);
    const std::string resolved = real(folder);
    return resolved.empty() ? folder : resolved;
}

// Each folder from the save's up to the root, as ".." leads up from it, with
// its identity: a bind mount or another name of a folder is the same folder.
// Opened only as paths, which time nothing.
struct Folder {
    Descriptor opened;
    FolderId id;
    std::string path;
    std::uint64_t mount = 0;
};

void AddChain(const std::string& start, std::vector<Folder>& chain) {
    Descriptor here(open(start.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string path = start;
    for (std::size_t steps = 0; here.valid() && steps < 4096; ++steps) {
        // Its identity and its mount (none where the kernel does not tell).
        struct statx info {};
        if (statx(here.get(), "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_INO | STATX_MNT_ID, &info) != 0 ||
            (info.stx_mask & STATX_INO) == 0)
            return;
        const FolderId id{makedev(info.stx_dev_major, info.stx_dev_minor), info.stx_ino};
        const std::uint64_t mount = (info.stx_mask & STATX_MNT_ID) != 0 ? info.stx_mnt_id : 0;
        // The root is its own parent; a folder seen already on the same mount
        // leads on as it did (on another, ".." may lead elsewhere).
        if (std::any_of(chain.begin(), chain.end(),
                        [&](const Folder& seen) { return seen.id == id && seen.mount == mount; }))
            return;
        Descriptor up(openat(here.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        chain.push_back({std::move(here), id, path, mount});
        here = std::move(up);
        const auto slash = path.find_last_of('/');
        path = slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
    }
}

struct Mount {
    std::uint64_t id = 0;
    std::string device;  // "major:minor"
    std::string root;    // the folder of its file system it shows
    std::string place;   // where it is mounted
};

// A path of mountinfo, its escapes ("\\040" a space) read back.
std::string Unescaped(const std::string& text) {
    const auto octal = [&](std::size_t at) { return at < text.size() && text[at] >= '0' && text[at] <= '7'; };
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
            plain.push_back(
                static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 + (text[i + 3] - '0')));
            i += 3;
        } else {
            plain.push_back(text[i]);
        }
    }
    return plain;
}

std::vector<Mount> Mounts() {
    std::vector<Mount> mounts;
    const Stream in = OpenToRead("/proc/self/mountinfo");
    if (!in) return mounts;
    char line[8192];
    while (std::fgets(line, sizeof line, in.get()) != nullptr) {
        char root[4096], place[4096], device[64];
        unsigned long long id = 0, parent = 0;
        if (std::sscanf(line, "%llu %llu %63s %4095s %4095s", &id, &parent, device, root, place) == 5)
            mounts.push_back({id, device, Unescaped(root), Unescaped(place)});
    }
    return mounts;
}

// The folders a save's folder lies in, by every name this system gives them:
// up from the folder as ".." leads, and where a mount shows a folder that
// another mount of the same file system shows too (a bind mount of a folder
// further down), up from that other name as well.
std::vector<Folder> FolderChain(const std::string& start) {
    std::vector<Folder> chain;
    AddChain(start, chain);
    std::vector<Mount> mounts;
    std::set<std::uint64_t> followed;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const std::uint64_t id = chain[i].mount;
        // Only at the top of a mount: where ".." leaves it.
        if (id == 0 || (i + 1 < chain.size() && chain[i + 1].mount == id) || !followed.insert(id).second)
            continue;
        if (mounts.empty()) mounts = Mounts();
        const auto mount =
            std::find_if(mounts.begin(), mounts.end(), [&](const Mount& m) { return m.id == id; });
        if (mount == mounts.end()) continue;
        for (const Mount& other : mounts) {
            if (other.id == id || other.device != mount->device) continue;
            const std::string& root = other.root;
            const bool below = root == "/" || mount->root == root || mount->root.starts_with(root + "/");
            if (!below) continue;
            const std::string rest = root == "/" ? mount->root : mount->root.substr(root.size());
            std::string name = other.place == "/" ? rest : other.place + rest;
            while (name.size() > 1 && name.ends_with('/')) name.pop_back();
            if (name.empty()) name = "/";
            AddChain(name, chain);
        }
    }
    return chain;
}

bool IsOfKind(int folder, const char* name, mode_t kind) {
    struct stat info {};
    return fstatat(folder, name, &info, 0) == 0 && (info.st_mode & S_IFMT) == kind;
}

std::string PrefixHoldingIn(const std::vector<Folder>& chain) {
    for (const Folder& folder : chain) {
        const int at = folder.opened.get();
        if (IsOfKind(at, "system.reg", S_IFREG) &&
            (IsOfKind(at, "drive_c", S_IFDIR) || IsOfKind(at, "dosdevices", S_IFDIR)))
            return folder.path;
    }
    return {};
}

std::vector<std::string> PrefixesReachingFrom(const std::vector<Folder>& folders,
                                              const std::vector<std::string>& prefixes) {
    std::vector<FolderId> chain;
    for (const Folder& folder : folders) chain.push_back(folder.id);
    std::vector<std::string> reaching;
    if (chain.empty()) return reaching;
    for (const std::string& prefix : prefixes) {
        const std::string devices = prefix + "/dosdevices";
        // Listed as every look of --check lists, keeping the folder's access time.
        const int listed =
            OpenAtUntimed(AT_FDCWD, devices.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, devices);
        if (listed < 0) continue;
        const std::unique_ptr<DIR, int (*)(DIR*)> folder(fdopendir(listed), closedir);
        if (!folder) {
            close(listed);
            continue;
        }
        bool reaches = false;
        while (const dirent* entry = readdir(folder.get())) {
            // "d:" is a drive's folder; "d::" the device it is mounted from.
            const std::string_view name = entry->d_name;
            if (name.size() != 2 || name[1] != ':') continue;
            // A drive reaches the save when it leads to the save's folder or
            // one above it, whatever name it gives that folder; a drive of the
            // root (Z:) reaches every save, the root ending every chain.
            struct stat info {};
            if (fstatat(dirfd(folder.get()), entry->d_name, &info, 0) != 0 || !S_ISDIR(info.st_mode))
                continue;
            if (std::find(chain.begin(), chain.end(), FolderId{info.st_dev, info.st_ino}) != chain.end()) {
                reaches = true;
                break;
            }
        }
        if (reaches) reaching.push_back(prefix);
    }
    return reaching;
}

}  // namespace

std::string PrefixHolding(const std::string& path) { return PrefixHoldingIn(FolderChain(SaveFolder(path))); }

std::vector<std::string> PrefixesReaching(const std::string& path, const std::vector<std::string>& prefixes) {
    if (prefixes.empty()) return {};
    return PrefixesReachingFrom(FolderChain(SaveFolder(path)), prefixes);
}

std::vector<std::string> PrefixesOfANamedSave(const std::string& save) {
    const std::vector<Folder> chain = FolderChain(SaveFolder(save));
    if (std::string holding = PrefixHoldingIn(chain); !holding.empty()) return {std::move(holding)};
    std::vector<std::string> found;
    for (const auto& prefix : SearchWinePrefixes(HomeFoldersFromEnvironment()).prefixes)
        found.push_back(prefix.folder);
    if (found.empty()) return {};
    return PrefixesReachingFrom(chain, found);
}
