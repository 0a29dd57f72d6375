// Windows' file rules as the Linux backend keeps them, for root too.
#include "TempFolder.h"
#include "win32api.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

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

}  // namespace
