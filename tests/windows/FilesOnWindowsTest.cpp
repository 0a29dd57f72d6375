// The file helpers against the real Win32 file services.
#include "ProgramEnd.h"
#include "ScriptedUser.h"
#include "TempFolder.h"
#include "Win32Handles.h"
#include "mComm.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// The file has to stay in place after this call, since bKey goes on reading from it.
void LoadFrom(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    WriteFileBytes(file, bytes);
    LoadBytes(file.string());
}

// A save the replacement must leave alone: the deletion message, the end of
// the run, the old bytes and no file beside it.
class SaveThatCannotBeReplaced : public testing::Test {
protected:
    // Members are initialised in the order they are declared, and the save's path is built from
    // the folder, so the folder must come first.
    TempFolder folder;
    fs::path save = folder.path() / "sav0100.bin";
    std::vector<std::uint8_t> old = PatternBytes(1200);

    // bKey reads the loaded file as it is used: it stays on disk meanwhile.
    TempFolder loaded;

    void SetUp() override {
        // The bytes to be saved come from a file in another folder, so loading does not touch the
        // save under test.
        LoadFrom(loaded.path() / "new.bin", std::vector<std::uint8_t>(1200, 0xFF));
        WriteFileBytes(save, old);
    }

    // The scripted user must exist before SaveBytes runs: the message box waits for a click, and
    // without the watcher the test would hang. The old bytes are left for the caller to compare,
    // after it has undone what blocked the replacement or closed its handle.
    void ExpectRefused() {
        ScriptedUser user;
        try {
            SaveBytes(save.string(), BackupPolicy::KeepOldBytes);
            ADD_FAILURE() << "the save was replaced";
        } catch (const ProgramEnd& end) {
            EXPECT_EQ(end.status, ExitStatus::Failed);
        }
        const auto boxes = user.Boxes();
        // Stops before boxes[0] is read from an empty list. ASSERT leaves only this function, so
        // the caller's check of the old bytes still runs.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "ファイルの削除に失敗しました。");
        EXPECT_EQ(boxes[0].criticalIcon, false);
        EXPECT_FALSE(fs::exists(save.string() + ".kolvetx-new"));
    }
};

