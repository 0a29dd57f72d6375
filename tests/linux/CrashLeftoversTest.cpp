// What a run cut short by a kill leaves beside the save, and the next run
// over it. Found by tests/evidence/kill-test.sh.
#include "TempFolder.h"
#include "mComm.h"
#include "win32api.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

std::set<std::string> Names(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

TEST(MoveOntoAnotherLinkOfTheSameFile, LeavesOnlyTheTarget) {
    TempFolder folder;
    const fs::path target = folder.path() / "save.bin.bak";
    const fs::path source = folder.path() / "save.bin.bak.kolvetx-new";
    WriteFileBytes(target, {1, 2, 3});
    ASSERT_EQ(link(target.c_str(), source.c_str()), 0);

    ASSERT_TRUE(
        MoveFileExA(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
    EXPECT_EQ(Names(folder.path()), std::set<std::string>{"save.bin.bak"});
    EXPECT_EQ(ReadFileBytes(target), (std::vector<std::uint8_t>{1, 2, 3}));
}

// What an earlier version left when killed after its backup was in place
// but before the save was replaced: the backup a second link to the save,
// the new bytes under a temporary name. The backup is the original already;
// the new bytes are the save's once patched.
TEST(SaveAfterAKillBetweenBackupAndReplace, KeepsTheBackupAndLeavesNothingElse) {
    TempFolder folder;
    const fs::path save = folder.path() / "sav0100.bin";
    const auto oldBytes = PatternBytes(5000);
    auto newBytes = oldBytes;
    std::fill(newBytes.begin() + 608, newBytes.begin() + 992, 0xFF);
    WriteFileBytes(save, oldBytes);
    ASSERT_EQ(link(save.c_str(), (folder.path() / "sav0100.bin.bak").c_str()), 0);
    WriteFileBytes(folder.path() / "sav0100.bin.kolvetx-new", newBytes);

    LoadBytes(save.string());
    for (std::int64_t i = 608; i <= 991; ++i) bKey[i] = 0xFF;
    SaveBytes(save.string(), BackupPolicy::KeepOldBytes);

    EXPECT_EQ(Names(folder.path()), (std::set<std::string>{"sav0100.bin", "sav0100.bin.bak"}));
    EXPECT_EQ(ReadFileBytes(folder.path() / "sav0100.bin.bak"), oldBytes);
    EXPECT_EQ(ReadFileBytes(save), newBytes);
}

}  // namespace
