// The write-back's outcome table, walked whole: every stage a run can stop
// at, with every thing the save's and the backup's names can hold and with
// or without files of runs left, has a message, and the message says what
// the files hold.
#include "WriteBack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr Stage kStages[] = {Stage::Locked,        Stage::BackupCopyWritten, Stage::NewFileWritten,
                             Stage::BackupInPlace, Stage::Exchanged,         Stage::OldFileGone};
constexpr SaveHolds kSaves[] = {SaveHolds::Loaded, SaveHolds::Patched, SaveHolds::AnothersSave,
                                SaveHolds::NotLookedAt};
constexpr BakHolds kBackups[] = {BakHolds::Absent, BakHolds::Older, BakHolds::Original,
                                 BakHolds::OriginalWrittenNow};

bool Says(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(WriteBackOutcomes, EveryStopHasAMessageThatSaysWhatTheFilesHold) {
    const std::string backup = "C:\\game\\sav\\sav0100.bin.bak";
    const std::vector<std::vector<std::string>> leftSets = {
        {}, {"C:\\game\\sav\\sav0100.bin.kolvetx-1f-2a.bak", "C:\\game\\sav\\sav0100.bin.kolvetx-1f-2a.new"}};
    for (const Stage stage : kStages) {
        for (const SaveHolds save : kSaves) {
            for (const BakHolds bak : kBackups) {
                for (const auto& left : leftSets) {
                    for (const bool cleared : {false, true}) {
                        const Findings found{stage, save, bak, left, cleared};
                        const UnplannedFailure said(WhatTheFilesHold(found, backup));
                        const std::string english = said.Text(Language::English);
                        const std::string japanese = said.Text(Language::Japanese);
                        SCOPED_TRACE(english);
                        ASSERT_FALSE(japanese.empty());
                        ASSERT_NE(japanese, english);
                        // Nothing was changed only while it is so: the save as
                        // loaded, the backup as the run found it, no run file left.
                        const bool untouched = save == SaveHolds::Loaded &&
                                               bak != BakHolds::OriginalWrittenNow && left.empty() &&
                                               !cleared;
                        EXPECT_EQ(Says(english, "Nothing was changed"), untouched);
                        EXPECT_EQ(Says(japanese, "何も変更していません"), untouched);
                        for (const std::string& name : left) {
                            EXPECT_TRUE(Says(english, name));
                            EXPECT_TRUE(Says(japanese, name));
                        }
                        // A backup this run wrote is named wherever the save is not the patched one.
                        if (bak == BakHolds::OriginalWrittenNow) {
                            EXPECT_TRUE(Says(english, backup));
                        }
                        switch (save) {
                            case SaveHolds::Loaded:
                                EXPECT_TRUE(Says(english, "not changed") ||
                                            Says(english, "Nothing was changed"));
                                break;
                            case SaveHolds::Patched:
                                EXPECT_TRUE(Says(english, "The save is patched"));
                                EXPECT_EQ(Says(english, backup),
                                          bak == BakHolds::Original || bak == BakHolds::OriginalWrittenNow);
                                break;
                            case SaveHolds::AnothersSave:
                                EXPECT_TRUE(Says(english, "Another program's save is in place"));
                                EXPECT_TRUE(Says(english, "not patched"));
                                break;
                            case SaveHolds::NotLookedAt:
                                EXPECT_TRUE(Says(english, "could not be looked at"));
                                EXPECT_FALSE(Says(english, "is patched"));
                                break;
                        }
                    }
                }
            }
        }
    }
}

}  // namespace
