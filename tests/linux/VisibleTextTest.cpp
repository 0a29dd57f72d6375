// Names shown on the terminal: what could move the cursor, end a line or
// reorder the text is written as an escape, so a name cannot forge a row.
#include "text.h"

#include <gtest/gtest.h>

namespace {

struct VisibleCase {
    // Completes the test's name in googletest, so it must be unique and hold only letters, digits
    // or underscores.
    const char* name;
    // A std::string rather than a char pointer, so that a row can hold a NUL byte.
    std::string text;
    std::string shown;
};

// googletest finds this through the type's namespace and prints the row's name in place of a dump
// of the object's bytes.
void PrintTo(const VisibleCase& row, std::ostream* out) { *out << row.name; }

class VisibleText : public testing::TestWithParam<VisibleCase> {};

TEST_P(VisibleText, EscapesWhatCouldForgeALine) { EXPECT_EQ(Visible(GetParam().text), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(
    Names, VisibleText,
    testing::Values(VisibleCase{"PlainAndNonAscii", "/home/spieler/Wine Präfixe/日本語 ü",
                                "/home/spieler/Wine Präfixe/日本語 ü"},
                    VisibleCase{"LineBreak", "a\n  2  /fake (Steam)", "a\\n  2  /fake (Steam)"},
                    VisibleCase{"CarriageReturnAndTab", "a\rb\tc", "a\\rb\\tc"},
                    // Else "a\\n" typed as two characters would read as a line break shown.
                    VisibleCase{"Backslash", "a\\nb", "a\\\\nb"},
                    VisibleCase{"EscapeSequence", "\x1b[2Jx", "\\x1B[2Jx"},
                    VisibleCase{"DeleteAndNul", std::string("a\x7F\0b", 4), "a\\x7F\\x00b"},
                    VisibleCase{"C1Control",
                                "a\xC2\x85"
                                "b",
                                "a\\u0085b"},
                    VisibleCase{"LineSeparator",
                                "a\xE2\x80\xA8"
                                "b",
                                "a\\u2028b"},
                    VisibleCase{"RightToLeftOverride",
                                "a\xE2\x80\xAE"
                                "b",
                                "a\\u202Eb"},
                    // Two rows that would look the same, or a mark that reorders its neighbours.
                    VisibleCase{"ZeroWidthSpace",
                                "good\xE2\x80\x8B"
                                "one",
                                "good\\u200Bone"},
                    VisibleCase{"ByteOrderMark",
                                "a\xEF\xBB\xBF"
                                "b",
                                "a\\uFEFFb"},
                    VisibleCase{"RightToLeftMark",
                                "a\xE2\x80\x8F"
                                "b",
                                "a\\u200Fb"},
                    VisibleCase{"ArabicLetterMark",
                                "a\xD8\x9C"
                                "b",
                                "a\\u061Cb"},
                    VisibleCase{"TagCharacter",
                                "a\xF3\xA0\x80\x81"
                                "b",
                                "a\\uE0001b"},
                    VisibleCase{"NoUtf8", "caf\xE9 \xFF", "caf\\xE9 \\xFF"},
                    VisibleCase{"ReplacementCharacterItself",
                                "a\xEF\xBF\xBD"
                                "b",
                                "a\xEF\xBF\xBD"
                                "b"},
                    VisibleCase{"CutOffSequence", "a\xE6\x97", "a\\xE6\\x97"}),
    [](const auto& row) { return std::string(row.param.name); });

// Text for a window that does not wrap (xmessage): lines that fit, where a
// reader expects the breaks, and no character lost or added but the breaks.
struct WrapCase {
    const char* name;
    std::string text;
    std::size_t columns;
    std::string wrapped;
};

void PrintTo(const WrapCase& row, std::ostream* out) { *out << row.name; }

class WrappedText : public testing::TestWithParam<WrapCase> {};

TEST_P(WrappedText, BreaksWhereALineIsFull) {
    EXPECT_EQ(Wrapped(GetParam().text, GetParam().columns), GetParam().wrapped);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, WrappedText,
    testing::Values(
        WrapCase{"FitsAsItIs", "Nothing was changed.", 20, "Nothing was changed."},
        WrapCase{"AtSpaces", "no terminal is attached, so nothing was changed.", 20,
                 "no terminal is\nattached, so nothing\nwas changed."},
        WrapCase{"SpacesAtABreakGoOthersStay", "Wine  Prefix   three", 12, "Wine  Prefix\nthree"},
        WrapCase{"LongWordStaysWhole", "see /home/player/.wine/drive_c/sav0100.bin now", 10,
                 "see\n/home/player/.wine/drive_c/sav0100.bin\nnow"},
        WrapCase{"LineBreaksStay", "one two\nthree four", 9, "one two\nthree\nfour"},
        // Two columns a character: six in twelve columns.
        WrapCase{"JapaneseByWidth", "何も変更していません", 12, "何も変更して\nいません"},
        // 、 and 。 do not start a line, 「 does not end one.
        WrapCase{"NoLineStartsWithClosingMark", "端末もないため、何も", 14, "端末もないた\nめ、何も"},
        WrapCase{"NoLineEndsWithOpeningMark", "画面は「:0」です", 8, "画面は\n「:0」で\nす"},
        WrapCase{"MixedScripts", "zenity も kdialog もありません", 12, "zenity も\nkdialog もあ\nりません"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
