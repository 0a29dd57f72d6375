// Whole runs of Main inside the test process, over the real file system and
// the backend's real registry, with a scripted user at the screen.
#include "Messages.h"
#include "ProgramEnd.h"
#include "ScratchRegistry.h"
#include "ScriptedUser.h"
#include "TempFolder.h"
#include "mComm.h"
#include "mKolvetX.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// PointRegistryAt stores the game folder under this key as "FOLDER"; the registry failure tests
// leave the key out or create it without that value.
constexpr const char* kGameKey = "Software\\Pelquin\\KOLVET";
constexpr const char* kFinished = "終了しました。";
// Both ends belong to the range, so 991 - 608 + 1 = 384 bytes change and the smallest save that
// can be patched holds 992 bytes.
constexpr std::size_t kFirst = 608;
constexpr std::size_t kLast = 991;

// Takes the bytes by value, so the caller's original stays unchanged for the comparison with the
// backup. The indexing is unchecked: pass at least kLast + 1 bytes.
std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> bytes) {
    for (std::size_t i = kFirst; i <= kLast; ++i) bytes[i] = 0xFF;
    return bytes;
}

// Keeps the order of the boxes, so one comparison with a list also catches a box too many.
std::vector<std::string> Texts(const std::vector<ScriptedUser::Box>& boxes) {
    std::vector<std::string> texts;
    for (const auto& box : boxes) texts.push_back(box.text);
    return texts;
}

// Each test gets its own registry and game folder. The order is: lay out the files, set the
// registry, make a ScriptedUser, call Run, then read what the user saw. The user is no member, so
// a test that runs twice can start the second run with an empty record.
class PatchRun : public testing::Test {
protected:
    fs::path SaveFolder() const { return game.path() / "sav"; }
    fs::path SaveFile() const { return SaveFolder() / "sav0100.bin"; }
    fs::path BackupFile() const { return SaveFolder() / "sav0100.bin.bak"; }

    void InstallSave(const std::vector<std::uint8_t>& bytes) {
        fs::create_directories(SaveFolder());
        WriteFileBytes(SaveFile(), bytes);
    }
    // The folder is stored exactly as given, so a test can pass one with a trailing separator or
    // an empty one.
    void PointRegistryAt(const std::string& folder) { registry.PutText(kGameKey, "FOLDER", folder); }

    int Run() {
        // bKey outlives a run, and one process holds many runs here; without this reset a run
        // would start with the buffer the previous one left. The status returned is 0 when
        // finished, 1 after a failure and 2 after a cancelled dialog.
        bKey = SaveBuffer();
        return RunKolvetX();
    }
    // Everything the run left in the save folder, by name.
    std::vector<std::string> SaveFolderEntries() const {
        std::vector<std::string> names;
        // The iterator throws when the folder is missing, so a test without InstallSave must
        // create it before asking for the entries.
        for (const auto& entry : fs::directory_iterator(SaveFolder()))
            names.push_back(entry.path().filename().string());
        // A directory is listed in no fixed order; sorting makes the names comparable with a
        // literal list.
        std::sort(names.begin(), names.end());
        return names;
    }

    ScratchRegistry registry;
    TempFolder game;
};

// The name becomes part of the test's name; trailingSeparator decides whether the registry's
// folder ends in a backslash.
struct SaveCase {
    const char* name;
    std::size_t size;
    bool trailingSeparator;
};

// WithParamInterface adds GetParam to the fixture, so the parameterized tests keep the helpers of
// PatchRun.
class PatchRunPatches : public PatchRun, public testing::WithParamInterface<SaveCase> {};

TEST_P(PatchRunPatches, TheRangeAndNothingElseKeepingTheOriginalAsBackup) {
    const auto original = PatternBytes(GetParam().size);
    InstallSave(original);
    PointRegistryAt(game.text() + (GetParam().trailingSeparator ? "\\" : ""));

    ScriptedUser user;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Texts(user.Boxes()), std::vector<std::string>{kFinished});
    EXPECT_FALSE(user.ShownDialog().has_value());
    EXPECT_EQ(ReadFileBytes(SaveFile()), Patched(original));
    EXPECT_EQ(ReadFileBytes(BackupFile()), original);
    // The full listing also proves that no working file, such as a ".new" or ".old", outlives the
    // run.
    EXPECT_EQ(SaveFolderEntries(), (std::vector<std::string>{"sav0100.bin", "sav0100.bin.bak"}));
}

