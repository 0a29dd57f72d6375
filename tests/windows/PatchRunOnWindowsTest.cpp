// Whole runs of Main inside the test process, against the real registry,
// real files and the real message boxes and file dialog.
#include "ScratchRegistry.h"
#include "ScriptedUser.h"
#include "TempFolder.h"
#include "TextCodec.h"
#include "mComm.h"
#include "mKolvetX.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr const char* kGameKey = "Software\\Pelquin\\KOLVET";

// Offsets 608 to 991 become 0xFF, 992 - 608 = 384 bytes, and the rest stays as given. The vector
// must hold at least 992 bytes, or the end iterator lies outside it. It is taken by value, so the
// caller's original stays intact for comparing with the backup.
std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> bytes) {
    std::fill(bytes.begin() + 608, bytes.begin() + 992, std::uint8_t{0xFF});
    return bytes;
}

bool IsJapaneseCodePage() { return GetACP() == 932; }

// Runs with the current folder set, as the dialog opens there.
class CurrentFolder {
public:
    // saved_ is filled before the body changes the folder, so the destructor goes back to the
    // earlier one. The current folder belongs to the whole process.
    explicit CurrentFolder(const fs::path& folder) : saved_(fs::current_path()) { fs::current_path(folder); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    ~CurrentFolder() { fs::current_path(saved_); }

private:
    fs::path saved_;
};

// googletest builds a new fixture for each test, so no registry helper, game folder or save
// content is shared between tests. 5000 bytes reach well past the patched range, so the tests also
// see that the bytes after 991 are left alone.
class PatchRunOnWindows : public testing::Test {
protected:
    ScratchRegistry registry;
    TempFolder game;
    std::vector<std::uint8_t> original = PatternBytes(5000);

    void SetUp() override { registry.RemoveKey("Software\\Pelquin"); }

    // Writes the unpatched bytes to sav/sav0100.bin below the given folder and returns that path.
    // The folders come first, as a file cannot be created in a missing one.
    fs::path SaveIn(const fs::path& installFolder) {
        fs::create_directories(installFolder / "sav");
        const fs::path save = installFolder / "sav" / "sav0100.bin";
        WriteFileBytes(save, original);
        return save;
    }
};

TEST_F(PatchRunOnWindows, PatchesTheSaveAndSaysItHasFinished) {
    const fs::path save = SaveIn(game.path());
    registry.PutText(kGameKey, "FOLDER", game.text());
    ScriptedUser user;
    EXPECT_EQ(RunKolvetX(), 0);
    const auto boxes = user.Boxes();
    // An ASSERT, because boxes[0] is read next and an empty list would be indexed out of range.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "終了しました。");
    EXPECT_EQ(boxes[0].criticalIcon, false);
    EXPECT_FALSE(user.ShownDialog());
    EXPECT_EQ(ReadFileBytes(save), Patched(original));
    // ".bak" is added to the whole name, giving sav0100.bin.bak, which holds the bytes from before
    // the patch.
    EXPECT_EQ(ReadFileBytes(save.string() + ".bak"), original);
}

TEST_F(PatchRunOnWindows, MissingSaveOffersTheDialogInTheCurrentFolder) {
    registry.PutText(kGameKey, "FOLDER", game.text());  // no sav folder below it
    TempFolder elsewhere;
    const fs::path picked = elsewhere.path() / "sav0100.bin";
    WriteFileBytes(picked, original);
    // Declared after elsewhere and so destroyed before it: the process has left the folder by the
    // time that object goes.
    CurrentFolder current(elsewhere.path());
    ScriptedUser user;
    user.WillPick(picked.string());

    EXPECT_EQ(RunKolvetX(), 0);
    const auto dialog = user.ShownDialog();
    ASSERT_TRUE(dialog);
    // Compares the folders themselves, not their spelling, so a short name or other letter case
    // still matches.
    EXPECT_TRUE(fs::equivalent(fs::path(Utf8ToWide(dialog->initialDir).c_str()), elsewhere.path()))
        << dialog->initialDir;
    // The filter is a description, a NUL and the pattern. Without a NUL, npos + 1 wraps to 0 and
    // the whole filter is compared.
    const std::string pattern = dialog->filter.substr(dialog->filter.find('\0') + 1);
    EXPECT_EQ(pattern, "sav0100.bin");
    if (IsJapaneseCodePage()) {
        // The NUL is appended as a char, since a single literal converted to std::string would end
        // at it.
        EXPECT_EQ(dialog->filter, std::string("セーブファイル(sav0100.bin)") + '\0' + "sav0100.bin");
    }
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0].text, "終了しました。");
    EXPECT_EQ(ReadFileBytes(picked), Patched(original));
}

