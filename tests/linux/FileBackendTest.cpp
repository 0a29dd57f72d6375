// Windows' file rules as the Linux backend keeps them, for root too.
#include "TempFolder.h"
#include "win32api.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

TEST(ReadOnlyFile, CannotBeDeletedReplacedOrOpenedForWriting) {
    TempFolder folder;
    const fs::path file = folder.path() / "save.bin";
    const fs::path other = folder.path() / "other.bin";
    WriteFileBytes(file, {1, 2, 3});
    WriteFileBytes(other, {4});
    MakeReadOnly(file);

    EXPECT_FALSE(DeleteFileA(file.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(MoveFileExA(other.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_NE(GetFileAttributesA(file.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(ReadFileBytes(file), (std::vector<std::uint8_t>{1, 2, 3}));
}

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
    EXPECT_FALSE(DeleteFileA(folder.text().c_str()));
    EXPECT_TRUE(fs::is_directory(folder.path()));
}

TEST(MissingFile, ReportsFileNotFoundAndIsNotCreated) {
    TempFolder folder;
    const fs::path file = folder.path() / "absent.bin";
    EXPECT_EQ(CreateFileA(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(fs::exists(file));
}

TEST(TextConversion, MalformedUtf8BecomesReplacementCharacters) {
    const char text[] = "a\xff\xc3(b\xe3\x81\x82";
    WCHAR wide[16] = {};
    const int length = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(sizeof text - 1), wide, 16);
    EXPECT_EQ(std::u16string(wide, static_cast<std::size_t>(length)), u"a\uFFFD\uFFFD(b\u3042");
}

class CopyFileSizes : public testing::TestWithParam<std::size_t> {};

// Mode and last write time travel with the bytes, as Windows keeps the
// read-only state and the last write time.
TEST_P(CopyFileSizes, CopiesTheBytesModeAndLastWriteTime) {
    TempFolder folder;
    const fs::path from = folder.path() / "save.bin";
    const fs::path to = folder.path() / "copy.bin";
    const auto bytes = PatternBytes(GetParam());
    WriteFileBytes(from, bytes);
    fs::permissions(from, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const auto written = fs::last_write_time(from) - std::chrono::hours(30);
    fs::last_write_time(from, written);
    ASSERT_TRUE(CopyFileA(from.c_str(), to.c_str(), TRUE)) << GetLastError();
    EXPECT_EQ(ReadFileBytes(to), bytes);
    EXPECT_EQ(fs::status(to).permissions(), fs::status(from).permissions());
    EXPECT_EQ(fs::last_write_time(to), written);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CopyFileSizes, testing::Values(0, 1, (3u << 20) + 17));

struct TakenName {
    const char* name;
    void (*take)(const fs::path& name, const fs::path& folder);
    DWORD expected;
};

class CopyFileOntoATakenName : public testing::TestWithParam<TakenName> {};

TEST_P(CopyFileOntoATakenName, FailsAndNeverFollowsOrChangesWhatIsThere) {
    TempFolder folder;
    const fs::path from = folder.path() / "save.bin";
    const fs::path to = folder.path() / "copy.bin";
    WriteFileBytes(from, {1, 2, 3});
    GetParam().take(to, folder.path());
    const auto before = fs::symlink_status(to).type();
    EXPECT_FALSE(CopyFileA(from.c_str(), to.c_str(), TRUE));
    EXPECT_EQ(GetLastError(), GetParam().expected);
    EXPECT_EQ(fs::symlink_status(to).type(), before);
    EXPECT_FALSE(fs::exists(folder.path() / "elsewhere.bin"));
    if (fs::is_regular_file(to)) {
        EXPECT_EQ(ReadFileBytes(to), (std::vector<std::uint8_t>{9}));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, CopyFileOntoATakenName,
    testing::Values(TakenName{"File",
                              [](const fs::path& name, const fs::path&) { WriteFileBytes(name, {9}); },
                              ERROR_FILE_EXISTS},
                    TakenName{"Folder",
                              [](const fs::path& name, const fs::path&) { fs::create_directory(name); },
                              ERROR_ACCESS_DENIED},
                    TakenName{"DanglingLink",
                              [](const fs::path& name, const fs::path& folder) {
                                  fs::create_symlink(folder / "elsewhere.bin", name);
                              },
                              ERROR_FILE_EXISTS}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(CopyFile, MissingSourceReportsFileNotFoundAndCreatesNothing) {
    TempFolder folder;
    const fs::path to = folder.path() / "copy.bin";
    EXPECT_FALSE(CopyFileA((folder.path() / "absent.bin").c_str(), to.c_str(), TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(fs::exists(to));
}

// The kernel will not copy between two kinds of filesystem: the bytes then
// go through the program instead.
TEST(CopyFile, BetweenFilesystemsOfDifferentKinds) {
    const fs::path memoryFolder = "/dev/shm";
    if (!fs::is_directory(memoryFolder)) GTEST_SKIP() << "no /dev/shm here";
    TempFolder folder;
    const fs::path from = folder.path() / "save.bin";
    const fs::path to = memoryFolder / ("kolvetx-copy-" + std::to_string(getpid()));
    const auto bytes = PatternBytes((2u << 20) + 5);
    WriteFileBytes(from, bytes);
    const bool copied = CopyFileA(from.c_str(), to.c_str(), TRUE);
    const auto result = copied ? ReadFileBytes(to) : std::vector<std::uint8_t>{};
    fs::remove(to);
    ASSERT_TRUE(copied) << GetLastError();
    EXPECT_EQ(result, bytes);
}

}  // namespace
