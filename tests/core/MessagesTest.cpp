// The message catalog, and unplanned failures worded in the user's language.
#include "Messages.h"
#include "ProgramEnd.h"
#include "mComm.h"

#include <gtest/gtest.h>

#include <set>

namespace {

constexpr int kLastId = static_cast<int>(MessageId::RestoreRunFilesNotRemovable);

// A missing entry would silently show another message.
TEST(MessageCatalog, EveryIdHasItsOwnTextInBothLanguages) {
    // A set keeps equal texts once, so two ids that share a text leave it smaller than the kLastId
    // + 1 ids walked.
    std::set<std::string> english;
    std::set<std::string> japanese;
    for (int id = 0; id <= kLastId; ++id) {
        english.insert(MessageText(static_cast<MessageId>(id), Language::English, {}));
        japanese.insert(MessageText(static_cast<MessageId>(id), Language::Japanese, {}));
    }
    EXPECT_EQ(english.size(), static_cast<std::size_t>(kLastId + 1));
    EXPECT_EQ(japanese.size(), static_cast<std::size_t>(kLastId + 1));
}

TEST(MessageCatalog, ArgumentsGoWhereEachLanguagePutsThem) {
    // The Japanese sentence shows the second argument before the first, so places have to be
    // filled by number, not by the order in which they appear.
    const std::vector<std::string> arguments = {"FOLDER", "Software\\Pelquin"};
    EXPECT_EQ(
        MessageText(MessageId::EmptyBinaryRegistryValue, Language::English, arguments),
        "The registry value \"FOLDER\" under \"Software\\Pelquin\" is binary with no bytes, which cannot "
        "be read as an array.");
    EXPECT_EQ(MessageText(MessageId::EmptyBinaryRegistryValue, Language::Japanese, arguments),
              "レジストリ「Software\\Pelquin」の値「FOLDER」は 0 "
              "バイトのバイナリ値のため、配列として読み込めません。");
}

// A file may be named "{2}": its name is shown, never read as a place.
TEST(MessageCatalog, BracesInAnArgumentStayAsTheyAre) {
    // Were the inserted name scanned again, its {2} would turn into x.
    EXPECT_EQ(MessageText(MessageId::FileOpen, Language::English, {"{2}{1}", "x"}),
              "Cannot open \"{2}{1}\": x");
}

// A name can hold a line break or a terminal sequence on Linux: shown raw,
// it could forge a line such as the finish message.
TEST(MessageCatalog, ControlCharactersInAnArgumentAreShownAsEscapes) {
    EXPECT_EQ(
        MessageText(MessageId::FileOpen, Language::English,
                    {"/tmp/x\"\nKolvetX: \xe7\xb5\x82\r\t\x1b[2K\x7f\xc2\x85\xc2\x9b"
                     "2K\xc2\xa0",
                     "why"}),
        "Cannot open \"/tmp/x\"\\nKolvetX: \xe7\xb5\x82\\r\\t\\x1B[2K\\x7F\\u0085\\u009B2K\xc2\xa0\": why");
    // The search hint's places are one a line by design; other controls still show.
    const std::string hint =
        MessageText(MessageId::PrefixSearchHint, Language::English, {"  /a\n  /b\x1b\n", ""});
    EXPECT_NE(hint.find("  /a\n  /b\\x1B\n"), std::string::npos) << hint;
}

// A Linux name's bytes that are no UTF-8 are shown as the bytes they are (as
// --check shows them), never as U+FFFD; whole sequences beyond ASCII stay.
TEST(MessageCatalog, BytesThatAreNoUtf8AreShownAsEscapes) {
    EXPECT_EQ(MessageText(MessageId::FileOpen, Language::English,
                          {"g\xff\xfeh/\xc3(\xe2\x80 caf\xc3\xa9 \xed\xa0\x80 \xc0\xaf \xf4\x90\x80\x80 "
                           "\xf0\x9f\x8e\xae\xef\xbf\xbd",
                           "why"}),
              "Cannot open \"g\\xFF\\xFEh/\\xC3(\\xE2\\x80 caf\xc3\xa9 \\xED\\xA0\\x80 \\xC0\\xAF "
              "\\xF4\\x90\\x80\\x80 \xf0\x9f\x8e\xae\xef\xbf\xbd\": why");
}

// Direction marks, embeddings, overrides and isolates would turn the rest of
// the line around: escaped as the C1 controls are; other letters stay.
TEST(MessageCatalog, DirectionControlsInAnArgumentAreShownAsEscapes) {
    EXPECT_EQ(
        MessageText(
            MessageId::FileOpen, Language::English,
            {"a\xe2\x80\xaegpj.\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac"
             "\xe2\x80\xad\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9\xe2\x80\xa8\xe2\x80\x94\xd8\xa8",
             "why"}),
        "Cannot open \"a\\u202Egpj.\\u200E\\u200F\\u061C\\u202A\\u202B\\u202C\\u202D\\u2066\\u2067\\u2068"
        "\\u2069\\u2028\xe2\x80\x94\xd8\xa8\": why");
}

TEST(UnplannedFailureText, IsWordedInTheLanguageAskedAndEnglishInWhat) {
    try {
        HexToLong("12G");
        // Reached when HexToLong returns instead of throwing; without it the test would pass with
        // nothing checked.
        FAIL() << "no failure";
    } catch (const UnplannedFailure& failure) {
        EXPECT_STREQ(failure.what(), "Invalid hexadecimal text \"12G\".");
        EXPECT_EQ(failure.Text(Language::English), "Invalid hexadecimal text \"12G\".");
        EXPECT_EQ(failure.Text(Language::Japanese), "16 進数として無効な文字列「12G」です。");
    }
}

TEST(UnplannedFailureText, TextOutsideTheCatalogIsShownAsItStands) {
    // Built from a plain string instead of a message id, so there is no translation to pick and
    // the Japanese request gets the same words.
    const UnplannedFailure failure(std::string("Disk on fire"));
    EXPECT_EQ(failure.Text(Language::Japanese), "Disk on fire");
}

}  // namespace