TEST_F(PatchRunOnWindows, CancelledDialogEndsSilentlyAndChangesNothing) {
    registry.PutText(kGameKey, "FOLDER", game.text());
    TempFolder elsewhere;
    const fs::path untouched = elsewhere.path() / "sav0100.bin";
    WriteFileBytes(untouched, original);
    CurrentFolder current(elsewhere.path());
    ScriptedUser user;
    user.WillCancel();

    EXPECT_EQ(RunKolvetX(), 2);
    EXPECT_TRUE(user.ShownDialog());
    EXPECT_TRUE(user.Boxes().empty());
    EXPECT_EQ(ReadFileBytes(untouched), original);
    // One entry means the picked folder holds just the save: no backup or temporary file was left
    // beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere.path()), fs::directory_iterator()), 1);
}

TEST_F(PatchRunOnWindows, SaveFolderThatIsAFileShowsTheUnexpectedErrorWithTheCriticalIcon) {
    // "sav" is a file: looking below it fails with a code the probe does not
    // expect (ERROR_INVALID_NAME under Wine).
    WriteFileBytes(game.path() / "sav", {1});
    registry.PutText(kGameKey, "FOLDER", game.text());
    ScriptedUser user;
    EXPECT_EQ(RunKolvetX(), 1);
    const auto boxes = user.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    // Only the start is fixed, "# 123" being the value of ERROR_INVALID_NAME. The description
    // after it can vary, so the size check merely requires that some text follows.
    const std::string expectedStart =
        "予期しないエラー # " + std::to_string(ERROR_INVALID_NAME) + "が発生しました。";
    EXPECT_TRUE(boxes[0].text.starts_with(expectedStart)) << boxes[0].text;
    EXPECT_GT(boxes[0].text.size(), expectedStart.size()) << "no description of the error";
    EXPECT_EQ(boxes[0].criticalIcon, true);
    EXPECT_FALSE(user.ShownDialog());
}

TEST_F(PatchRunOnWindows, ReadOnlySaveEndsWithTheDeletionMessage) {
    const fs::path save = SaveIn(game.path());
    // Set after SaveIn has written the file, as a read-only file could not be opened for writing.
    ASSERT_TRUE(SetFileAttributesA(save.string().c_str(), FILE_ATTRIBUTE_READONLY));
    registry.PutText(kGameKey, "FOLDER", game.text());
    ScriptedUser user;
    EXPECT_EQ(RunKolvetX(), 1);
    const auto boxes = user.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "ファイルの削除に失敗しました。");
    EXPECT_EQ(ReadFileBytes(save), original);
    // Windows refuses to delete a read-only file, so the attribute is cleared before the fixture's
    // folder goes.
    SetFileAttributesA(save.string().c_str(), FILE_ATTRIBUTE_NORMAL);
}

// In code page 932 the second byte of a double-byte character can be 0x5C,
// the byte of "\": 表 is 0x95 0x5C. Such a folder does not end in "\".
class JapaneseFolders : public PatchRunOnWindows {
protected:
    // GTEST_SKIP returns from SetUp at once, so the base SetUp does not run, and googletest then
    // leaves out the test body.
    void SetUp() override {
        if (!IsJapaneseCodePage())
            GTEST_SKIP() << "needs code page 932 (LANG=ja_JP.UTF-8), have " << GetACP();
        PatchRunOnWindows::SetUp();
    }
};

TEST_F(JapaneseFolders, TrailByteBackslashIsNotASeparator) {
    // Both inputs must give the same path: after 表 alone a separator is added, after 表 and a real
    // "\" none is. A check of the last byte alone would take the first for finished and run 表 and
    // "sav" together.
    EXPECT_EQ(SavePathFor("C:\\\x95\x5C"), "C:\\\x95\x5C\\sav\\sav0100.bin");
    EXPECT_EQ(SavePathFor("C:\\\x95\x5C\\"), "C:\\\x95\x5C\\sav\\sav0100.bin");
}

TEST_F(JapaneseFolders, InstallFolderWithATrailByteBackslashIsPatched) {
    const std::string folderAnsi = game.text() + "\\\x95\x5C";  // ...\表
    ASSERT_TRUE(CreateDirectoryA(folderAnsi.c_str(), nullptr)) << GetLastError();
    ASSERT_TRUE(CreateDirectoryA((folderAnsi + "\\sav").c_str(), nullptr)) << GetLastError();
    const std::string saveAnsi = folderAnsi + "\\sav\\sav0100.bin";
    // The file is reached through the wide form of its name, while the registry value below keeps
    // the code page 932 bytes.
    WriteFileBytes(fs::path(Utf8ToWide(AnsiToUtf8(saveAnsi)).c_str()), original);
    registry.PutText(kGameKey, "FOLDER", folderAnsi);

    ScriptedUser user;
    EXPECT_EQ(RunKolvetX(), 0);
    ASSERT_EQ(user.Boxes().size(), 1u);
    EXPECT_EQ(user.Boxes()[0].text, "終了しました。");
    EXPECT_EQ(ReadFileBytes(fs::path(Utf8ToWide(AnsiToUtf8(saveAnsi)).c_str())), Patched(original));
}

}  // namespace