// With 992 bytes the range ends on the very last byte, index 991, which catches a length check
// that is off by one. With 5000 bytes, 992 to 4999 must come through unchanged.
INSTANTIATE_TEST_SUITE_P(Saves, PatchRunPatches,
                         testing::Values(SaveCase{"ExactlyTheRange", 992, false},
                                         SaveCase{"Larger", 5000, false},
                                         SaveCase{"FolderWithTrailingSeparator", 5000, true}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// By the second run the save is already patched. A backup taken again would hold the patched bytes
// and lose the original, which the last comparison would show.
TEST_F(PatchRun, SecondRunChangesNothingAndKeepsTheFirstBackup) {
    const auto original = PatternBytes(5000);
    InstallSave(original);
    PointRegistryAt(game.text());
    {
        // The inner scope ends this user before the next is made, so the boxes checked below come
        // from the second run alone.
        ScriptedUser user;
        ASSERT_EQ(Run(), 0);
    }
    ScriptedUser user;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Texts(user.Boxes()), std::vector<std::string>{kFinished});
    EXPECT_EQ(ReadFileBytes(SaveFile()), Patched(original));
    EXPECT_EQ(ReadFileBytes(BackupFile()), original);
}

// A backup is made only when the bytes change: here the range already holds 0xFF, so no ".bak" may
// appear.
TEST_F(PatchRun, AlreadyPatchedSaveIsRewrittenUnchangedWithoutBackup) {
    const auto patched = Patched(PatternBytes(2000));
    InstallSave(patched);
    PointRegistryAt(game.text());

    ScriptedUser user;
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(ReadFileBytes(SaveFile()), patched);
    EXPECT_EQ(SaveFolderEntries(), std::vector<std::string>{"sav0100.bin"});
}

struct ShortCase {
    const char* name;
    std::size_t size;
};

class PatchRunRefusesShortSave : public PatchRun, public testing::WithParamInterface<ShortCase> {};

TEST_P(PatchRunRefusesShortSave, BeforeTouchingIt) {
    const auto original = PatternBytes(GetParam().size);
    InstallSave(original);
    PointRegistryAt(game.text());

    ScriptedUser user;
    EXPECT_EQ(Run(), 1);
    const auto boxes = Texts(user.Boxes());
    ASSERT_EQ(boxes.size(), 1u);
    // In the player's language, naming the first offset past the end.
    const std::size_t firstMissing = std::max(GetParam().size, kFirst);
    // For 991 bytes, max(991, 608) = 991: the range starts inside the save and runs out at its
    // end. For an empty save, max(0, 608) = 608, the first offset the patch needs.
    EXPECT_EQ(boxes[0], MessageText(MessageId::IndexOutOfRange, UserLanguage(),
                                    {std::to_string(firstMissing), std::to_string(GetParam().size)}));
    // In the 991-byte case 608 to 990 do exist, so this also proves that a partly patched buffer
    // never reaches the disk.
    EXPECT_EQ(ReadFileBytes(SaveFile()), original);
    EXPECT_EQ(SaveFolderEntries(), std::vector<std::string>{"sav0100.bin"});
}

INSTANTIATE_TEST_SUITE_P(Saves, PatchRunRefusesShortSave,
                         testing::Values(ShortCase{"OneByteShort", 991}, ShortCase{"Empty", 0}),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(PatchRun, ReadOnlySaveIsLeftAsItWas) {
    const auto original = PatternBytes(1500);
    InstallSave(original);
    // Comes after InstallSave, which has to write the file first.
    MakeReadOnly(SaveFile());
    PointRegistryAt(game.text());

    ScriptedUser user;
    EXPECT_EQ(Run(), 1);
    // The step that fails is the deletion of the save, and the listing below shows that neither a
    // backup nor a new file stays behind.
    EXPECT_EQ(Texts(user.Boxes()), std::vector<std::string>{"ファイルの削除に失敗しました。"});
    EXPECT_EQ(ReadFileBytes(SaveFile()), original);
    EXPECT_EQ(SaveFolderEntries(), std::vector<std::string>{"sav0100.bin"});
}

TEST_F(PatchRun, AbsentSaveOffersTheDialogAndPatchesThePick) {
    PointRegistryAt(game.text());
    const fs::path elsewhere = game.path() / "copy.bin";
    const auto original = PatternBytes(1200);
    WriteFileBytes(elsewhere, original);

    ScriptedUser user;
    // The answer is set before Run because the dialog opens and closes inside it.
    user.WillPick(elsewhere.string());
    EXPECT_EQ(Run(), 0);
    const auto dialog = user.ShownDialog();
    ASSERT_TRUE(dialog.has_value());
    // Label and pattern are separated by a NUL. It is appended as a character because a NUL inside
    // one literal would end the string there.
    EXPECT_EQ(dialog->filter, std::string("セーブファイル(sav0100.bin)") + '\0' + "sav0100.bin");
    EXPECT_EQ(dialog->initialDir, fs::current_path().string());
    EXPECT_EQ(Texts(user.Boxes()), std::vector<std::string>{kFinished});
    EXPECT_EQ(ReadFileBytes(elsewhere), Patched(original));
    // The backup takes its name and place from the picked file, not from the save's usual path.
    EXPECT_EQ(ReadFileBytes(game.path() / "copy.bin.bak"), original);
}

// Where a volume takes no second name (FAT, exFAT), a run moves the save
// away before it moves the new file in; one cut short in between left no
// save, only its own files.
TEST_F(PatchRun, PutsBackTheSaveARunCutShortMovedAwayThenPatchesIt) {
    const auto original = PatternBytes(3000);
    fs::create_directories(SaveFolder());
    const std::string files = SaveFile().string() + ".kolvetx-1a2b-3c4d";
    WriteFileBytes(files + ".old", original);
    // The ".new" file holds patched bytes, so taking it for the save would show up as a missing
    // original.
    WriteFileBytes(files + ".new", Patched(original));
    WriteFileBytes(BackupFile(), original);
    PointRegistryAt(game.text());

    ScriptedUser user;
    EXPECT_EQ(Run(), 0);
    EXPECT_FALSE(user.ShownDialog().has_value());
    const auto boxes = Texts(user.Boxes());
    ASSERT_FALSE(boxes.empty());
    // Only the last box is fixed; the put-back may be reported before it.
    EXPECT_EQ(boxes.back(), kFinished);
    const auto notes = user.Notes();
    // Looks only for the file's name, so the test holds whatever the wording of the note.
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const std::string& note) {
        return note.find("sav0100.bin.kolvetx-1a2b-3c4d.old") != std::string::npos;
    })) << "no note names the file put back";
    EXPECT_EQ(ReadFileBytes(SaveFile()), Patched(original));
    EXPECT_EQ(ReadFileBytes(BackupFile()), original);
    // PutBackInterrupted leaves the ".new" file alone, so a later step of the run has to remove
    // it.
    EXPECT_EQ(SaveFolderEntries(), (std::vector<std::string>{"sav0100.bin", "sav0100.bin.bak"}));
}

