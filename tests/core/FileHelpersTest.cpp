// The file helpers over real files in a temporary folder.
#include "Messages.h"
#include "ProgramEnd.h"
#include "ScriptedUser.h"
#include "SymbolicLink.h"
#include "TempFolder.h"
#include "Win32Handles.h"
#include "mComm.h"
#include "mCommReg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Copies the buffer out through its index, so one comparison checks both length and contents.
std::vector<std::uint8_t> BufferBytes() {
    std::vector<std::uint8_t> bytes;
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(bKey.size()); ++i) bytes.push_back(bKey[i]);
    return bytes;
}

// Fills the buffer the way the program does, by loading a file. The seeds lie in a folder of their
// own that lasts until the process ends, so they do not count in a test's EntriesIn. Afterwards
// the loaded file is the seed, not the file the test goes on to save over.
void FillBuffer(const std::vector<std::uint8_t>& bytes) {
    static TempFolder seeds;
    static int count = 0;
    const fs::path seed = seeds.path() / ("seed" + std::to_string(++count));
    WriteFileBytes(seed, bytes);
    LoadBytes(seed.string());
}

// Counts names directly in the folder, subfolders included but not what is in them; a default-made
// iterator is the end. Tests use it to catch temporary files and backups that should not be there.
std::size_t EntriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// One byte of file changed with a backup kept: the save patched, its .bak the original.
void ExpectPatchedWithBackup(const fs::path& file, const std::vector<std::uint8_t>& original) {
    LoadBytes(file.string());
    bKey[10] = 0;
    ScriptedUser user;
    SaveBytes(file.string(), BackupPolicy::KeepOldBytes);
    auto patched = original;
    patched[10] = 0;
    EXPECT_EQ(ReadFileBytes(file), patched);
    // += appends to the name itself, giving "save.bin.bak"; the / operator would name an entry
    // below save.bin.
    EXPECT_EQ(ReadFileBytes(fs::path(file) += ".bak"), original);
}

// Another program's write in place, setting the last write time back as
// some tools do.
void RewriteKeepingTheTime(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    // Read before the write, which sets a new time.
    const auto written = fs::last_write_time(file);
    WriteFileBytes(file, bytes);
    fs::last_write_time(file, written);
}

TEST(LoadBytes, ReadsTheWholeFileExactly) {
    TempFolder folder;
    // More than 65536 bytes, so a length cut to 16 bits would show: 70000 would become 4464.
    const auto bytes = PatternBytes(70000);
    WriteFileBytes(folder.path() / "save.bin", bytes);
    LoadBytes((folder.path() / "save.bin").string());
    EXPECT_EQ(BufferBytes(), bytes);
}

TEST(LoadBytes, MissingFileFailsNamingItAndCreatesNothing) {
    TempFolder folder;
    // Known contents first, so the last check can tell that a failed load left the buffer as it
    // was.
    FillBuffer({1, 2, 3});
    const fs::path missing = folder.path() / "missing.bin";
    try {
        LoadBytes(missing.string());
        // FAIL returns from the test at once, so a load that wrongly succeeds does not reach the
        // checks below.
        FAIL() << "a missing file loaded";
    } catch (const UnplannedFailure& failure) {
        EXPECT_NE(std::string(failure.what()).find("missing.bin"), std::string::npos) << failure.what();
    }
    // An open that creates missing files would leave an empty one here.
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_EQ(BufferBytes(), (std::vector<std::uint8_t>{1, 2, 3}));
}

TEST(SaveBytes, ReplacesTheFileAndLeavesNothingBeside) {
    TempFolder folder;
    const fs::path file = folder.path() / "save.bin";
    // The old file is longer than the four new bytes, so a write in place without cutting the file
    // would leave a tail that the comparison finds.
    WriteFileBytes(file, PatternBytes(3000));
    FillBuffer({9, 8, 7, 6});
    SaveBytes(file.string());
    EXPECT_EQ(ReadFileBytes(file), (std::vector<std::uint8_t>{9, 8, 7, 6}));
    // One entry means no temporary file is left and that, with no policy given, no backup is made.
    EXPECT_EQ(EntriesIn(folder.path()), 1u);
}

