/*
 * Holds the table of end-to-end cases: a row pairs a registry setup, a save file and the user's
 * answer with the message boxes, exit status and file outcome that must follow. The boxes are
 * constants shared between rows, so a message's wording stands in one place. A row that gives no
 * exitStatus or outcome takes the defaults of Scenario, which are status 1 and an untouched file.
 */
#include "Scenarios.h"

namespace {

using Match = ExpectedBox::Match;

// Listed before the message itself in the rows where a registry step fails, so those rows expect
// two boxes.
const ExpectedBox kCode2{Match::Exact, "2"};
const ExpectedBox kOpenFailed{Match::Exact, "レジストリのオープンに失敗しました。"};
const ExpectedBox kQueryFailed{Match::Exact, "レジストリの値の取得に失敗しました。"};
const ExpectedBox kFinished{Match::Exact, kFinishedText};
const ExpectedBox kDeleteFailed{Match::Exact, "ファイルの削除に失敗しました。"};
const ExpectedBox kSomeFailure{Match::AnyOtherThanFinished, ""};
// The description after the number is the platform's own wording.
const ExpectedBox kInvalidNameError{Match::Prefix, "予期しないエラー # 123が発生しました。", true};

constexpr auto kPatched = FileOutcome::Patched;

}  // namespace

const std::vector<Scenario>& AllScenarios() {
    // Built on the first call and kept until the program ends, so references to its rows stay
    // valid. Two rows sit on either side of a size limit: kLastPatched is offset 991, so a save of
    // 992 bytes just contains it, while one of 991 bytes ends at offset 990.
    static const std::vector<Scenario> scenarios = {
        {.name = "KeyMissing", .registry = RegistrySetup::NoKey, .boxes = {kCode2, kOpenFailed}},
        {.name = "ValueMissing",
         .registry = RegistrySetup::KeyWithoutFolder,
         .boxes = {kCode2, kQueryFailed}},
        {.name = "SaveFoundAndPatched", .boxes = {kFinished}, .exitStatus = 0, .outcome = kPatched},
        {.name = "FolderWithTrailingBackslash",
         .folderTrailingBackslash = true,
         .boxes = {kFinished},
         .exitStatus = 0,
         .outcome = kPatched},
        {.name = "JapaneseFolderName",
         .installFolder = "ゲーム",
         .saveSize = 2048,
         .boxes = {kFinished},
         .exitStatus = 0,
         .outcome = kPatched,
         .needsCodePage932 = true},
        {.name = "SaveOfExactly992Bytes",
         .saveSize = 992,
         .boxes = {kFinished},
         .exitStatus = 0,
         .outcome = kPatched},
        {.name = "SaveAbsentFilePicked",
         .saveSize = 0,
         .answer = DialogAnswer::PickOtherFile,
         .otherSize = 3000,
         .dialogExpected = true,
         .boxes = {kFinished},
         .exitStatus = 0,
         .outcome = kPatched,
         .needsCodePage932 = true},
        {.name = "SaveAbsentDialogCancelled",
         .saveSize = 0,
         .answer = DialogAnswer::Cancel,
         .otherSize = 3000,
         .dialogExpected = true,
         .exitStatus = 2,
         .needsCodePage932 = true},
        {.name = "ReadOnlySave", .saveReadOnly = true, .boxes = {kDeleteFailed}},
        {.name = "ShortSave", .saveSize = 991, .boxes = {kSomeFailure}},
        {.name = "FolderOnlyIn64BitView",
         .registry = RegistrySetup::FolderIn64BitView,
         .boxes = {kCode2, kOpenFailed}},
        {.name = "FolderNoValidPath", .registry = RegistrySetup::InvalidFolder, .boxes = {kInvalidNameError}},
    };
    return scenarios;
}