// Two such runs: which file is the save is not for the program to guess.
TEST_F(PatchRun, PutsNothingBackFromTwoRunsCutShortAndAsks) {
    fs::create_directories(SaveFolder());
    const std::string first = SaveFile().string() + ".kolvetx-1a2b-3c4d.old";
    const std::string second = SaveFile().string() + ".kolvetx-5e6f-7a8b.old";
    // The two files differ in content, so a swap or an overwrite would be noticed.
    WriteFileBytes(first, PatternBytes(3000));
    WriteFileBytes(second, Patched(PatternBytes(3000)));
    PointRegistryAt(game.text());

    ScriptedUser user;
    user.WillCancel();
    EXPECT_EQ(Run(), 2);
    EXPECT_TRUE(user.ShownDialog().has_value());
    EXPECT_FALSE(fs::exists(SaveFile()));
    EXPECT_EQ(ReadFileBytes(first), PatternBytes(3000));
    EXPECT_EQ(ReadFileBytes(second), Patched(PatternBytes(3000)));
}

TEST_F(PatchRun, CancelledDialogEndsSilentlyWithNothingWritten) {
    PointRegistryAt(game.text());
    // Needed for the listing at the end, which throws on a missing folder.
    fs::create_directories(SaveFolder());

    ScriptedUser user;
    user.WillCancel();
    EXPECT_EQ(Run(), 2);
    EXPECT_TRUE(user.ShownDialog().has_value());
    EXPECT_TRUE(user.Boxes().empty());
    EXPECT_TRUE(SaveFolderEntries().empty());
}

