// Hostile registry values and save files, each run as a whole program in a
// child process (so a hang, a crash or a memory limit stays there): every run
// ends with its message, or with the file dialog when the probe finds no save,
// and writes nothing anywhere.
#include "ScratchRegistry.h"
#include "TempFolder.h"
#include "mKolvetX.h"
#include "wine_paths.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr const char* kKey = "Software\\Pelquin\\KOLVET";

struct RunResult {
    int exitStatus = -1;  // -1 when ended by a signal
    int signal = 0;
    std::string messages;  // standard error, the boxes and the dialog's prompt
};

// Every entry under a folder, without following links: kind, size, bytes.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const auto status = entry.symlink_status();
        std::string description = std::to_string(static_cast<int>(status.type()));
        if (fs::is_symlink(status)) {
            description += " -> " + fs::read_symlink(entry.path()).string();
        } else if (fs::is_regular_file(status)) {
            const auto size = fs::file_size(entry.path());
            description += " " + std::to_string(size);
            if (size < (64u << 20)) {
                std::ifstream in(entry.path(), std::ios::binary);
                std::ostringstream bytes;
                bytes << in.rdbuf();
                description += " " + std::to_string(std::hash<std::string>{}(bytes.str()));
            }
        }
        entries[entry.path().string()] = description;
    }
    return entries;
}

class HostileInput : public ::testing::Test {
protected:
    HostileInput() : game(root.path() / "game"), save(game / "sav" / "sav0100.bin") {
        fs::create_directories(game / "sav");
        fs::create_directories(Prefix() / "drive_c");
        fs::create_directories(Prefix() / "dosdevices");
        fs::create_directory_symlink("../drive_c", Prefix() / "dosdevices" / "c:");
    }

    fs::path Prefix() const { return WinePrefixFolder(); }
    void SetFolder(const std::string& folder) { registry.PutText(kKey, "FOLDER", folder); }

    // The whole program, standard input from `answer`, under an address-space
    // limit when one is given; a run that takes longer than 30 s is killed.
    RunResult Run(const std::string& answer = "", std::optional<rlim_t> addressSpace = std::nullopt) {
        const fs::path input = io_.path() / "stdin";
        const fs::path errors = io_.path() / "stderr";
        { std::ofstream(input, std::ios::binary) << answer; }
        before_ = Snapshots();
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            const int in = open(input.c_str(), O_RDONLY);
            const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, STDIN_FILENO);
            dup2(err, STDERR_FILENO);
            if (addressSpace) {
                const rlimit limit{*addressSpace, *addressSpace};
                setrlimit(RLIMIT_AS, &limit);
            }
            alarm(30);
            _exit(RunKolvetX());
        }
        int status = 0;
        waitpid(pid, &status, 0);
        RunResult result;
        if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
        std::ifstream in(errors, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        result.messages = text.str();
        fs::remove(input);
        fs::remove(errors);
        return result;
    }

    // Nothing was created, changed or removed in the game's tree or the prefix.
    void ExpectNothingWritten() const { EXPECT_EQ(Snapshots(), before_); }

    std::pair<std::map<std::string, std::string>, std::map<std::string, std::string>> Snapshots() const {
        return {Snapshot(root.path()), Snapshot(Prefix())};
    }

    TempFolder root;
    ScratchRegistry registry;
    fs::path game;
    fs::path save;

private:
    TempFolder io_;  // the run's input and output, outside what is watched
    std::pair<std::map<std::string, std::string>, std::map<std::string, std::string>> before_;
};

std::string UnexpectedErrorBox(int code) {
    return "KolvetX: 予期しないエラー # " + std::to_string(code) + "が発生しました。";
}

bool HasControlBytes(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n') || byte == 0x7F) return true;
    }
    return false;
}

