// Windows' file rules as the Linux backend keeps them, for root too.
#include "FileLock.h"
#include "NameSwap.h"
#include "TempFolder.h"
#include "Win32Handles.h"
#include "errors.h"
#include "text.h"
#include "win32api.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Three ways to lose the bytes are tried in turn: delete, rename over, and open for writing.
// GetLastError is read straight after each refusal, before another call can overwrite it, and the
// last two checks show that the refusals left the attribute and the bytes as they were.
TEST(ReadOnlyFile, CannotBeDeletedReplacedOrOpenedForWriting) {
    TempFolder folder;
    const fs::path file = folder.path() / "save.bin";
    const fs::path other = folder.path() / "other.bin";
    WriteFileBytes(file, {1, 2, 3});
    WriteFileBytes(other, {4});
    MakeReadOnly(file);

    EXPECT_FALSE(DeleteFileA(file.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The source is an ordinary writable file and replacing is asked for, so the read-only target
    // is what must cause the refusal.
    EXPECT_FALSE(MoveFileExA(other.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_NE(GetFileAttributesA(file.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(ReadFileBytes(file), (std::vector<std::uint8_t>{1, 2, 3}));
}

// On Linux a plain blocking open of a fifo for reading waits until some process opens it for
// writing. No writer exists here, so a backend that waited would hang this test instead of failing
// it.
TEST(OpeningAFifo, FailsAtOnceInsteadOfWaitingForAWriter) {
    TempFolder folder;
    const fs::path fifo = folder.path() / "save.bin";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(CreateFileA(fifo.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(FolderAsFile, CannotBeOpenedOrDeleted) {
    TempFolder folder;
    EXPECT_EQ(CreateFileA(folder.text().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // The folder is still empty at this point, so a delete that fell back to removing empty
    // folders would succeed. The directory check below would catch that.
    EXPECT_FALSE(DeleteFileA(folder.text().c_str()));
    EXPECT_TRUE(fs::is_directory(folder.path()));
}

// OPEN_EXISTING must not create the name it misses, so the test checks the folder as well as the
// error code.
TEST(MissingFile, ReportsFileNotFoundAndIsNotCreated) {
    TempFolder folder;
    const fs::path file = folder.path() / "absent.bin";
    EXPECT_EQ(CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(fs::exists(file));
}

// Traced by bytes: 0xFF can start no UTF-8 sequence and gives one U+FFFD. 0xC3 wants a
// continuation byte but meets '(', so it gives another, and the '(' itself is kept. The last three
// bytes, E3 81 82, are the one character U+3042. Eight bytes thus become six UTF-16 units.
TEST(TextConversion, MalformedUtf8BecomesReplacementCharacters) {
    const char text[] = "a\xff\xc3(b\xe3\x81\x82";
    WCHAR wide[16] = {};
    // The length is given without the terminating zero, so the returned count covers text alone
    // and can size the string compared below.
    const int length = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(sizeof text - 1), wide, 16);
    EXPECT_EQ(std::u16string(wide, static_cast<std::size_t>(length)), u"a\uFFFD\uFFFD(b\u3042");
}

// A new file made from a template is the template's owner's, with its mode
// and extended attributes, before a byte is written.
TEST(CreateFromTemplate, TakesOwnerModeAndExtendedAttributes) {
    TempFolder folder;
    const fs::path like = folder.path() / "save.bin";
    const fs::path made = folder.path() / "new.bin";
    WriteFileBytes(like, {1});
    // chmod sets the mode exactly, whatever the umask. 0640 also differs from 0600 and 0644, so a
    // new file that merely got a usual default would fail the mode check.
    ASSERT_EQ(chmod(like.c_str(), 0640), 0);
    const char dosAttributes[] = "0x20";
    // Not every file system takes user attributes, so the result is remembered and the copy is
    // checked only where the original could be set. Four bytes are stored, without the terminating
    // zero.
    const bool hasAttributes = setxattr(like.c_str(), "user.DOSATTRIB", dosAttributes, 4, 0) == 0;
    const bool root = geteuid() == 0;
    // Giving a file to another account normally takes root. The two ids differ so that a user and
    // group passed in the wrong order would show.
    if (root) {
        ASSERT_EQ(chown(like.c_str(), 4321, 4322), 0);
    }
    // The template is opened for reading with share mode 7, which is read, write and delete
    // sharing together, so holding it puts no limit on other openers.
    const HANDLE templateFile =
        CreateFileA(like.c_str(), GENERIC_READ, 7, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(templateFile, INVALID_HANDLE_VALUE);
    const HANDLE file = CreateFileA(made.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, templateFile);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
    DWORD written = 0;
    // The new file has already taken the template's mode and owner, and the handle from the
    // creating call must still be able to write.
    EXPECT_TRUE(WriteFile(file, "ab", 2, &written, nullptr));
    CloseHandle(file);
    CloseHandle(templateFile);

    struct stat info {};
    ASSERT_EQ(stat(made.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permission, set-id and sticky bits, so an
    // extra one of those would fail the comparison too.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    if (root) {
        EXPECT_EQ(info.st_uid, 4321u);
        EXPECT_EQ(info.st_gid, 4322u);
    }
    if (hasAttributes) {
        // The buffer starts zeroed and is longer than the four bytes read, so the value ends in a
        // zero and can be compared as a string.
        char value[8] = {};
        EXPECT_EQ(getxattr(made.c_str(), "user.DOSATTRIB", value, sizeof value), 4);
        EXPECT_STREQ(value, dosAttributes);
    }
    EXPECT_EQ(ReadFileBytes(made), (std::vector<std::uint8_t>{'a', 'b'}));
}

// An account that may not give a file away is refused, and nothing is left.
TEST(CreateFromTemplate, OfAnotherAccountsFileFailsWhenTheOwnerCannotBeGiven) {
    if (geteuid() == 0) GTEST_SKIP() << "root may give any file away";
    TempFolder folder;
    const fs::path made = folder.path() / "new.bin";
    // This needs a file the test's account can read but does not own. On a usual Linux system
    // /etc/hostname belongs to root and is readable by everyone; where it is absent the assertion
    // below stops the test.
    const HANDLE templateFile =
        CreateFileA("/etc/hostname", GENERIC_READ, 7, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(templateFile, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileA(made.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, templateFile),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_OWNER);
    CloseHandle(templateFile);
    // The owner can be refused after the file has been made, so the name is checked too: a failed
    // call must not leave an empty file behind.
    EXPECT_FALSE(fs::exists(made));
}

// A template that is no file (a search handle here) is refused, and the file
// just made for it goes again.
TEST(CreateFromTemplate, ThatIsNoFileIsRefusedAndLeavesNothing) {
    TempFolder folder;
    const fs::path made = folder.path() / "new.bin";
    WriteFileBytes(folder.path() / "found.bin", {1});
    WIN32_FIND_DATAA found{};
    const HANDLE search = FindFirstFileA((folder.path() / "*").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_EQ(CreateFileA(made.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, search),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    FindClose(search);
    EXPECT_FALSE(fs::exists(made));
}

// One way for a name to be in use already. The take function puts something at name, and folder
// lets it refer to a second path beside it; name also becomes the end of the test's name. A plain
// function pointer is enough because the lambdas below capture nothing.
struct TakenName {
    const char* name;
    void (*take)(const fs::path& name, const fs::path& folder);
};

class CreateNewOntoATakenName : public testing::TestWithParam<TakenName> {};

TEST_P(CreateNewOntoATakenName, FailsAndNeverFollowsOrChangesWhatIsThere) {
    TempFolder folder;
    const fs::path to = folder.path() / "new.bin";
    GetParam().take(to, folder.path());
    // symlink_status looks at the link itself. The plain status call would follow the dangling
    // link and report that nothing is there.
    const auto before = fs::symlink_status(to).type();
    EXPECT_EQ(CreateFileA(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(fs::symlink_status(to).type(), before);
    // This is where the dangling link points. A create that followed the link would make this
    // file, although the link itself would look unchanged.
    EXPECT_FALSE(fs::exists(folder.path() / "elsewhere.bin"));
    // is_regular_file follows links, so it is false for the folder and for the dangling link. Only
    // the File case has bytes to compare.
    if (fs::is_regular_file(to)) {
        EXPECT_EQ(ReadFileBytes(to), (std::vector<std::uint8_t>{9}));
    }
}

// The same test body runs once for a file, a folder and a dangling link. The last lambda names the
// runs, and googletest accepts only letters, digits and underscores in such names.
INSTANTIATE_TEST_SUITE_P(
    Names, CreateNewOntoATakenName,
    testing::Values(
        TakenName{"File", [](const fs::path& name, const fs::path&) { WriteFileBytes(name, {9}); }},
        TakenName{"Folder", [](const fs::path& name, const fs::path&) { fs::create_directory(name); }},
        TakenName{"DanglingLink",
                  [](const fs::path& name, const fs::path& folder) {
                      fs::create_symlink(folder / "elsewhere.bin", name);
                  }}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Opens the file with no access rights and full sharing, so that finding it does not itself clash
// with whoever holds it, then moves the handle into Take. An open that fails is recorded as a test
// failure but does not end the calling test.
FileLock::Outcome TryLock(const fs::path& path, DWORD waitMilliseconds, FileLock& lock, std::string& holder) {
    FileHandle found(CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_TRUE(found.valid()) << path;
    return FileLock::Take(std::move(found), waitMilliseconds, lock, holder);
}

// One owner per file, however it is reached, and a killed owner lets go.
TEST(FileLock, HasOneOwnerPerFileWhateverPathReachesIt) {
    TempFolder folder;
    fs::create_directory(folder.path() / "real");
    WriteFileBytes(folder.path() / "real" / "save.bin", {1});
    fs::create_directory_symlink(folder.path() / "real", folder.path() / "other way");
    // The pipe orders the two processes: the parent's read blocks until the child has tried for
    // the lock and reported, so the parent cannot get there first.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        FileLock lock;
        std::string holder;
        const char owned =
            TryLock(folder.path() / "real" / "save.bin", 0, lock, holder) == FileLock::Outcome::Owned ? 'y'
                                                                                                      : 'n';
        static_cast<void>(write(ready[1], &owned, 1));
        // The child keeps its lock in scope and sleeps until it is killed. It leaves by a signal
        // or by _exit, so it does not go on to run the parent's remaining tests.
        pause();
        _exit(0);
    }
    char owned = 0;
    ASSERT_EQ(read(ready[0], &owned, 1), 1);
    EXPECT_EQ(owned, 'y');
    FileLock lock;
    // A value that no answer would give, so the empty string expected below must have been set by
    // the attempt.
    std::string holder = "unset";
    // The path goes through the linked folder while the child locked the real one. Busy after the
    // 50 ms wait shows that the lock belongs to the file and not to the spelling of its path.
    EXPECT_EQ(TryLock(folder.path() / "other way" / "save.bin", 50, lock, holder), FileLock::Outcome::Busy);
    EXPECT_EQ(holder, "") << "another run of this very program is no stranger";
    // SIGKILL gives the child no chance to run a destructor, so the release has to come from the
    // kernel closing its descriptors. waitpid makes sure the process has ended before the lock is
    // tried again.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(TryLock(folder.path() / "other way" / "save.bin", 1000, lock, holder),
              FileLock::Outcome::Owned);
    close(ready[0]);
    close(ready[1]);
}

// A lock on a file of another file system that shares the inode number
// (two fresh tmpfs mounts number their files alike) is no lock on this one.
TEST(FileLock, SameInodeNumberOnAnotherFileSystemIsAnotherFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "cannot make a mount namespace here: " << std::strerror(errno);
    TempFolder first;
    TempFolder second;
    ASSERT_EQ(mount("tmpfs", first.path().c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    ASSERT_EQ(mount("tmpfs", second.path().c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
    WriteFileBytes(first.path() / "save.bin", {1});
    WriteFileBytes(second.path() / "save.bin", {2});
    struct stat a {};
    struct stat b {};
    ASSERT_EQ(stat((first.path() / "save.bin").c_str(), &a), 0);
    ASSERT_EQ(stat((second.path() / "save.bin").c_str(), &b), 0);
    if (a.st_ino != b.st_ino) {
        umount2(first.path().c_str(), MNT_DETACH);
        umount2(second.path().c_str(), MNT_DETACH);
        GTEST_SKIP() << "this kernel's tmpfs numbers files across mounts";
    }
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open((first.path() / "save.bin").c_str(), O_RDONLY);
        const char locked = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        static_cast<void>(write(ready[1], &locked, 1));
        pause();
        _exit(0);
    }
    char locked = 0;
    ASSERT_EQ(read(ready[0], &locked, 1), 1);
    EXPECT_EQ(locked, 'y');
    FileLock lock;
    std::string holder;
    EXPECT_EQ(TryLock(second.path() / "save.bin", 50, lock, holder), FileLock::Outcome::Owned) << holder;
    FileLock other;
    EXPECT_EQ(TryLock(first.path() / "save.bin", 50, other, holder), FileLock::Outcome::Busy);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    umount2(first.path().c_str(), MNT_DETACH);
    umount2(second.path().c_str(), MNT_DETACH);
}

// A lock that something else holds is never passed off as another run.
TEST(FileLock, NamesAHolderThatIsNotARunOfThisProgram) {
    TempFolder folder;
    const fs::path save = folder.path() / "save.bin";
    WriteFileBytes(save, {1});
    const pid_t child = fork();
    if (child == 0) {
        // Its own group, so the sleep it starts ends with it and holds no test output open.
        setpgid(0, 0);
        // The flock program locks the save and holds it while sleep runs, which makes a holder
        // that is not this program. The line after it is reached only if flock could not be
        // started.
        execlp("flock", "flock", save.c_str(), "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Parent and child both set the group, because either may run first. Whichever call comes
    // first, the group exists by the time it is signalled below.
    setpgid(child, child);
    FileLock lock;
    std::string holder;
    FileLock::Outcome outcome = FileLock::Outcome::Owned;
    // There is no signal for the moment flock has the lock, so the test polls: up to 200 attempts
    // with 10 ms between them, about two seconds of sleep. The outcome starts as Owned so that the
    // loop is entered.
    for (int attempt = 0; attempt < 200 && outcome != FileLock::Outcome::Busy; ++attempt) {
        // An attempt made before flock has started gets the lock itself. It has to be given back,
        // or flock would wait for this very test.
        lock.Release();
        outcome = TryLock(save, 0, lock, holder);
        if (outcome != FileLock::Outcome::Busy) usleep(10000);
    }
    EXPECT_EQ(outcome, FileLock::Outcome::Busy);
    EXPECT_NE(holder.find("flock"), std::string::npos) << holder;
    // A negative process id signals the whole group, so sleep ends along with flock instead of
    // running on for its 30 seconds.
    kill(-child, SIGKILL);
    waitpid(child, nullptr, 0);
}

// A holder in another PID namespace (a run in a sandbox, say) is in no
// /proc/locks this process reads: it is not passed off as another run.
TEST(FileLock, AHolderOutOfSightIsToldAsSuch) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for a PID namespace";
    TempFolder folder;
    const fs::path save = folder.path() / "save.bin";
    WriteFileBytes(save, {1});
    const int held = open(save.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const pid_t child = fork();
    if (child == 0) {
        if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) _exit(10);
        const pid_t inner = fork();
        if (inner == 0) {
            // The namespace's own /proc, whose locks list shows only its own processes.
            if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount("proc", "/proc", "proc", 0, nullptr) != 0) {
                _exit(10);
            }
            FileLock lock;
            std::string holder;
            const FileLock::Outcome outcome = TryLock(save, 100, lock, holder);
            _exit(outcome == FileLock::Outcome::HeldOutOfSight ? 0 : 20 + static_cast<int>(outcome));
        }
        int status = 0;
        waitpid(inner, &status, 0);
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 30);
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(held);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 10) GTEST_SKIP() << "no PID namespace here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "21: Busy, 20: Owned, 23: Failed";
}

// The game opening the save while a run holds it is seen at once.
TEST(FileLock, SeesAnotherProcessOpeningTheLockedFile) {
    TempFolder folder;
    const fs::path save = folder.path() / "save.bin";
    WriteFileBytes(save, {1});
    FileLock lock;
    std::string holder;
    ASSERT_EQ(TryLock(save, 0, lock, holder), FileLock::Outcome::Owned);
    // Checked before anyone else opens the file, so that the change to false below can be put down
    // to the child's open.
    EXPECT_TRUE(lock.Undisturbed(save.string()));
    const pid_t child = fork();
    if (child == 0) {
        // Not blocking: the lease is broken all the same.
        const int fd = open(save.c_str(), O_RDONLY | O_NONBLOCK);
        // On a file under a conflicting lease, a non-blocking open fails with EWOULDBLOCK. The
        // child turns exactly that into exit status 0, so the parent's check also proves that a
        // lease was in place.
        _exit(fd < 0 && errno == EWOULDBLOCK ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child has already failed to open the file and ended, yet the attempt itself still has to
    // be reported.
    EXPECT_FALSE(lock.Undisturbed(save.string()));
}

// A write that puts the last write time back still moves the change time.
TEST(ChangeTime, MovesOnAWriteThatKeepsTheLastWriteTime) {
    TempFolder folder;
    const fs::path file = folder.path() / "save.bin";
    WriteFileBytes(file, {1, 2});
    // The same handle serves both readings, so they are of the same file even though it is written
    // by path in between.
    const HANDLE handle = CreateFileA(file.c_str(), GENERIC_READ, 7, nullptr, OPEN_EXISTING, 0, nullptr);
    FILE_BASIC_INFO before{};
    ASSERT_TRUE(GetFileInformationByHandleEx(handle, FileBasicInfo, &before, sizeof before));
    const auto written = fs::last_write_time(file);
    WriteFileBytes(file, {3, 4});
    // Setting the write time back is itself a change to the file's metadata, which moves the
    // change time on Linux. That is why the change time can show a write that the last write time
    // hides.
    fs::last_write_time(file, written);
    FILE_BASIC_INFO after{};
    ASSERT_TRUE(GetFileInformationByHandleEx(handle, FileBasicInfo, &after, sizeof after));
    CloseHandle(handle);
    EXPECT_EQ(after.LastWriteTime.QuadPart, before.LastWriteTime.QuadPart);
    EXPECT_NE(after.ChangeTime.QuadPart, before.ChangeTime.QuadPart);
}

// The kernel's rule for links in shared folders: a link of another account
// leads only to that account's own files.
TEST(LinkOfAnotherAccount, LeadsOnlyToThatAccountsFiles) {
    if (geteuid() == 0) {
        TempFolder folder;
        const fs::path rootsFile = folder.path() / "roots.bin";
        const fs::path theirFile = folder.path() / "theirs.bin";
        WriteFileBytes(rootsFile, {1});
        WriteFileBytes(theirFile, {2});
        ASSERT_EQ(chown(theirFile.c_str(), 4321, 4321), 0);
        const fs::path toRoots = folder.path() / "to-roots.bin";
        const fs::path toTheirs = folder.path() / "to-theirs.bin";
        fs::create_symlink(rootsFile, toRoots);
        fs::create_symlink(theirFile, toTheirs);
        // lchown changes the owner of the link and leaves its target alone. The link now belongs
        // to 4321 while roots.bin still belongs to root, which is the pair that must be refused.
        ASSERT_EQ(lchown(toRoots.c_str(), 4321, 4321), 0);
        ASSERT_EQ(lchown(toTheirs.c_str(), 4321, 4321), 0);
        // Nor to nothing: what is missing in root's folder is not told apart.
        const fs::path toNothing = folder.path() / "to-nothing.bin";
        fs::create_symlink(folder.path() / "missing.bin", toNothing);
        ASSERT_EQ(lchown(toNothing.c_str(), 4321, 4321), 0);
        WIN32_FIND_DATAA found{};
        // Opening, reading attributes and searching are separate calls into the backend, so each
        // has to apply the rule. The dangling link must give the same error as the link to an
        // existing file, and not ERROR_FILE_NOT_FOUND.
        for (const fs::path& refused : {toRoots, toNothing}) {
            EXPECT_EQ(CreateFileA(refused.c_str(), GENERIC_READ, 7, nullptr, OPEN_EXISTING, 0, nullptr),
                      INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << refused;
            EXPECT_EQ(GetFileAttributesA(refused.c_str()), INVALID_FILE_ATTRIBUTES);
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << refused;
            EXPECT_EQ(FindFirstFileA(refused.c_str(), &found), INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << refused;
        }
        const HANDLE handle =
            CreateFileA(toTheirs.c_str(), GENERIC_READ, 7, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(handle, INVALID_HANDLE_VALUE);
        CloseHandle(handle);
        EXPECT_NE(GetFileAttributesA(toTheirs.c_str()), INVALID_FILE_ATTRIBUTES);
        const HANDLE search = FindFirstFileA(toTheirs.c_str(), &found);
        ASSERT_NE(search, INVALID_HANDLE_VALUE);
        // One byte is the size of theirs.bin. A link's own size is the length of the path it
        // holds, so this shows that the search described the target.
        EXPECT_EQ(found.nFileSizeLow, 1u);
        FindClose(search);
    } else {
        GTEST_SKIP() << "needs root to make links of another account";
    }
}

TEST(ReplaceFile, PutsTheNewFileInPlaceOrRefusesAReadOnlyOne) {
    TempFolder folder;
    const fs::path file = folder.path() / "save.bin";
    const fs::path replacement = folder.path() / "new.bin";
    WriteFileBytes(file, {1});
    WriteFileBytes(replacement, {2});
    // Without a backup name the old bytes are given up: the file goes from 1 to 2 and the
    // replacement's name disappears.
    ASSERT_TRUE(ReplaceKeepingOld(file.c_str(), replacement.c_str(), nullptr)) << GetLastError();
    EXPECT_EQ(ReadFileBytes(file), (std::vector<std::uint8_t>{2}));
    EXPECT_FALSE(fs::exists(replacement));

    // With a backup name the two trade names in one step: the old file is kept.
    const fs::path kept = folder.path() / "old.bin";
    WriteFileBytes(replacement, {4});
    // Here the file holds 2 and the replacement 4. Afterwards the file holds 4, the backup name
    // holds 2, and the replacement's name is gone, so neither content was lost.
    ASSERT_TRUE(ReplaceKeepingOld(file.c_str(), replacement.c_str(), kept.c_str())) << GetLastError();
    EXPECT_EQ(ReadFileBytes(file), (std::vector<std::uint8_t>{4}));
    EXPECT_EQ(ReadFileBytes(kept), (std::vector<std::uint8_t>{2}));
    EXPECT_FALSE(fs::exists(replacement));

    // The refused replacement holds 3, a value not used before, so finding 4 afterwards proves
    // that the file was left alone.
    WriteFileBytes(replacement, {3});
    MakeReadOnly(file);
    EXPECT_FALSE(ReplaceKeepingOld(file.c_str(), replacement.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_UNABLE_TO_REMOVE_REPLACED);
    EXPECT_EQ(ReadFileBytes(file), (std::vector<std::uint8_t>{4}));
}

}  // namespace

namespace {

// An errno the table has no row for keeps its own number and name.
TEST(ErrorTable, AnUnmappedErrnoIsNamedNotBlurred) {
    // EPROTO stands for the errnos without a row. Its code must still carry the number, since the
    // description is built from the code alone and has to contain both the name and the number.
    const DWORD code = TranslateErrno(EPROTO);
    EXPECT_NE(code, ERROR_IO_DEVICE);
    const std::string text = SystemErrorDescription(code);
    EXPECT_NE(text.find("EPROTO"), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(EPROTO)), std::string::npos) << text;
    // A mapped errno for contrast: it becomes the Windows code and gets that code's own text.
    EXPECT_EQ(TranslateErrno(ENOENT), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SystemErrorDescription(ERROR_FILE_NOT_FOUND), "The file cannot be found.");
}

// Each code has its words in Japanese too, as FormatMessageW gives them for a
// Japanese language id; an errno with no row keeps its number and name there.
TEST(ErrorTable, EveryCodeHasJapaneseWords) {
    constexpr DWORD kJapanese = 0x0411;
    constexpr DWORD kEnglish = 0x0409;
#define KOLVETX_CODE(name, number, ...) number,
    constexpr DWORD kCodes[] = {KOLVETX_ERROR_TABLE(KOLVETX_CODE)};
#undef KOLVETX_CODE
    for (const DWORD code : kCodes) {
        const std::string japanese = SystemErrorDescription(code, kJapanese);
        const std::string english = SystemErrorDescription(code, kEnglish);
        EXPECT_FALSE(english.empty()) << code;
        EXPECT_NE(japanese, english) << code;
        EXPECT_TRUE(japanese.ends_with("。")) << code << ": " << japanese;
    }
    EXPECT_EQ(SystemErrorDescription(ERROR_ACCESS_DENIED, kJapanese), "アクセスが拒否されました。");
    const std::string unmapped = SystemErrorDescription(TranslateErrno(EPROTO), kJapanese);
    EXPECT_TRUE(unmapped.starts_with("Linux エラー " + std::to_string(EPROTO) + " (EPROTO)")) << unmapped;

    WCHAR buffer[128] = {};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND, kJapanese,
                                        buffer, 128, nullptr);
    EXPECT_EQ(Utf8FromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), length)),
              "ファイルが見つかりません。");
}

}  // namespace

namespace {

// Windows' sharing rule that the write-back leans on, kept with a lock: a
// file held without sharing cannot be deleted.
TEST(Sharing, AFileHeldWithoutSharingCannotBeDeleted) {
    TempFolder folder;
    const fs::path file = folder.path() / "save.bin";
    WriteFileBytes(file, {1});
    const HANDLE exclusive = CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    const pid_t other = fork();
    // The child reports through its exit status, which holds eight bits: 0 if the delete worked,
    // else the low seven bits of the error. ERROR_SHARING_VIOLATION is 32, so it passes through
    // whole.
    if (other == 0) _exit(DeleteFileA(file.c_str()) ? 0 : static_cast<int>(GetLastError() & 0x7F));
    int status = 0;
    waitpid(other, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(ERROR_SHARING_VIOLATION));
    EXPECT_TRUE(fs::exists(file));
    // The child has been waited for, so no inherited copy of the descriptor is still open. Closing
    // this handle is therefore enough for the delete below to succeed.
    CloseHandle(exclusive);
    EXPECT_TRUE(DeleteFileA(file.c_str()));
}

// Links count once for the whole way, at the last name and on the way alike,
// so a chain the kernel gives up on is given up on here too, and no other.
TEST(LinkChain, IsFollowedAsFarAsTheKernelFollowsIt) {
    std::vector<bool> opened;
    // Linux follows at most 40 links in one lookup and each hop here costs two. 20 hops make 40
    // links and still open; 21 make 42 and fail. The counts assume that the path of the temporary
    // folder has no links in it.
    for (const int hops : {20, 21}) {
        TempFolder folder;
        // Each hop is one link at the last name and one on the way ("on").
        fs::create_directory_symlink(".", folder.path() / "on");
        WriteFileBytes(folder.path() / "file", {1});
        for (int i = 0; i < hops; ++i) {
            // The last link leads to the real file and the others to the next name. With 20 hops,
            // name0 points to on/name1 and name19 to on/file.
            const std::string next = i + 1 == hops ? "file" : "name" + std::to_string(i + 1);
            fs::create_symlink("on/" + next, folder.path() / ("name" + std::to_string(i)));
        }
        const fs::path first = folder.path() / "name0";
        // The kernel's own open is the reference, so the comparison holds whatever its limit is.
        const int kernel = open(first.c_str(), O_RDONLY | O_CLOEXEC);
        if (kernel >= 0) close(kernel);
        const FileHandle ours(CreateFileA(first.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_EQ(ours.valid(), kernel >= 0) << hops << " hops";
        opened.push_back(ours.valid());
    }
    // If both chains opened, or both failed, the comparisons above could pass without testing the
    // limit at all.
    EXPECT_NE(opened[0], opened[1]) << "the chains do not straddle the kernel's count";
}

// A file held to be deleted goes only while no other process opened it
// since, and only while its name still names it.
TEST(DeleteThroughAHandle, IsRefusedOnceAnotherProcessOpenedTheFileOrItsNameMoved) {
    TempFolder folder;
    const fs::path file = folder.path() / "save.bin.old";
    // Holds the file the way a delete by handle needs: with DELETE access, without sharing writes,
    // and with the flag that opens a link itself instead of its target. Both cases below start
    // from a fresh hold.
    const auto holdToDelete = [&] {
        return FileHandle(CreateFileA(file.c_str(), GENERIC_READ | DELETE,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    };
    FILE_DISPOSITION_INFO gone{TRUE};
    WriteFileBytes(file, {1});
    {
        const FileHandle held = holdToDelete();
        ASSERT_TRUE(held.valid());
        const pid_t child = fork();
        // The child's open is turned away with EWOULDBLOCK, so it never reads the file. The
        // attempt alone must be enough to refuse the delete that follows.
        if (child == 0) _exit(open(file.c_str(), O_RDONLY | O_NONBLOCK) < 0 && errno == EWOULDBLOCK ? 0 : 1);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_FALSE(SetFileInformationByHandle(held.get(), FileDispositionInfo, &gone, sizeof gone));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    EXPECT_TRUE(fs::exists(file));
    {
        const FileHandle held = holdToDelete();
        ASSERT_TRUE(held.valid());
        WriteFileBytes(folder.path() / "other", {2});
        // The rename puts another file under the held name. Linux removes files by name, so a
        // delete that did not compare the name with the handle would take away the new file, whose
        // byte is 2.
        fs::rename(folder.path() / "other", file);
        EXPECT_FALSE(SetFileInformationByHandle(held.get(), FileDispositionInfo, &gone, sizeof gone));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    }
    EXPECT_EQ(ReadFileBytes(file), (std::vector<std::uint8_t>{2}));
}

// A link of another account in the middle of a path leads only to that
// account's own folders: nothing is made, read or listed in anyone else's.
TEST(LinkOfAnotherAccount, InTheMiddleOfAPathLeadsNowhereElse) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make links of another account";
    TempFolder folder;
    const fs::path theirs = folder.path() / "theirs";
    const fs::path roots = folder.path() / "roots";
    fs::create_directories(theirs);
    fs::create_directories(roots);
    ASSERT_EQ(chown(theirs.c_str(), 4321, 4321), 0);
    const fs::path toRoots = folder.path() / "sav";
    // The link sits in the middle of the paths used below, and their last names are ordinary
    // files. Checking just the last name would therefore miss it.
    fs::create_symlink(roots, toRoots);
    ASSERT_EQ(lchown(toRoots.c_str(), 4321, 4321), 0);
    const fs::path toTheirs = folder.path() / "own";
    fs::create_symlink(theirs, toTheirs);
    ASSERT_EQ(lchown(toTheirs.c_str(), 4321, 4321), 0);

    EXPECT_EQ(CreateFileA((toRoots / "new.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(fs::exists(roots / "new.bin"));
    // Written by the real path, so the file does exist and the refusals below cannot be mistaken
    // for a missing name.
    WriteFileBytes(roots / "old.bin", {1});
    EXPECT_EQ(GetFileAttributesA((toRoots / "old.bin").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    WIN32_FIND_DATAA found{};
    // A plain name and a wildcard are both tried, because listing a folder's entries must be
    // refused just as looking up one of them is.
    for (const char* pattern : {"old.bin", "*.bin"}) {
        EXPECT_EQ(FindFirstFileA((toRoots / pattern).c_str(), &found), INVALID_HANDLE_VALUE) << pattern;
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << pattern;
    }

    // The counterpart: link and folder both belong to 4321, so creating, reading attributes and
    // listing through the link must all work. Without it, a backend that refused every link would
    // pass.
    const HANDLE made =
        CreateFileA((toTheirs / "new.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    EXPECT_NE(made, INVALID_HANDLE_VALUE);
    CloseHandle(made);
    EXPECT_TRUE(fs::exists(theirs / "new.bin"));
    EXPECT_NE(GetFileAttributesA((toTheirs / "new.bin").c_str()), INVALID_FILE_ATTRIBUTES);
    const HANDLE search = FindFirstFileA((toTheirs / "*.bin").c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(found.cFileName, "new.bin");
    FindClose(search);
}

// A handle of one kind passed where another is expected is refused, never
// read as the other kind.
TEST(BackendHandles, OfAnotherKindAreRefused) {
    TempFolder folder;
    const fs::path file = folder.path() / "save.bin";
    WriteFileBytes(file, {1, 2, 3});
    HANDLE opened =
        CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(opened, INVALID_HANDLE_VALUE);
    WIN32_FIND_DATAA found{};
    HANDLE search = FindFirstFileA(file.c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);

    char byte = 0;
    DWORD read = 0;
    // Every mismatched call must fail without using up the handle, because both handles are used
    // again at the end.
    EXPECT_FALSE(ReadFile(search, &byte, 1, &read, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(search));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindNextFileA(opened, &found));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindClose(opened));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    char name[64];
    char domain[8];
    DWORD nameSize = sizeof name;
    DWORD domainSize = sizeof domain;
    // A file handle is passed where a SID pointer is expected, so the backend has to recognise it
    // before reading it as one.
    EXPECT_FALSE(LookupAccountSidA(nullptr, opened, name, &nameSize, domain, &domainSize, nullptr));
    // LocalFree returns null on success and its argument on failure, so getting the handle back
    // means that nothing was freed.
    EXPECT_EQ(LocalFree(opened), opened);

    // Each is still whole and closes as its own kind.
    EXPECT_TRUE(ReadFile(opened, &byte, 1, &read, nullptr));
    // The file has three bytes and none has been read through this handle yet, so the one byte
    // asked for must arrive.
    EXPECT_EQ(read, 1u);
    EXPECT_TRUE(FindClose(search));
    EXPECT_TRUE(CloseHandle(opened));
}

}  // namespace