TEST(SaveBytes, KeepsTheOldBytesWhenAsked) {
    TempFolder folder;
    const fs::path file = folder.path() / "save.bin";
    const auto old = PatternBytes(3000);
    WriteFileBytes(file, old);
    WriteFileBytes(folder.path() / "save.bin.bak", {0});  // an older backup is replaced
    FillBuffer({5, 5});
    // The buffer came from a seed file and save.bin was not loaded, so the backup has to be taken
    // from the bytes on disk.
    SaveBytes(file.string(), BackupPolicy::KeepOldBytes);
    EXPECT_EQ(ReadFileBytes(file), (std::vector<std::uint8_t>{5, 5}));
    EXPECT_EQ(ReadFileBytes(folder.path() / "save.bin.bak"), old);
}

// Larger than any buffer the write-back uses for a single call.
constexpr std::size_t kSaveBytes = (3u << 20) + 1234;

// One set of bytes to change. The name becomes part of the test's name, so it must be unique and
// hold only letters, digits or underscores. Offsets must lie below kSaveBytes and differ from each
// other, since changing one twice would restore it.
struct ChangeCase {
    const char* name;
    std::vector<std::int64_t> offsets;
};

class SaveBytesAfterChanges : public testing::TestWithParam<ChangeCase> {};

TEST_P(SaveBytesAfterChanges, WritesTheLoadedFileWithExactlyThoseBytesChanged) {
    TempFolder folder;
    const fs::path file = folder.path() / "save.bin";
    auto expected = PatternBytes(kSaveBytes);
    WriteFileBytes(file, expected);
    LoadBytes(file.string());
    for (const std::int64_t offset : GetParam().offsets) {
        // XOR with a value other than zero changes the byte whatever it held, 0x00 to 0x5A and
        // 0x5A to 0x00, where storing a fixed value might change nothing.
        bKey[offset] = static_cast<BYTE>(bKey[offset] ^ 0x5A);
        expected[static_cast<std::size_t>(offset)] ^= 0x5A;
    }
    SaveBytes(file.string(), BackupPolicy::KeepOldBytes);
    EXPECT_EQ(ReadFileBytes(file), expected);
    // The pattern is built afresh because expected now holds the changes. The backup must hold the
    // bytes from before the save, and it is required even in the case where no byte changed.
    EXPECT_EQ(ReadFileBytes(folder.path() / "save.bin.bak"), PatternBytes(kSaveBytes));
    EXPECT_EQ(EntriesIn(folder.path()), 2u);
}