// Registry values that are no usable folder. The probe either fails (the
// unexpected-error box) or finds no save (the dialog, which the empty input
// cancels); either way nothing is touched.
struct FolderCase {
    const char* name;
    std::function<std::string(const fs::path& root)> folder;
    int exitStatus;
    std::string message;  // expected in standard error; empty: none but the dialog's prompt
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class HostileFolder : public HostileInput, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(HostileFolder, EndsCleanlyAndWritesNothing) {
    const FolderCase& c = GetParam();
    // A save where a confused path mapping could land: beside drive C: and
    // above the game folder.
    fs::create_directories(Prefix() / "decoy" / "sav");
    WriteFileBytes(Prefix() / "decoy" / "sav" / "sav0100.bin", PatternBytes(2000));
    WriteFileBytes(save, PatternBytes(2000));
    SetFolder(c.folder(root.path()));

    const RunResult result = Run();
    EXPECT_EQ(result.signal, 0) << "killed by signal " << result.signal;
    EXPECT_EQ(result.exitStatus, c.exitStatus) << result.messages;
    if (c.message.empty()) {
        EXPECT_EQ(result.messages.find("KolvetX: "), std::string::npos) << result.messages;
        EXPECT_NE(result.messages.find("Open a file"), std::string::npos) << result.messages;
    } else {
        EXPECT_NE(result.messages.find(c.message), std::string::npos) << result.messages;
    }
    EXPECT_FALSE(HasControlBytes(result.messages)) << result.messages;
    ExpectNothingWritten();
}

INSTANTIATE_TEST_SUITE_P(
    Values, HostileFolder,
    ::testing::Values(
        FolderCase{"Enormous", [](const fs::path&) { return "C:\\" + std::string(100000, 'a'); }, 1,
                   UnexpectedErrorBox(206)},
        FolderCase{"ControlCharacters",
                   [](const fs::path& root) { return (root / "game").string() + "\x01\x1b[2J\r\n"; }, 1,
                   UnexpectedErrorBox(123)},
        FolderCase{"DotDotStopsAtTheDriveRoot", [](const fs::path&) { return "C:\\..\\..\\..\\decoy"; }, 2,
                   ""},
        FolderCase{
            "DotDotAfterTheSaveFolder",
            [](const fs::path& root) { return (root / "game" / "sav" / "sav0100.bin" / "..").string(); }, 2,
            ""},
        FolderCase{"DosDeviceName", [](const fs::path&) { return "C:\\NUL"; }, 2, ""},
        FolderCase{"DeviceNamespace", [](const fs::path&) { return "\\\\.\\PhysicalDrive0"; }, 2, ""},
        FolderCase{"LinuxDevice", [](const fs::path&) { return "/dev/zero"; }, 2, ""},
        FolderCase{"NotUtf8", [](const fs::path& root) { return (root / "game").string() + "\xff\xfe"; }, 2,
                   ""}),
    [](const ::testing::TestParamInfo<FolderCase>& param) { return std::string(param.param.name); });

TEST_F(HostileInput, FolderThroughASymlinkLoopEndsWithTheUnexpectedErrorBox) {
    fs::create_directory_symlink("loop", game / "loop");
    SetFolder((game / "loop").string());
    const RunResult result = Run();
    EXPECT_EQ(result.exitStatus, 1) << result.messages;
    EXPECT_NE(result.messages.find(UnexpectedErrorBox(1921)), std::string::npos) << result.messages;
    ExpectNothingWritten();
}

// A folder of bytes that are not UTF-8 holds a save; the registry's text
// cannot name it, so the run must not reach it by accident.
TEST_F(HostileInput, FolderNamedInBytesThatAreNotUtf8IsNotReachedByAccident) {
    const fs::path odd = root.path() / "game\xff\xfe";
    fs::create_directories(odd / "sav");
    WriteFileBytes(odd / "sav" / "sav0100.bin", PatternBytes(2000));
    SetFolder(odd.string());
    const RunResult result = Run();
    EXPECT_EQ(result.exitStatus, 2) << result.messages;
    ExpectNothingWritten();
}

// Save files that are not ordinary files: the probe answers no, the dialog
// asks, and neither the probe nor the dialog opens them (a FIFO would block,
// a device would never end).
struct SaveCase {
    const char* name;
    std::function<void(const fs::path& save)> make;
    const char* said;  // what the prompt says the answer is
};

void PrintTo(const SaveCase& c, std::ostream* out) { *out << c.name; }

class HostileSave : public HostileInput, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(HostileSave, IsNeverOpened) {
    GetParam().make(save);
    SetFolder(game.string());
    // The user then names the same thing in the dialog, then gives up.
    const RunResult result = Run(save.string() + "\n");
    EXPECT_EQ(result.signal, 0) << "killed by signal " << result.signal;
    EXPECT_EQ(result.exitStatus, 2) << result.messages;
    EXPECT_NE(result.messages.find(save.string() + ": " + GetParam().said), std::string::npos)
        << result.messages;
    ExpectNothingWritten();
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HostileSave,
    ::testing::Values(SaveCase{"Folder", [](const fs::path& save) { fs::create_directory(save); },
                               "is a folder, not a file."},
                      SaveCase{"Fifo", [](const fs::path& save) { ASSERT_EQ(mkfifo(save.c_str(), 0644), 0); },
                               "is not a regular file."},
                      SaveCase{"SymlinkToFolder",
                               [](const fs::path& save) {
                                   fs::create_directory(save.parent_path() / "elsewhere");
                                   fs::create_directory_symlink("elsewhere", save);
                               },
                               "is a folder, not a file."},
                      SaveCase{"SymlinkToDevice",
                               [](const fs::path& save) { fs::create_symlink("/dev/zero", save); },
                               "is not a regular file."}),
    [](const ::testing::TestParamInfo<SaveCase>& param) { return std::string(param.param.name); });

TEST_F(HostileInput, EmptySaveEndsWithTheIndexFailureAndStaysAsItWas) {
    WriteFileBytes(save, {});
    SetFolder(game.string());
    const RunResult result = Run();
    EXPECT_EQ(result.exitStatus, 1) << result.messages;
    EXPECT_NE(result.messages.find("offset 608 lies outside the save data, which holds 0 bytes"),
              std::string::npos)
        << result.messages;
    ExpectNothingWritten();
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KOLVETX_NO_ADDRESS_LIMIT 1  // the sanitizers reserve terabytes of address space
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define KOLVETX_NO_ADDRESS_LIMIT 1
#endif
#endif

#ifndef KOLVETX_NO_ADDRESS_LIMIT
// The address space this process (and so a child forked from it) takes now.
rlim_t AddressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    return pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

std::vector<std::uint8_t> BytesAt(const fs::path& file, std::uint64_t offset, std::size_t count) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<std::uint8_t> bytes(count);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}
#endif

// The save is held whole in memory: with room for it the run patches it,
// without it the run says so and touches nothing.
TEST_F(HostileInput, SaveLargerThanTheMemoryAllowedFailsClearlyAndOneThatFitsIsPatched) {
#ifdef KOLVETX_NO_ADDRESS_LIMIT
    GTEST_SKIP() << "an address-space limit cannot be set under a sanitizer";
#else
    SetFolder(game.string());
    constexpr std::uint64_t kSaveBytes = 256ull << 20;
    // Sparse, so it takes no disk until the run writes the new file.
    { std::ofstream(save, std::ios::binary).put('\x01'); }
    fs::resize_file(save, kSaveBytes);

    const RunResult refused = Run("", AddressSpaceInUse() + (64ull << 20));
    EXPECT_EQ(refused.signal, 0) << "killed by signal " << refused.signal;
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_NE(refused.messages.find("memory"), std::string::npos) << refused.messages;
    EXPECT_NE(refused.messages.find("sav0100.bin"), std::string::npos) << refused.messages;
    EXPECT_EQ(BytesAt(save, 608, 1), std::vector<std::uint8_t>{0});
    EXPECT_FALSE(fs::exists(save.string() + ".bak"));
    EXPECT_FALSE(fs::exists(save.string() + ".kolvetx-new"));

    const RunResult patched = Run("", AddressSpaceInUse() + kSaveBytes + (64ull << 20));
    ASSERT_EQ(patched.exitStatus, 0) << patched.messages;
    EXPECT_EQ(fs::file_size(save), kSaveBytes);
    EXPECT_EQ(BytesAt(save, 0, 1), std::vector<std::uint8_t>{1});
    EXPECT_EQ(BytesAt(save, 607, 1), std::vector<std::uint8_t>{0});
    EXPECT_EQ(BytesAt(save, 608, 384), std::vector<std::uint8_t>(384, 0xFF));
    EXPECT_EQ(BytesAt(save, 992, 1), std::vector<std::uint8_t>{0});
    EXPECT_EQ(BytesAt(save, kSaveBytes - 1, 1), std::vector<std::uint8_t>{0});
    EXPECT_EQ(fs::file_size(save.string() + ".bak"), kSaveBytes);
#endif
}

// A name like the ones the write-back uses, taken by a link to another file
// (planted): the run neither writes through it nor removes it, and names it.
TEST_F(HostileInput, TemporaryNameTakenByASymlinkIsNotWrittenThrough) {
    const auto oldBytes = PatternBytes(2000);
    const fs::path victim = root.path() / "victim.bin";
    WriteFileBytes(save, oldBytes);
    WriteFileBytes(victim, {1, 2, 3});
    fs::create_symlink(victim, save.string() + ".kolvetx-new");
    SetFolder(game.string());

    const RunResult result = Run();
    EXPECT_EQ(result.exitStatus, 0) << result.messages;
    EXPECT_EQ(ReadFileBytes(victim), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(fs::is_symlink(save));
    auto newBytes = oldBytes;
    std::fill(newBytes.begin() + 608, newBytes.begin() + 992, 0xFF);
    EXPECT_EQ(ReadFileBytes(save), newBytes);
    EXPECT_EQ(ReadFileBytes(save.string() + ".bak"), oldBytes);
    EXPECT_TRUE(fs::is_symlink(save.string() + ".kolvetx-new"));
    EXPECT_NE(result.messages.find("sav0100.bin.kolvetx-new"), std::string::npos) << result.messages;
}

}  // namespace
