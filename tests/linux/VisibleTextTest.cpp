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

}  // namespace