// The offsets in FarApart lie on both sides of the first 1 MiB border, 1048575 and 1048576, and in
// the last 1234 bytes at 3145735. Writing back in blocks must therefore get borders and a short
// final block right; the last valid offset is 3146961.
constexpr std::int64_t kMiB = 1 << 20;
INSTANTIATE_TEST_SUITE_P(Offsets, SaveBytesAfterChanges,
                         testing::Values(ChangeCase{"None", {}}, ChangeCase{"FirstByte", {0}},
                                         ChangeCase{"LastByte", {static_cast<std::int64_t>(kSaveBytes) - 1}},
                                         ChangeCase{"FarApart", {5, kMiB - 1, kMiB, 3 * kMiB + 7}}),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(SaveBytes, UnderAnotherNameLeavesTheLoadedFileAsItWas) {
    TempFolder folder;
    const fs::path loaded = folder.path() / "save.bin";
    const fs::path other = folder.path() / "copy.bin";
    const auto bytes = PatternBytes(kSaveBytes);
    WriteFileBytes(loaded, bytes);
    // Three bytes to start with, so the target has to grow to the full size rather than just
    // receive the changed byte.
    WriteFileBytes(other, {1, 2, 3});
    LoadBytes(loaded.string());
    // If the buffer wrote through to the file it was loaded from, this change would reach save.bin
    // and the last check would fail.
    bKey[kMiB + 1] = 0xEE;
    SaveBytes(other.string());
    auto expected = bytes;
    expected[kMiB + 1] = 0xEE;
    EXPECT_EQ(ReadFileBytes(other), expected);
    EXPECT_EQ(ReadFileBytes(loaded), bytes);
}

// What another program may do to the save between loading and saving it.
struct ChangeOnDisk {
    // The change is a plain function pointer, so the lambdas given below cannot capture anything.
    // The flag says whether a file still has the save's name afterwards, which decides the failure
    // and the entry count the test expects.
    const char* name;
    void (*change)(const fs::path& file);
    bool fileRemains;
};

class SaveBytesAfterTheFileChanged : public testing::TestWithParam<ChangeOnDisk> {};

// Writing the loaded bytes back would throw away the other program's save,
// so nothing is written and no backup is taken of bytes this run never read.
TEST_P(SaveBytesAfterTheFileChanged, FailsNamingTheFileAndLeavesTheOtherVersion) {
    TempFolder folder;
    const fs::path file = folder.path() / "save.bin";
    WriteFileBytes(file, PatternBytes(kSaveBytes));
    // The load must come before the change on disk: it fixes the version that SaveBytes later has
    // to find unchanged.
    LoadBytes(file.string());
    bKey[700] = 0xFF;
    GetParam().change(file);
    // What the other program left, read before SaveBytes runs, is the state that must survive. A
    // removed file has nothing to read, so the vector stays empty.
    const auto left = GetParam().fileRemains ? ReadFileBytes(file) : std::vector<std::uint8_t>{};
    ScriptedUser user;
    // Two endings are accepted. An UnplannedFailure must name the file and is right only while a
    // file remains; a ProgramEnd must have shown one box with the deletion message. The removed
    // file can therefore pass only through the second.
    try {
        SaveBytes(file.string(), BackupPolicy::KeepOldBytes);
        FAIL() << "a changed file was overwritten";
    } catch (const UnplannedFailure& failure) {
        EXPECT_TRUE(GetParam().fileRemains) << failure.what();
        EXPECT_NE(std::string(failure.what()).find("save.bin"), std::string::npos) << failure.what();
    } catch (const ProgramEnd&) {
        // Nothing left to replace, or a program that opened the save meanwhile
        // (where the platform sees that): as Windows would fail to delete it.
        ASSERT_EQ(user.Boxes().size(), 1u);
        EXPECT_EQ(user.Boxes()[0].text, "ファイルの削除に失敗しました。");
    }
    EXPECT_EQ(fs::exists(file), GetParam().fileRemains);
    if (GetParam().fileRemains) {
        EXPECT_EQ(ReadFileBytes(file), left);
    }
    // With KeepOldBytes a backup would be a second entry, so one entry proves that none was taken
    // and no temporary file stayed. After a removal the folder must be empty.
    EXPECT_EQ(EntriesIn(folder.path()), GetParam().fileRemains ? 1u : 0u);
}

// Each case hides the change in another way: a size one byte larger, new bytes under the old size
// and time, another file under the same name, and no file at all.
INSTANTIATE_TEST_SUITE_P(
    Changes, SaveBytesAfterTheFileChanged,
    testing::Values(
        ChangeOnDisk{"RewrittenInPlaceLarger",
                     [](const fs::path& file) { WriteFileBytes(file, PatternBytes(kSaveBytes + 1)); }, true},
        ChangeOnDisk{"SameSizeAndTimeNewBytes",
                     [](const fs::path& file) {
                         // Size and last write time both match the loaded version, so a check of
                         // those two alone would let the save overwrite the new bytes.
                         RewriteKeepingTheTime(file, std::vector<std::uint8_t>(kSaveBytes, 0x11));
                     },
                     true},
        ChangeOnDisk{"ReplacedByAnotherFile",
                     [](const fs::path& file) {
                         // This file holds the same bytes as the one loaded, so comparing contents
                         // would find no difference; it must still count as changed because it is
                         // another file. The rename takes the ".other" name away, which keeps the
                         // folder at one entry.
                         const fs::path other = file.string() + ".other";
                         WriteFileBytes(other, PatternBytes(kSaveBytes));
                         fs::rename(other, file);
                     },
                     true},
        ChangeOnDisk{"Removed", [](const fs::path& file) { fs::remove(file); }, false}),
    [](const auto& tested) { return std::string(tested.param.name); });

// Once loaded, the bytes are the buffer's own: never a mix with a later version.
TEST(LoadBytes, TheBufferKeepsTheBytesLoadedWhateverHappensToTheFile) {
    TempFolder folder;
    const fs::path file = folder.path() / "save.bin";
    WriteFileBytes(file, PatternBytes(kSaveBytes));
    LoadBytes(file.string());
    // Same length and same time but all zeros: a buffer that fetched its bytes from the file on
    // first use would show zeros here.
    RewriteKeepingTheTime(file, std::vector<std::uint8_t>(kSaveBytes, 0));
    EXPECT_EQ(BufferBytes(), PatternBytes(kSaveBytes));
}

// Windows would find nothing to delete: the same message, and no file appears.
TEST(SaveBytes, WhereNoFileIsShowsTheDeletionMessageAndWritesNothing) {
    TempFolder folder;
    FillBuffer({1, 2, 3});
    // Made before the save so that it records the box, which is read after the exception has ended
    // the call.
    ScriptedUser user;
    EXPECT_THROW(SaveBytes((folder.path() / "absent.bin").string()), ProgramEnd);
    const auto boxes = user.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "ファイルの削除に失敗しました。");
    EXPECT_FALSE(fs::exists(folder.path() / "absent.bin"));
}

