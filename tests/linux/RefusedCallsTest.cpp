// The backend where a sandbox refuses a system call as a whole, as Flatpak's
// and older container seccomp profiles do: each case runs in a child process
// under a real seccomp filter that answers the call with an errno, and the
// backend takes another way where one exists, or names the step that failed.
#include "FileLock.h"
#include "NameSwap.h"
#include "TempFolder.h"
#include "Win32Handles.h"
#include "errors.h"
#include "place.h"
#include "win32api.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

#if defined(__x86_64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr std::uint32_t kArch = AUDIT_ARCH_AARCH64;
#elif defined(__i386__)
constexpr std::uint32_t kArch = AUDIT_ARCH_I386;
#endif

struct Refusal {
    long call;
    int error;
};

// Runs body in a child process in which each call listed is answered with
// its errno; body returns what went wrong, or nothing. Returns that text,
// or why the child could not run it.
std::string InSandbox(const std::vector<Refusal>& refused, const std::function<std::string()>& body) {
    int channel[2];
    if (pipe(channel) != 0) return "no pipe";
    const pid_t child = fork();
    if (child < 0) return "no fork";
    if (child == 0) {
        close(channel[0]);
        std::vector<sock_filter> program = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        };
        for (const Refusal& refusal : refused) {
            program.push_back(
                BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(refusal.call), 0, 1));
            program.push_back(
                BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (refusal.error & SECCOMP_RET_DATA)));
        }
        program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
        const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
        std::string answer;
        if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
            answer = std::string("seccomp refused: ") + std::strerror(errno);
        } else {
            answer = body();
        }
        const ssize_t put = write(channel[1], answer.data(), answer.size());
        _exit(put == static_cast<ssize_t>(answer.size()) ? 0 : 1);
    }
    close(channel[1]);
    std::string answer;
    char buffer[512];
    for (ssize_t got; (got = read(channel[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(got));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        answer += " (the child ended " + std::to_string(status) + ")";
    return answer;
}

std::string Bytes(const fs::path& file) {
    const std::vector<std::uint8_t> bytes = ReadFileBytes(file);
    return std::string(bytes.begin(), bytes.end());
}

const char* ErrorName(int error) { return strerrorname_np(error); }

class RenameAt2Refused : public testing::TestWithParam<int> {};

// The save is replaced keeping the old file, and a run file moved to a new
// name, with a second name first, as where a file system cannot exchange.
TEST_P(RenameAt2Refused, TheReplaceAndTheMoveTakeASecondNameInstead) {
    TempFolder folder;
    const fs::path save = folder.path() / "save.bin";
    const fs::path replacement = folder.path() / "new.bin";
    const fs::path kept = folder.path() / "old.bin";
    const fs::path moved = folder.path() / "moved.bin";
    const fs::path taken = folder.path() / "taken.bin";
    WriteFileBytes(save, {'o'});
    WriteFileBytes(replacement, {'n'});
    WriteFileBytes(taken, {'t'});
    const std::string failed = InSandbox({{SYS_renameat2, GetParam()}}, [&]() -> std::string {
        if (!ReplaceKeepingOld(save.c_str(), replacement.c_str(), kept.c_str())) {
            return "replace failed: " + std::to_string(GetLastError());
        }
        if (!MoveFileExA(kept.c_str(), moved.c_str(), 0))
            return "move failed: " + std::to_string(GetLastError());
        // A name that is taken is still never replaced.
        if (MoveFileExA(moved.c_str(), taken.c_str(), 0) || GetLastError() != ERROR_ALREADY_EXISTS) {
            return "a taken name was not refused";
        }
        return {};
    });
    EXPECT_EQ(failed, "");
    EXPECT_EQ(Bytes(save), "n");
    EXPECT_EQ(Bytes(moved), "o");
    EXPECT_EQ(Bytes(taken), "t");
    EXPECT_FALSE(fs::exists(replacement));
    EXPECT_FALSE(fs::exists(kept));
}

INSTANTIATE_TEST_SUITE_P(Errors, RenameAt2Refused, testing::Values(EPERM, EXDEV, ENOSYS, EINVAL),
                         [](const auto& row) { return std::string(ErrorName(row.param)); });

// The older rename refused, renameat2 does its work.
TEST(RenameAtRefused, TheReplaceTakesRenameAt2) {
    TempFolder folder;
    const fs::path save = folder.path() / "save.bin";
    const fs::path replacement = folder.path() / "new.bin";
    const fs::path kept = folder.path() / "old.bin";
    WriteFileBytes(save, {'o'});
    WriteFileBytes(replacement, {'n'});
    const std::string failed =
        InSandbox({{SYS_renameat, EPERM}, {SYS_renameat2, EXDEV}}, [&]() -> std::string {
            if (!ReplaceKeepingOld(save.c_str(), replacement.c_str(), kept.c_str())) {
                return "replace failed: " + std::to_string(GetLastError());
            }
            return {};
        });
    // Both ways refused: the replace cannot be made and says so; nothing moved.
    EXPECT_NE(failed, "");
    EXPECT_EQ(Bytes(save), "o");
    EXPECT_EQ(Bytes(replacement), "n");
    EXPECT_FALSE(fs::exists(kept));

    EXPECT_EQ(InSandbox({{SYS_renameat, EPERM}},
                        [&]() -> std::string {
                            if (!ReplaceKeepingOld(save.c_str(), replacement.c_str(), kept.c_str())) {
                                return "replace failed: " + std::to_string(GetLastError());
                            }
                            return {};
                        }),
              "");
    EXPECT_EQ(Bytes(save), "n");
    EXPECT_EQ(Bytes(kept), "o");
}

struct FlushCase {
    int refusedWith;
    int answer;  // what the flushes give
};

void PrintTo(const FlushCase& row, std::ostream* out) { *out << strerrorname_np(row.refusedWith); }

class FsyncRefused : public testing::TestWithParam<FlushCase> {};

// A file or folder that cannot be flushed alone is flushed with its whole
// file system, whose answer counts; a failed write is told.
TEST_P(FsyncRefused, FlushesTheFileSystemUnlessTheWriteFailed) {
    TempFolder folder;
    const fs::path file = folder.path() / "new.bin";
    WriteFileBytes(file, {1});
    const FlushCase flush = GetParam();
    EXPECT_EQ(InSandbox({{SYS_fsync, flush.refusedWith}},
                        [&]() -> std::string {
                            const auto place = Place::Reached(file.string());
                            if (!place) return "the file was not reached";
                            if (const int answer = SyncFolder(*place); answer != flush.answer) {
                                return "SyncFolder gave " + std::to_string(answer);
                            }
                            const HANDLE written = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr,
                                                               OPEN_EXISTING, 0, nullptr);
                            const bool flushed = FlushFileBuffers(written) != FALSE;
                            const DWORD code = GetLastError();
                            CloseHandle(written);
                            if (flushed != (flush.answer == 0))
                                return "FlushFileBuffers gave " + std::to_string(flushed);
                            if (!flushed && code != TranslateErrno(flush.answer))
                                return "told as " + std::to_string(code);
                            return {};
                        }),
              "");
}

INSTANTIATE_TEST_SUITE_P(Errors, FsyncRefused,
                         testing::Values(FlushCase{EINVAL, 0}, FlushCase{EOPNOTSUPP, 0}, FlushCase{ENOSYS, 0},
                                         FlushCase{EPERM, 0}, FlushCase{EIO, EIO}),
                         [](const auto& row) { return std::string(ErrorName(row.param.refusedWith)); });

class OpenAt2Refused : public testing::TestWithParam<int> {};

// The walk goes name by name with openat, and keeps its rule: a link of
// another account leads only to that account's files.
TEST_P(OpenAt2Refused, TheWalkTakesOpenAtWithTheSameChecks) {
    TempFolder folder;
    const fs::path inner = folder.path() / "inner";
    fs::create_directory(inner);
    WriteFileBytes(inner / "save.bin", {'s'});
    const bool root = geteuid() == 0;
    const fs::path planted = folder.path() / "planted";
    if (root) {
        fs::create_symlink(inner, planted);
        ASSERT_EQ(lchown(planted.c_str(), 4321, 4321), 0);
    }
    EXPECT_EQ(InSandbox({{SYS_openat2, GetParam()}},
                        [&]() -> std::string {
                            const auto place = Place::Of((inner / "save.bin").string());
                            struct stat info {};
                            if (!place) return std::string("not found: ") + std::strerror(errno);
                            if (fstatat(place->folder(), place->name(), &info, 0) != 0 || info.st_size != 1) {
                                return "the wrong folder";
                            }
                            if (root && (Place::Of((planted / "save.bin").string()) || errno != EACCES)) {
                                return "a link of another account was followed to root's folder";
                            }
                            return {};
                        }),
              "");
}

INSTANTIATE_TEST_SUITE_P(Errors, OpenAt2Refused, testing::Values(EOPNOTSUPP, ENOSYS, EPERM),
                         [](const auto& row) { return std::string(ErrorName(row.param)); });

struct TemplateCase {
    const char* name;
    std::vector<Refusal> refused;
};

void PrintTo(const TemplateCase& row, std::ostream* out) { *out << row.name; }

class TemplateCallsRefused : public testing::TestWithParam<TemplateCase> {};

// A system that keeps no extended attributes or no modes says so in more
// ways than EOPNOTSUPP; the new file is made all the same, with the mode.
TEST_P(TemplateCallsRefused, AreTakenForAFileSystemWithout) {
    TempFolder folder;
    const fs::path like = folder.path() / "save.bin";
    const fs::path made = folder.path() / "new.bin";
    WriteFileBytes(like, {1});
    ASSERT_EQ(chmod(like.c_str(), 0640), 0);
    setxattr(like.c_str(), "user.DOSATTRIB", "0x20", 4, 0);  // where the file system keeps them
    const bool modeRefused = GetParam().refused.front().call == SYS_fchmod;
    EXPECT_EQ(InSandbox(GetParam().refused,
                        [&]() -> std::string {
                            const HANDLE model = CreateFileA(like.c_str(), GENERIC_READ, 7, nullptr,
                                                             OPEN_EXISTING, 0, nullptr);
                            const HANDLE file =
                                CreateFileA(made.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, model);
                            if (file == INVALID_HANDLE_VALUE)
                                return "refused: " + SystemErrorDescription(GetLastError());
                            CloseHandle(file);
                            CloseHandle(model);
                            return {};
                        }),
              "");
    struct stat info {};
    ASSERT_EQ(stat(made.c_str(), &info), 0);
    if (!modeRefused) {
        EXPECT_EQ(info.st_mode & 07777, 0640u);
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, TemplateCallsRefused,
                         testing::Values(TemplateCase{"flistxattr_ENOSYS", {{SYS_flistxattr, ENOSYS}}},
                                         TemplateCase{"flistxattr_EINVAL", {{SYS_flistxattr, EINVAL}}},
                                         TemplateCase{"fgetxattr_ENOSYS", {{SYS_fgetxattr, ENOSYS}}},
                                         TemplateCase{"fgetxattr_EINVAL", {{SYS_fgetxattr, EINVAL}}},
                                         TemplateCase{"fchmod_EINVAL", {{SYS_fchmod, EINVAL}}}),
                         [](const auto& row) { return std::string(row.param.name); });

class AttributeCopyRefused : public testing::TestWithParam<int> {};

// A refused attribute copy is named as that, with the system's answer, not
// as a group this account is not in nor as a refused replace; no new file
// is left.
TEST_P(AttributeCopyRefused, NamesTheAttributeCopy) {
    TempFolder folder;
    const fs::path like = folder.path() / "save.bin";
    const fs::path made = folder.path() / "new.bin";
    WriteFileBytes(like, {1});
    const int error = GetParam();
    EXPECT_EQ(InSandbox({{SYS_flistxattr, error}},
                        [&]() -> std::string {
                            const HANDLE model = CreateFileA(like.c_str(), GENERIC_READ, 7, nullptr,
                                                             OPEN_EXISTING, 0, nullptr);
                            const HANDLE file =
                                CreateFileA(made.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, model);
                            CloseHandle(model);
                            if (file != INVALID_HANDLE_VALUE) return "made";
                            const DWORD code = GetLastError();
                            const std::string text = SystemErrorDescription(code);
                            if (code == ERROR_INVALID_PRIMARY_GROUP || code == ERROR_INVALID_OWNER ||
                                code == ERROR_ACCESS_DENIED) {
                                return "told as " + text;
                            }
                            if (text.find("extended attributes") == std::string::npos ||
                                text.find(ErrorName(error)) == std::string::npos) {
                                return "does not name the step and the error: " + text;
                            }
                            return {};
                        }),
              "");
    EXPECT_FALSE(fs::exists(made));
}

INSTANTIATE_TEST_SUITE_P(Errors, AttributeCopyRefused, testing::Values(EPERM, EACCES),
                         [](const auto& row) { return std::string(ErrorName(row.param)); });

class FcntlRefused : public testing::TestWithParam<int> {};

// Without fcntl there is no lease to watch with and no F_DUPFD_CLOEXEC: the
// lock is still taken and the locked file read through a copy made by dup3.
TEST_P(FcntlRefused, TheLockedFileIsStillRead) {
    TempFolder folder;
    const fs::path save = folder.path() / "sav0100.bin";
    WriteFileBytes(save, {'s'});
    EXPECT_EQ(
        InSandbox({{SYS_fcntl, GetParam()}},
                  [&]() -> std::string {
                      FileLock lock;
                      std::string holder;
                      FileHandle found(CreateFileA(save.c_str(), 0, 7, nullptr, OPEN_EXISTING, 0, nullptr));
                      if (FileLock::Take(std::move(found), 0, lock, holder) != FileLock::Outcome::Owned) {
                          return "not locked: " + SystemErrorDescription(GetLastError());
                      }
                      const FileHandle reading = lock.OpenForReading(save.string());
                      char byte = 0;
                      DWORD read = 0;
                      if (!reading.valid() || !ReadFile(reading.get(), &byte, 1, &read, nullptr) ||
                          read != 1 || byte != 's') {
                          return "not read: " + SystemErrorDescription(GetLastError());
                      }
                      return {};
                  }),
        "");
}

INSTANTIATE_TEST_SUITE_P(Errors, FcntlRefused, testing::Values(EINVAL, ENOSYS, EPERM, ENOLCK),
                         [](const auto& row) { return std::string(ErrorName(row.param)); });

// A sandbox that mounts no /proc (bwrap without --proc): the file's real
// path and its lock are found from where it was opened.
TEST(NoProc, TheRealPathAndTheLockAreFoundAllTheSame) {
    TempFolder folder;
    const fs::path real = folder.path() / "game" / "sav";
    fs::create_directories(real);
    WriteFileBytes(real / "sav0100.bin", {'s'});
    const fs::path link = folder.path() / "linked.bin";
    fs::create_symlink(real / "sav0100.bin", link);
    const std::string canonical = fs::canonical(real / "sav0100.bin").string();
    const std::string failed = InSandbox({}, [&]() -> std::string {
        // A mount namespace of its own, as root or as a user namespace's root.
        if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return "SKIP";
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", "/proc", "tmpfs", 0, nullptr) != 0) {
            return "SKIP";
        }
        if (access("/proc/self/fd", F_OK) == 0) return "/proc is still there";
        const HANDLE file = CreateFileA(link.c_str(), 0, 7, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return "not opened";
        char path[4096];
        const DWORD length = GetFinalPathNameByHandleA(file, path, sizeof path, 0);
        if (length == 0) return "no path: " + SystemErrorDescription(GetLastError());
        if (std::string(path, length) != canonical) return "the path " + std::string(path, length);
        FileLock lock;
        std::string holder;
        if (FileLock::Take(FileHandle(file), 0, lock, holder) != FileLock::Outcome::Owned) {
            return "not locked: " + SystemErrorDescription(GetLastError());
        }
        return {};
    });
    if (failed == "SKIP") GTEST_SKIP() << "no mount namespace can be made here to hide /proc";
    EXPECT_EQ(failed, "");
}

}  // namespace
