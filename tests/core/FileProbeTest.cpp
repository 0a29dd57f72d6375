// The file probe over real folders whose names differ in case from the path
// asked for, and the exact box of an unexpected look-up error.
#include "ProgramEnd.h"
#include "ScriptedUser.h"
#include "SystemErrorText.h"
#include "TempFolder.h"
#include "TextCodec.h"
#include "mComm.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

struct CaseCase {
    const char* name;
    const char* stored;  // UTF-8, "/"-separated below the temporary folder
    const char* asked;   // UTF-8, "\"-separated
};

void PrintTo(const CaseCase& c, std::ostream* out) { *out << c.name; }

class FileExistsIgnoresCase : public testing::TestWithParam<CaseCase> {};

// Windows and Wine find a save whatever the case of its stored name.
TEST_P(FileExistsIgnoresCase, InEveryComponent) {
    TempFolder game;
    const fs::path stored =
        game.path() / fs::path(std::u8string(reinterpret_cast<const char8_t*>(GetParam().stored)));
    fs::create_directories(stored.parent_path());
    WriteFileBytes(stored, {1});
    EXPECT_TRUE(FileExists(game.text() + "\\" + Utf8ToAnsi(GetParam().asked)));
}

INSTANTIATE_TEST_SUITE_P(Names, FileExistsIgnoresCase,
                         testing::Values(CaseCase{"LastComponent", "sav/SAV0100.BIN", "sav\\sav0100.bin"},
                                         CaseCase{"MiddleComponent", "Sav/sav0100.bin", "sav\\sav0100.bin"},
                                         CaseCase{"Both", "SAV/Sav0100.Bin", "sav\\sav0100.bin"},
                                         CaseCase{"NonAsciiFolder", "ゲーム/Sav/sav0100.BIN",
                                                  "ゲーム\\sav\\sav0100.bin"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(FileExists, DoesNotTakeAFolderForAFileWhateverItsCase) {
    TempFolder game;
    fs::create_directories(game.path() / "sav" / "SAV0100.BIN");
    EXPECT_FALSE(FileExists(game.text() + "\\sav\\sav0100.bin"));
}

TEST(FileExists, UnexpectedErrorBoxHoldsTheNumberTheTextsAndTheDescriptionOnly) {
    TempFolder folder;
    ScriptedUser user;
    EXPECT_THROW(FileExists(folder.text() + "\\bad<name>|\\sav0100.bin"), ProgramEnd);
    const auto boxes = user.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    const std::string description = SystemErrorMessage(ERROR_INVALID_NAME);
    ASSERT_FALSE(description.empty());
    EXPECT_EQ(boxes[0].text, "予期しないエラー # 123が発生しました。" + description);
}

}  // namespace