// A run cut short between giving the save a second name and its replace
// leaves that name on the save itself: removing it loses nothing, and the
// save must not be taken for someone else's file with two names.
TEST(SaveBytes, ASecondNameOfTheSaveLeftByARunCutShortGoes) {
    TempFolder folder;
    const fs::path file = folder.path() / "save.bin";
    const auto original = PatternBytes(3000);
    WriteFileBytes(file, original);
    const fs::path second = folder.path() / "save.bin.kolvetx-1f-2a.old";
    // Both names now lead to one file. The link must exist before the helper loads the save, as it
    // would after a run that was cut short.
    fs::create_hard_link(file, second);
    ExpectPatchedWithBackup(file, original);
    EXPECT_FALSE(fs::exists(second));
    // The save and its new backup; the second name is gone and nothing else has come.
    EXPECT_EQ(EntriesIn(folder.path()), 2u);
}

enum class LinkKind { Hard, Symbolic };

class SaveBytesOverABackupThatIsTheSave : public testing::TestWithParam<LinkKind> {};

// A link named like the backup leads to the save itself: replaced by a real
// backup, or a symbolic one would lead to the patched bytes.
TEST_P(SaveBytesOverABackupThatIsTheSave, KeepsTheOriginalInARealBackup) {
    TempFolder folder;
    const fs::path file = folder.path() / "save.bin";
    const fs::path backup = folder.path() / "save.bin.bak";
    const auto original = PatternBytes(3000);
    WriteFileBytes(file, original);
    if (GetParam() == LinkKind::Hard) {
        // With a hard link the backup's name is the save's own file, so patching in place would
        // change both.
        fs::create_hard_link(file, backup);
    } else {
        // The target is relative and resolved from the backup's folder. Left in place, the link
        // would lead to whatever is named save.bin after the save, which is the patched version.
        MakeSymbolicLink("save.bin", backup);
    }
    ExpectPatchedWithBackup(file, original);
    // A link and a real backup both count as one entry, so this shows only that nothing was added;
    // the helper's comparison proves that the backup holds the original.
    EXPECT_EQ(EntriesIn(folder.path()), 2u);
}

INSTANTIATE_TEST_SUITE_P(Links, SaveBytesOverABackupThatIsTheSave,
                         testing::Values(LinkKind::Hard, LinkKind::Symbolic),
                         [](const testing::TestParamInfo<LinkKind>& link) {
                             return link.param == LinkKind::Hard ? "HardLink" : "SymbolicLink";
                         });

