// The locale the suite runs under must reach Wine: otherwise the tests that
// need code page 932 would skip without anyone noticing.
#include "win32api.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(CodePage, FollowsTheLocaleOfTheRun) {
    const char* locale = std::getenv("LC_ALL");
    if (locale == nullptr || *locale == '\0') GTEST_SKIP() << "LC_ALL is not set";
    const std::string name = locale;
    if (name.starts_with("ja_JP")) {
        EXPECT_EQ(GetACP(), 932u) << name;
    } else if (name.starts_with("C") || name.starts_with("en_")) {
        EXPECT_EQ(GetACP(), 1252u) << name;
    } else {
        GTEST_SKIP() << "no expectation for " << name;
    }
}
