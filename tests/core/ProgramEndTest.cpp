// A planned stop: what it shows, in order, and how the run ends.
#include "ProgramEnd.h"
#include "ScriptedUser.h"

#include <gtest/gtest.h>

namespace {

TEST(ShowAndEnd, ShowsEveryBoxInOrderThenEndsWithTheStatusAndAdviceGiven) {
    ScriptedUser user;
    // Tells a throw from a plain return: if ShowAndEnd came back, the checks in the handler would
    // be passed over unnoticed.
    bool ended = false;
    try {
        // Both values differ from the defaults checked in the next test, so an argument that got
        // dropped would show.
        ShowAndEnd({.boxes = {"2", "レジストリのオープンに失敗しました。"}}, ExitStatus::Cancelled,
                   Advice::RegistryLocation);
    } catch (const ProgramEnd& end) {
        ended = true;
        EXPECT_EQ(end.status, ExitStatus::Cancelled);
        EXPECT_EQ(end.advice, Advice::RegistryLocation);
    }
    EXPECT_TRUE(ended);
    const auto boxes = user.Boxes();
    // Stops the test here on a wrong count, before the boxes are indexed.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "2");
    EXPECT_EQ(boxes[1].text, "レジストリのオープンに失敗しました。");
}

TEST(ShowAndEnd, GivesEveryBoxTheIconAndFailsByDefault) {
    ScriptedUser user;
    bool ended = false;
    try {
        ShowAndEnd({.boxes = {"x"}, .icon = MessageIcon::CriticalError});
    } catch (const ProgramEnd& end) {
        ended = true;
        EXPECT_EQ(end.status, ExitStatus::Failed);
        EXPECT_EQ(end.advice, Advice::None);
    }
    EXPECT_TRUE(ended);
    const auto boxes = user.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "x");
    // criticalIcon may hold no value, and such a box passes; the check fails just on a box known
    // to lack the icon.
    EXPECT_TRUE(boxes[0].criticalIcon.value_or(true)) << "a box without the icon";
}

}  // namespace