// What a run cut short may leave beside the save, by what it holds: the new
// bytes or their first part, the original (the backup's bytes) or its first
// part. Such a file goes, since its bytes are kept elsewhere; one holding
// anything else stays, whatever its name.
struct Leftover {
    // The function receives both versions of the save and returns what the leftover is to hold, so
    // a case can take a whole version, its beginning or bytes of its own. The flag is the expected
    // outcome.
    const char* name;
    const char* fileName;
    std::vector<std::uint8_t> (*bytes)(const std::vector<std::uint8_t>& original,
                                       const std::vector<std::uint8_t>& patched);
    bool removed;
};

// A save whose patch changes one byte, and a file a run cut short left beside it.
class SaveBesideALeftover : public testing::Test {
protected:
    SaveBesideALeftover() {
        patched[10] = 0;
        WriteFileBytes(file, original);
    }
    void Leave(const char* name, const std::vector<std::uint8_t>& bytes) {
        leftover = folder.path() / name;
        WriteFileBytes(leftover, bytes);
    }
    void Patch() {
        LoadBytes(file.string());
        bKey[10] = 0;
        ScriptedUser user;
        SaveBytes(file.string(), BackupPolicy::KeepOldBytes);
    }

    TempFolder folder;
    const fs::path file = folder.path() / "save.bin";
    const std::vector<std::uint8_t> original = PatternBytes(3000);
    std::vector<std::uint8_t> patched = original;
    fs::path leftover;
};

class SaveBytesOverLeftovers : public SaveBesideALeftover, public testing::WithParamInterface<Leftover> {};

