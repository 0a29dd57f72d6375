// The user's UI language under Wine, which takes it from the locale it was
// started in: the suite runs once in Japanese and once in English.
#include "Messages.h"
#include "ScratchRegistry.h"
#include "ScriptedUser.h"
#include "mKolvetX.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

bool StartedInJapanese() {
    const char* locale = std::getenv("LC_ALL");
    return locale != nullptr && std::string(locale).starts_with("ja");
}

TEST(LanguageOnWindows, FollowsTheUserInterfaceLanguage) {
    EXPECT_EQ(UserLanguage(), StartedInJapanese() ? Language::Japanese : Language::English)
        << "LANGID 0x" << std::hex << GetUserDefaultUILanguage();
}

// FOLDER as a binary value of no bytes cannot be read as an array.
TEST(LanguageOnWindows, UnplannedFailureBoxOfAWholeRun) {
    ScratchRegistry registry;
    registry.RemoveKey("Software\\Pelquin");
    registry.Put("Software\\Pelquin\\KOLVET", "FOLDER", REG_BINARY, {});
    ScriptedUser user;
    EXPECT_EQ(RunKolvetX(), 1);
    const auto boxes = user.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(
        boxes[0].text,
        StartedInJapanese()
            ? "レジストリ「Software\\Pelquin\\KOLVET」の値「FOLDER」は 0 バイトのバイナリ値のため、"
              "配列として読み込めません。"
            : "The registry value \"FOLDER\" under \"Software\\Pelquin\\KOLVET\" is binary with no bytes, "
              "which cannot be read as an array.");
}

}  // namespace
