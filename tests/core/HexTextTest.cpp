/*
 * Feeds HexToLong a table of texts with their numbers, then texts it must refuse with an
 * UnplannedFailure: values above 7FFFFFFF and a text holding a G. Letter case and leading zeros
 * must not change the number, and an empty text counts as 0.
 */
#include "ProgramEnd.h"
#include "mComm.h"

#include <gtest/gtest.h>

struct HexCase {
    const char* text;
    std::int32_t value;
};

class HexToLongReads : public testing::TestWithParam<HexCase> {};

TEST_P(HexToLongReads, ItsNumber) { EXPECT_EQ(HexToLong(GetParam().text), GetParam().value); }

INSTANTIATE_TEST_SUITE_P(Table, HexToLongReads,
                         testing::Values(HexCase{"", 0}, HexCase{"0", 0}, HexCase{"00", 0},
                                         HexCase{"260", 608}, HexCase{"3df", 991}, HexCase{"3DF", 991},
                                         HexCase{"1000", 4096}, HexCase{"7FFFFFFF", 2147483647},
                                         HexCase{"00000000000260", 608}),
                         [](const auto& tested) {
                             // GoogleTest refuses an empty test name suffix, so the empty text is
                             // named by a word.
                             const std::string text = tested.param.text;
                             return text.empty() ? std::string("Empty") : "Hex_" + text;
                         });

TEST(HexToLong, OverflowsAbove32BitsSigned) {
    // 80000000 is 2147483648, one above the largest signed 32-bit number; it must throw, not wrap
    // to a negative.
    for (const char* text : {"80000000", "FFFFFFFF", "100000000", "1000000000000"}) {
        EXPECT_THROW(HexToLong(text), UnplannedFailure) << text;
    }
}

TEST(HexToLong, RejectsTextThatIsNotHexadecimal) { EXPECT_THROW(HexToLong("2G0"), UnplannedFailure); }