TEST_P(SaveBytesOverLeftovers, RemovesOnlyWhatIsKeptElsewhere) {
    const auto leftoverBytes = GetParam().bytes(original, patched);
    Leave(GetParam().fileName, leftoverBytes);
    Patch();
    EXPECT_EQ(ReadFileBytes(file), patched);
    EXPECT_EQ(ReadFileBytes(folder.path() / "save.bin.bak"), original);
    EXPECT_EQ(fs::exists(leftover), !GetParam().removed);
    if (!GetParam().removed) {
        EXPECT_EQ(ReadFileBytes(leftover), leftoverBytes);
    }
    EXPECT_EQ(EntriesIn(folder.path()), GetParam().removed ? 2u : 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SaveBytesOverLeftovers,
    testing::Values(Leftover{"NewBytesWhole", "save.bin.kolvetx-1f-2a.new",
                             [](const auto&, const auto& patched) { return patched; }, true},
                    Leftover{"NewBytesCutShort", "save.bin.kolvetx-1f-2a.new",
                             [](const auto&, const auto& patched) {
                                 return std::vector<std::uint8_t>(patched.begin(), patched.begin() + 1500);
                             },
                             true},
                    Leftover{"OriginalWhole", "save.bin.kolvetx-1f-2a.old",
                             [](const auto& original, const auto&) { return original; }, true},
                    Leftover{"OriginalCutShort", "save.bin.kolvetx-1f-2a.bak",
                             [](const auto& original, const auto&) {
                                 return std::vector<std::uint8_t>(original.begin(), original.begin() + 7);
                             },
                             true},
                    Leftover{"Empty", "save.bin.kolvetx-1f-2a.new",
                             [](const auto&, const auto&) { return std::vector<std::uint8_t>{}; }, true},
                    Leftover{"OfAnEarlierVersion", "save.bin.kolvetx-new",
                             [](const auto&, const auto& patched) { return patched; }, true},
                    Leftover{"OfAnEarlierVersionsBackup", "save.bin.bak.kolvetx-new",
                             [](const auto& original, const auto&) { return original; }, true},
                    Leftover{"OfAnEarlierVersionsBackupFoundNowhereElse", "save.bin.bak.kolvetx-new",
                             [](const auto&, const auto&) { return std::vector<std::uint8_t>{7}; }, false},
                    // Torn by a power cut: blocks of zeros where data was not flushed.
                    Leftover{"OriginalTorn", "save.bin.kolvetx-1f-2a.bak",
                             [](const auto& original, const auto&) {
                                 auto torn = original;
                                 std::fill(torn.begin() + 512, torn.begin() + 1536, 0);
                                 return torn;
                             },
                             true},
                    Leftover{"NewBytesTornAndCutShort", "save.bin.kolvetx-1f-2a.new",
                             [](const auto&, const auto& patched) {
                                 std::vector<std::uint8_t> torn(patched.begin(), patched.begin() + 2048);
                                 std::fill(torn.begin(), torn.begin() + 1024, 0);
                                 return torn;
                             },
                             true},
                    Leftover{"TornWithOneByteFoundNowhereElse", "save.bin.kolvetx-1f-2a.bak",
                             [](const auto& original, const auto&) {
                                 auto torn = original;
                                 std::fill(torn.begin() + 512, torn.begin() + 1536, 0);
                                 torn[2000] = static_cast<std::uint8_t>(original[2000] ^ 0x5A);
                                 return torn;
                             },
                             false},
                    Leftover{"BytesFoundNowhereElse", "save.bin.kolvetx-1f-2a.new",
                             [](const auto&, const auto&) { return std::vector<std::uint8_t>{7}; }, false},
                    Leftover{"LongerThanTheSave", "save.bin.kolvetx-1f-2a.old",
                             [](const auto& original, const auto&) {
                                 auto longer = original;
                                 longer.push_back(0);
                                 return longer;
                             },
                             false},
                    Leftover{"OfAnotherSave", "other.bin.kolvetx-1f-2a.new",
                             [](const auto&, const auto& patched) { return patched; }, false},
                    // Only the names runs give: one a player chose that starts so is theirs.
                    Leftover{"NotARunsName", "save.bin.kolvetx-first.bak",
                             [](const auto& original, const auto&) { return original; }, false},
                    Leftover{"NotARunsSuffix", "save.bin.kolvetx-1f-2a.txt",
                             [](const auto&, const auto& patched) { return patched; }, false}),
    [](const auto& tested) { return std::string(tested.param.name); });

// A copy of the backup proves nothing once the run replaces the backup: the
// backup's bytes would then be in that copy alone.
TEST_F(SaveBesideALeftover, ACopyOfTheBackupStaysWhenTheBackupIsReplaced) {
    auto older = original;
    older[5] = static_cast<std::uint8_t>(older[5] ^ 0x5A);
    WriteFileBytes(folder.path() / "save.bin.bak", older);
    Leave("save.bin.kolvetx-1f-2a.bak", older);
    Patch();
    EXPECT_EQ(ReadFileBytes(file), patched);
    EXPECT_EQ(ReadFileBytes(folder.path() / "save.bin.bak"), original);
    EXPECT_EQ(ReadFileBytes(leftover), older);
}

// Over an already patched save the backup stays as it is, so a copy of it
// holds nothing of its own and goes.
TEST_F(SaveBesideALeftover, ACopyOfTheBackupGoesWhenTheBackupStays) {
    WriteFileBytes(file, patched);
    WriteFileBytes(folder.path() / "save.bin.bak", original);
    Leave("save.bin.kolvetx-1f-2a.old", original);
    LoadBytes(file.string());
    ScriptedUser user;
    SaveBytes(file.string(), BackupPolicy::None);
    EXPECT_EQ(ReadFileBytes(file), patched);
    EXPECT_EQ(ReadFileBytes(folder.path() / "save.bin.bak"), original);
    EXPECT_FALSE(fs::exists(leftover));
}

// A leftover that cannot even be read as a file (here a folder with a file
// of its own) is never said to be a copy: it is named as not shown to be one.
TEST_F(SaveBesideALeftover, OneThatCannotBeReadIsNotCalledACopy) {
    leftover = folder.path() / "save.bin.kolvetx-1f-2a.bak";
    fs::create_directory(leftover);
    WriteFileBytes(leftover / "keep", {1, 2, 3});
    ScriptedUser user;
    LoadBytes(file.string());
    bKey[10] = 0;
    SaveBytes(file.string(), BackupPolicy::KeepOldBytes);
    EXPECT_EQ(ReadFileBytes(file), patched);
    EXPECT_EQ(ReadFileBytes(leftover / "keep"), (std::vector<std::uint8_t>{1, 2, 3}));
    // The note for a file kept as not shown to be a copy, in the user's language.
    EXPECT_EQ(user.Notes(), std::vector<std::string>{
                                MessageText(MessageId::LeftoverKept, UserLanguage(), {leftover.string()})});
}

// A leftover another program holds open may yet receive what it writes, so it
// stays, even when its bytes are kept elsewhere.
TEST_F(SaveBesideALeftover, StaysWhileAnotherProgramHoldsItOpen) {
    Leave("save.bin.kolvetx-1f-2a.new", patched);
    const FileHandle writer(CreateFileA(leftover.string().c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(writer.valid());
    Patch();
    EXPECT_EQ(ReadFileBytes(file), patched);
    EXPECT_EQ(ReadFileBytes(leftover), patched);
    EXPECT_EQ(EntriesIn(folder.path()), 3u);
}

// What left the save's name goes only through a handle no writer shares, as
// the game may still write through an open it took while the file was the save.
TEST(DeleteThroughAHandle, IsRefusedWhileAnotherHandleMayWriteAndRemovesTheFileOtherwise) {
    TempFolder folder;
    const fs::path file = folder.path() / "save.bin.old";
    WriteFileBytes(file, PatternBytes(100));
    // Write sharing is left out on purpose: the open then fails while any handle with write access
    // exists, and while it is held no new writer gets in. DELETE access is what lets the handle
    // mark the file for removal later.
    const auto openToDelete = [&] {
        return FileHandle(CreateFileA(file.string().c_str(), GENERIC_READ | DELETE,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    };
    {
        // This writer shares reading, writing and deleting, so the refusal below can come only
        // from the sharing that the second open denies.
        const FileHandle writer(CreateFileA(file.string().c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(writer.valid());
        EXPECT_FALSE(openToDelete().valid());
        // Read directly after the refused open, before another call can replace the error code.
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    // The writer was closed at the end of the block, so the same open now succeeds.
    FileHandle held = openToDelete();
    ASSERT_TRUE(held.valid());
    FILE_DISPOSITION_INFO gone{TRUE};
    EXPECT_TRUE(SetFileInformationByHandle(held.get(), FileDispositionInfo, &gone, sizeof gone));
    // The mark set above takes effect when the last handle closes, so the file may be looked for
    // only after this.
    held.reset();
    EXPECT_FALSE(fs::exists(file));
}

TEST(SaveBytes, ReadOnlyFileShowsTheDeletionMessageAndStaysUntouched) {
    TempFolder folder;
    const fs::path file = folder.path() / "save.bin";
    const auto old = PatternBytes(1000);
    WriteFileBytes(file, old);
    // Comes after the write, which a read-only file would refuse.
    MakeReadOnly(file);
    FillBuffer({1});

    ScriptedUser user;
    try {
        SaveBytes(file.string(), BackupPolicy::KeepOldBytes);
        FAIL() << "a read-only file was replaced";
    } catch (const ProgramEnd& end) {
        // Caught by hand rather than with EXPECT_THROW, because the status the exception carries
        // is checked as well.
        EXPECT_EQ(end.status, ExitStatus::Failed);
    }
    const auto boxes = user.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "ファイルの削除に失敗しました。");
    EXPECT_EQ(ReadFileBytes(file), old);
    // The refusal must come without a trace: no backup although one was asked for, and no
    // temporary file.
    EXPECT_EQ(EntriesIn(folder.path()), 1u);
}

struct PutCase {
    const char* name;
    std::int32_t value;
    std::vector<std::uint8_t> expected;  // elements 16 to 20 after the write
};

class PutHexValueWrites : public testing::TestWithParam<PutCase> {};

TEST_P(PutHexValueWrites, LeastSignificantByteFirstAndOnlyTheBytesItNeeds) {
    // Filled with 0xAA so that an element the call did not write can be told from one it did.
    FillBuffer(std::vector<std::uint8_t>(32, 0xAA));
    // The position is text in hexadecimal: "10" means element 16.
    PutHexValue("10", GetParam().value);
    const auto bytes = BufferBytes();
    // Five elements, one more than the four bytes of a 32-bit value, so a write that runs too far
    // shows; element 15 guards the other side.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 16, bytes.begin() + 21), GetParam().expected);
    EXPECT_EQ(bytes[15], 0xAA);
}

// Leading zero bytes are not written: 258 is 0x0102 and stores 02 01, leaving the third element
// alone. Zero still stores one byte, and -1 has no leading zeros and takes all four.
INSTANTIATE_TEST_SUITE_P(Values, PutHexValueWrites,
                         testing::Values(PutCase{"Zero", 0, {0x00, 0xAA, 0xAA, 0xAA, 0xAA}},
                                         PutCase{"OneByte", 18, {0x12, 0xAA, 0xAA, 0xAA, 0xAA}},
                                         PutCase{"TwoBytes", 258, {0x02, 0x01, 0xAA, 0xAA, 0xAA}},
                                         PutCase{"ThreeBytes", 0x123456, {0x56, 0x34, 0x12, 0xAA, 0xAA}},
                                         PutCase{"MinusOne", -1, {0xFF, 0xFF, 0xFF, 0xFF, 0xAA}}),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST(PutHexValue, PastTheEndFailsKeepingWhatWasStored) {
    FillBuffer(std::vector<std::uint8_t>(18, 0xAA));
    // The buffer ends at element 17. The value needs three bytes from element 16 on, so 01 and 02
    // fit and the third, 03, fails; the two already stored are not taken back.
    EXPECT_THROW(PutHexValue("10", 0x030201), UnplannedFailure);
    const auto bytes = BufferBytes();
    EXPECT_EQ(bytes[16], 0x01);
    EXPECT_EQ(bytes[17], 0x02);
}

TEST(FileExists, AnswersForOrdinaryFilesOnly) {
    TempFolder folder;
    WriteFileBytes(folder.path() / "save.bin", {1});
    fs::create_directories(folder.path() / "folder");
    EXPECT_TRUE(FileExists((folder.path() / "save.bin").string()));
    EXPECT_FALSE(FileExists((folder.path() / "folder").string()));
    EXPECT_FALSE(FileExists((folder.path() / "absent.bin").string()));
    // A missing parent folder is an ordinary "no" as well, not an error that ends the run.
    EXPECT_FALSE(FileExists((folder.path() / "absent" / "save.bin").string()));
}

TEST(FileExists, InvalidPathEndsTheRunWithTheUnexpectedErrorBox) {
    TempFolder folder;
    ScriptedUser user;
    // Windows allows none of <, > and | in a name, so the path itself is invalid, which is error
    // 123 rather than a file not found.
    EXPECT_THROW(FileExists(folder.text() + "\\bad<name>|\\sav0100.bin"), ProgramEnd);
    const auto boxes = user.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.starts_with("予期しないエラー # 123が発生しました。")) << boxes[0].text;
    // The fixed beginning must be followed by more text, whose wording is left open because it may
    // differ between systems.
    EXPECT_GT(boxes[0].text.size(), std::string("予期しないエラー # 123が発生しました。").size());
    // The icon is optional in the record, so it is checked only where one was noted.
    if (boxes[0].criticalIcon.has_value()) {
        EXPECT_TRUE(*boxes[0].criticalIcon);
    }
}

TEST(CutAtNull, KeepsTextBeforeTheFirstNul) {
    // The explicit length of 12 keeps the NUL and "junk" in the string: 7 characters, the NUL and
    // 4 more. Built from the literal alone, it would already end at the NUL and test nothing.
    EXPECT_EQ(CutAtNull(std::string("D:\\Game\0junk", 12)), "D:\\Game");
    EXPECT_EQ(CutAtNull("D:\\Game"), "D:\\Game");
    EXPECT_EQ(CutAtNull(std::string("\0a", 2)), "");
    EXPECT_EQ(CutAtNull(""), "");
}

}  // namespace