// An empty folder gives "\sav\sav0100.bin": the save at the root of the
// current drive is patched without a question, and without one the user is asked.
TEST_F(PatchRun, EmptyFolderValueLooksAtTheDriveRootThenAsks) {
    PointRegistryAt("");
    const fs::path rootFolder = fs::current_path().root_path() / "sav";
    const fs::path rootSave = rootFolder / "sav0100.bin";
    std::error_code error;
    // A folder that is already there is not the test's to fill and delete, and one that cannot be
    // made, for want of rights, skips the test instead of failing it.
    if (fs::exists(rootFolder) || !fs::create_directory(rootFolder, error)) {
        GTEST_SKIP() << "cannot make " << rootFolder.string() << " for the run to find";
    }
    WriteFileBytes(rootSave, PatternBytes(1000));
    {
        ScriptedUser user;
        const int status = Run();
        const auto patched = ReadFileBytes(rootSave);
        // Runs after the save is read and before the second run, which must find nothing at the
        // root.
        fs::remove_all(rootFolder);
        EXPECT_EQ(status, 0);
        EXPECT_FALSE(user.ShownDialog().has_value());
        EXPECT_EQ(patched, Patched(PatternBytes(1000)));
    }
    ScriptedUser user;
    user.WillCancel();
    EXPECT_EQ(Run(), 2);
    EXPECT_TRUE(user.ShownDialog().has_value());
}

struct RegistryFailureCase {
    const char* name;
    bool createKey;
    const char* expectedMessage;
};

class PatchRunRegistryFailure : public PatchRun, public testing::WithParamInterface<RegistryFailureCase> {};

TEST_P(PatchRunRegistryFailure, ShowsTheCodeThenTheStepAndTouchesNothing) {
    InstallSave(PatternBytes(1000));
    // Without the key the opening fails; with an empty key the opening works and reading "FOLDER"
    // fails. Both give code 2, file not found, so only the second box tells the cases apart.
    if (GetParam().createKey) registry.CreateKey(kGameKey);

    ScriptedUser user;
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(Texts(user.Boxes()), (std::vector<std::string>{"2", GetParam().expectedMessage}));
    EXPECT_FALSE(user.ShownDialog().has_value());
    EXPECT_EQ(ReadFileBytes(SaveFile()), PatternBytes(1000));
}

INSTANTIATE_TEST_SUITE_P(
    Registry, PatchRunRegistryFailure,
    testing::Values(RegistryFailureCase{"KeyMissing", false, "レジストリのオープンに失敗しました。"},
                    RegistryFailureCase{"ValueMissing", true, "レジストリの値の取得に失敗しました。"}),
    [](const auto& tested) { return std::string(tested.param.name); });

// A separator is added only when the folder lacks one, and an empty folder yields a path from the
// root of the current drive.
TEST(SavePathFor, JoinsTheSaveFolderOnce) {
    EXPECT_EQ(SavePathFor("D:\\Game\\"), "D:\\Game\\sav\\sav0100.bin");
    EXPECT_EQ(SavePathFor("D:\\Game"), "D:\\Game\\sav\\sav0100.bin");
    EXPECT_EQ(SavePathFor(""), "\\sav\\sav0100.bin");
}

}  // namespace
