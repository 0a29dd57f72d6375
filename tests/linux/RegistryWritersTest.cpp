// system.reg as other processes and other users see it: writers at the same
// instant, a file that belongs to someone else, a link, a FIFO.
#include "TempWinePrefix.h"
#include "mCommReg.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// FOLDER lies below Wow6432Node while kKey leaves that part out, so the tests reach it as a 32-bit
// program does. Backslashes are escaped twice, once for C++ and once for the registry text: the
// value reads back as D:\Game.
const std::string kRegistry =
    "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n"
    "\n[Software\\\\Wow6432Node\\\\Pelquin\\\\KOLVET] 1700000000\n#time=1da1393ac8f1e00\n"
    "\"FOLDER\"=\"D:\\\\Game\"\n";
constexpr const char* kKey = "Software\\Pelquin\\KOLVET";

// The child leaves through _exit, so it neither returns into the test runner nor runs the exit
// handlers and flushes the output buffers it copied from the parent.
pid_t StartChild(const std::function<int()>& body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    return pid;
}

// The child's exit status, or -1 when it is still running after timeout (it is killed then).
int WaitForChild(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    // With WNOHANG, waitpid answers 0 as long as the child runs, so the loop polls every 10 ms
    // until it ends or the deadline passes. After the kill a blocking waitpid collects the child,
    // so no zombie is left.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child ended by a signal also gives -1, so a crash cannot pass for exit status 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each process writes a value name of its own, V0 to V39, so no write may replace another. If two
// writers read the same old file and each put back its own version, one value would be missing
// when the parent reads them all at the end.
TEST(RegistryWriters, EveryValueThatAnsweredTrueIsStoredWhenFortyWriteAtOnce) {
    TempWinePrefix prefix(kRegistry);
    constexpr int kWriters = 40;
    std::vector<pid_t> children;
    for (int i = 0; i < kWriters; ++i) {
        // Half write into the existing key, half into one they race to create.
        const std::string key = i % 2 == 0 ? kKey : std::string(kKey) + "\\Race";
        children.push_back(StartChild([key, i] {
            return SetRegValue(HKEY_LOCAL_MACHINE, key, "V" + std::to_string(i), TypedValue(std::int32_t{i}))
                       ? 0
                       : 1;
        }));
    }
    std::vector<int> answeredTrue;
    for (int i = 0; i < kWriters; ++i) {
        // The 60 seconds count from the start of the wait for this child, not from its fork.
        if (WaitForChild(children[i], std::chrono::seconds(60)) == 0) answeredTrue.push_back(i);
    }
    EXPECT_EQ(answeredTrue.size(), static_cast<std::size_t>(kWriters));
    for (const int i : answeredTrue) {
        const std::string key = i % 2 == 0 ? kKey : std::string(kKey) + "\\Race";
        // Written as a 32-bit integer, the number is expected back as a double: V7 must equal
        // TypedValue(7.0).
        EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, key, "V" + std::to_string(i)), TypedValue(double(i))) << i;
    }
    EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, kKey, "FOLDER"), TypedValue(std::string("D:\\Game")));
    EXPECT_TRUE(prefix.OtherFiles().empty());
}

// A POSIX ACL as the kernel stores it: owner rw, user 65534 r, group r, mask r, others nothing.
std::vector<char> AccessControlList() {
    // An entry takes 8 bytes: tag at 0, permissions at 2, id at 4. After the 4-byte version, five
    // entries make 44 bytes. The kernel refuses entries out of order (owner, named users, group,
    // mask, others), and a named user needs a mask.
    const auto entry = [](std::uint16_t tag, std::uint16_t permissions, std::uint32_t id) {
        std::vector<char> bytes(8);
        std::memcpy(bytes.data(), &tag, 2);
        std::memcpy(bytes.data() + 2, &permissions, 2);
        std::memcpy(bytes.data() + 4, &id, 4);
        return bytes;
    };
    std::vector<char> acl(4);
    const std::uint32_t version = 2;
    std::memcpy(acl.data(), &version, 4);
    for (const auto& part : {entry(0x01, 6, ~0u), entry(0x02, 4, 65534), entry(0x04, 4, ~0u),
                             entry(0x10, 4, ~0u), entry(0x20, 0, ~0u)}) {
        acl.insert(acl.end(), part.begin(), part.end());
    }
    return acl;
}

// Any error, such as a missing attribute, gives an empty vector, so the comparison fails instead
// of the call.
std::vector<char> Attribute(const std::string& file, const char* name) {
    std::vector<char> value(4096);
    const ssize_t size = getxattr(file.c_str(), name, value.data(), value.size());
    value.resize(size < 0 ? 0 : static_cast<std::size_t>(size));
    return value;
}