TEST_F(SaveThatCannotBeReplaced, ReadOnlyAttribute) {
    ASSERT_TRUE(SetFileAttributesA(save.string().c_str(), FILE_ATTRIBUTE_READONLY));
    ExpectRefused();
    EXPECT_EQ(ReadFileBytes(save), old);
    // Windows refuses a plain delete of a read-only file, so the attribute is cleared before the
    // temporary folder goes.
    SetFileAttributesA(save.string().c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(SaveThatCannotBeReplaced, HeldOpenWithoutDeleteSharing) {
    {
        // As the game might hold it: open, sharing reads and writes but not deletion.
        FileHandle held(CreateFileA(save.string().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held.valid()) << GetLastError();
        ExpectRefused();
    }
    // Read after the inner block, when the held handle is out of scope.
    EXPECT_EQ(ReadFileBytes(save), old);
}

// The player's protected backup is never replaced: the run stops first, and
// says so, with nothing changed.
TEST(SaveBytesOnWindows, ReadOnlyBackupIsKeptAndNothingChanges) {
    TempFolder folder;
    const fs::path save = folder.path() / "sav0100.bin";
    const fs::path backup = folder.path() / "sav0100.bin.bak";
    const auto old = PatternBytes(1200);
    // A filler of its own, so that a backup overwritten with the save's old bytes would show in
    // the comparison below.
    const std::vector<std::uint8_t> protectedBytes(1200, 0x5A);
    LoadFrom(save, old);
    WriteFileBytes(backup, protectedBytes);
    ASSERT_TRUE(SetFileAttributesA(backup.string().c_str(), FILE_ATTRIBUTE_READONLY));
    // The change is made to the loaded bytes only. A run that went on would carry it into the
    // save, which is compared with the old bytes at the end.
    bKey[700] = 0xFF;
    try {
        SaveBytes(save.string(), BackupPolicy::KeepOldBytes);
        ADD_FAILURE() << "the run went on past a read-only backup";
    } catch (const UnplannedFailure& failure) {
        EXPECT_NE(std::string(failure.what()).find("sav0100.bin.bak"), std::string::npos) << failure.what();
        EXPECT_NE(std::string(failure.what()).find("Nothing was changed"), std::string::npos)
            << failure.what();
    }
    EXPECT_EQ(ReadFileBytes(save), old);
    EXPECT_EQ(ReadFileBytes(backup), protectedBytes);
    EXPECT_NE(GetFileAttributesA(backup.string().c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    SetFileAttributesA(backup.string().c_str(), FILE_ATTRIBUTE_NORMAL);
    // Just the save and its backup may be in the folder: a third entry would be a leftover of the
    // run.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);
}

// Saves whose paths come near and past the longest path the program takes:
// patched, or refused with words that name the save and the reason, never
// a hang and never a file beside it.
class SaveAtPathLength : public testing::TestWithParam<std::size_t> {};

TEST_P(SaveAtPathLength, IsPatchedOrRefusedPlainly) {
    TempFolder folder;
    fs::path dir = folder.path();
    const std::size_t wanted = GetParam();
    const std::size_t name = std::string("\\sav0100.bin").size();  // with its separator
    while (dir.string().size() + 1 + 30 + name + 10 < wanted) dir /= std::string(30, 'd');
    dir /= std::string(wanted - dir.string().size() - 1 - name, 'e');
    fs::create_directories(dir);
    const fs::path save = dir / "sav0100.bin";
    ASSERT_EQ(save.string().size(), wanted);
    const auto old = PatternBytes(1200);
    WriteFileBytes(save, old);
    // Answers a box if one appears, so that it ends as a failed check below and not as a hang.
    ScriptedUser user;
    // Either outcome is accepted at each length; the flag only selects which file content and how
    // many files are expected.
    bool patched = false;
    try {
        LoadBytes(save.string());
        bKey[700] = 0xFF;
        SaveBytes(save.string(), BackupPolicy::KeepOldBytes);
        patched = true;
    } catch (const UnplannedFailure& failure) {
        EXPECT_NE(std::string(failure.what()).find("too long"), std::string::npos) << failure.what();
        EXPECT_NE(std::string(failure.what()).find("sav0100.bin"), std::string::npos) << failure.what();
    }
    auto expected = old;
    if (patched) expected[700] = 0xFF;
    EXPECT_EQ(ReadFileBytes(save), expected);
    // A patched save has its backup beside it, which makes two entries; a refused one stands
    // alone.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), patched ? 2 : 1);
    EXPECT_TRUE(user.Boxes().empty());
}

// The lengths lie around MAX_PATH, which is 260 with the terminating null, so 259 characters is
// the longest ordinary path. A name with a suffix gets there sooner: at 250, the 12 characters of
// ".kolvetx-new" make 262.
INSTANTIATE_TEST_SUITE_P(Lengths, SaveAtPathLength,
                         testing::Values(200, 229, 240, 250, 255, 259, 260, 261, 270),
                         [](const auto& tested) { return std::to_string(tested.param); });

// The name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores. Zero can stand for a folder because a file without special attributes has
// FILE_ATTRIBUTE_NORMAL, which is not zero.
struct ProbeCase {
    const char* name;
    DWORD attributes;  // 0: a folder of that name
    bool exists;
};

class FileExistsOnWindows : public testing::TestWithParam<ProbeCase> {};

TEST_P(FileExistsOnWindows, AnswersForOrdinaryFilesOnly) {
    TempFolder folder;
    const fs::path entry = folder.path() / "sav0100.bin";
    if (GetParam().attributes == 0) {
        fs::create_directory(entry);
    } else {
        WriteFileBytes(entry, {1, 2, 3});
        ASSERT_TRUE(SetFileAttributesA(entry.string().c_str(), GetParam().attributes));
    }
    EXPECT_EQ(FileExists(entry.string()), GetParam().exists);
    // Clears read-only, hidden and system again, so that the entry can be removed with its folder.
    SetFileAttributesA(entry.string().c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Read-only and archive files count as existing; hidden files, system files and folders do not,
// although something of that name is there.
INSTANTIATE_TEST_SUITE_P(Entries, FileExistsOnWindows,
                         testing::Values(ProbeCase{"Ordinary", FILE_ATTRIBUTE_NORMAL, true},
                                         ProbeCase{"ReadOnly", FILE_ATTRIBUTE_READONLY, true},
                                         ProbeCase{"Archive", FILE_ATTRIBUTE_ARCHIVE, true},
                                         ProbeCase{"Folder", 0, false},
                                         ProbeCase{"Hidden", FILE_ATTRIBUTE_HIDDEN, false},
                                         ProbeCase{"System", FILE_ATTRIBUTE_SYSTEM, false}),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(FileExistsOnWindows, MissingFileOrFolderIsNoError) {
    TempFolder folder;
    ScriptedUser user;
    EXPECT_FALSE(FileExists((folder.path() / "absent.bin").string()));
    // Windows reports a missing folder with a different error code from a missing file, so both
    // are tried. The scripted user would catch a message box from either.
    EXPECT_FALSE(FileExists((folder.path() / "absent" / "sav0100.bin").string()));
    EXPECT_TRUE(user.Boxes().empty());
}

}  // namespace