TEST(RegistryWriters, TheFileKeepsItsOwnerGroupModeAclAndAttributes) {
    TempWinePrefix prefix(kRegistry);
    const std::string file = prefix.File();
    const bool root = geteuid() == 0;
    // Root writing a user's prefix must leave the file the user's.
    if (root) {
        ASSERT_EQ(chown(file.c_str(), 65534, 65534), 0);
    }
    // This mode agrees with the ACL set next, whose owner, mask and others entries (6, 4, 0) also
    // make 0640.
    ASSERT_EQ(chmod(file.c_str(), 0640), 0);
    const std::vector<char> acl = AccessControlList();
    // File systems without user attributes or ACLs refuse these calls. The attribute checks are
    // then skipped, while those of owner, group and mode still run.
    const bool attributes = setxattr(file.c_str(), "user.kolvetx", "kept", 4, 0) == 0 &&
                            setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    struct stat before {};
    ASSERT_EQ(stat(file.c_str(), &before), 0);

    ASSERT_TRUE(SetRegValue(HKEY_LOCAL_MACHINE, kKey, "v", TypedValue(true)));
    struct stat after {};
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    // A new inode number shows that another file took the old one's place. Only then do the checks
    // below prove anything, since a file rewritten in place keeps its owner and mode anyway.
    EXPECT_NE(after.st_ino, before.st_ino) << "the file was not replaced";
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    if (root) {
        EXPECT_EQ(after.st_uid, 65534u);
    }
    if (attributes) {
        EXPECT_EQ(Attribute(file, "user.kolvetx"), std::vector<char>({'k', 'e', 'p', 't'}));
        EXPECT_EQ(Attribute(file, "system.posix_acl_access"), acl);
    }
}

TEST(RegistryWriters, WriteThroughALinkToTheFileItNames) {
    TempWinePrefix prefix(kRegistry);
    const fs::path real = fs::path(prefix.Folder()) / "elsewhere" / "system.reg";
    fs::create_directories(real.parent_path());
    fs::rename(prefix.File(), real);
    // A relative target is resolved from the link's folder, not from the working directory.
    fs::create_symlink("elsewhere/system.reg", prefix.File());

    ASSERT_TRUE(SetRegValue(HKEY_LOCAL_MACHINE, kKey, "v", TypedValue(std::string("through"))));
    // A new file renamed onto the link's own path would replace the link and leave the real file
    // unchanged.
    EXPECT_TRUE(fs::is_symlink(prefix.File()));
    EXPECT_NE(ReadWhole(real.string()).find("\"v\"=\"through\"\n"), std::string::npos);
    EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, kKey, "v"), TypedValue(std::string("through")));
    // One entry means that only system.reg is there, with no temporary file left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(real.parent_path()), fs::directory_iterator()), 1);
}

// Root writing another account's prefix: a link that account put in place of
// system.reg leads the writer nowhere the reader would not go, so not to a
// file of root's.
TEST(RegistryWriters, ALinkOfAnotherAccountLeadsTheWriterNowhere) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: a run of root on another account's prefix";
    TempWinePrefix prefix(kRegistry);
    const fs::path rootOnly = fs::path(prefix.Folder()) / "root-only";
    fs::create_directory(rootOnly);
    ASSERT_EQ(chmod(rootOnly.c_str(), 0700), 0);
    const fs::path secret = rootOnly / "system.reg";
    fs::rename(prefix.File(), secret);
    fs::create_symlink(secret, prefix.File());
    ASSERT_EQ(lchown(prefix.File().c_str(), 65534, 65534), 0);

    EXPECT_FALSE(SetRegValue(HKEY_LOCAL_MACHINE, kKey, "v", TypedValue(std::string("planted"))));
    EXPECT_EQ(ReadWhole(secret.string()), kRegistry);
    EXPECT_EQ(std::distance(fs::directory_iterator(rootOnly), fs::directory_iterator()), 1);
}

// A registry file that is no regular file fails at once, for readers and writers.
TEST(RegistryWriters, AFifoOrFolderInPlaceOfTheFileFailsWithoutWaiting) {
    for (const bool fifo : {true, false}) {
        TempWinePrefix prefix(kRegistry);
        fs::remove(prefix.File());
        ASSERT_EQ(fifo ? mkfifo(prefix.File().c_str(), 0644) : mkdir(prefix.File().c_str(), 0755), 0);
        // Opening a FIFO can block until someone opens its other end. In a child, such a hang ends
        // after 10 seconds as a failed check instead of stopping the whole test run. The child
        // inherits WINEPREFIX through fork.
        const pid_t child = StartChild([] {
            HKEY key = nullptr;
            const LSTATUS opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, KEY_READ, &key);
            const bool written = SetRegValue(HKEY_LOCAL_MACHINE, kKey, "v", TypedValue(true));
            return opened == ERROR_BADDB && !written ? 0 : 1;
        });
        EXPECT_EQ(WaitForChild(child, std::chrono::seconds(10)), 0) << (fifo ? "FIFO" : "folder");
    }
}

}  // namespace
