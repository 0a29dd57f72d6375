// A run cut short between moving the save aside and moving the new file in:
// the next run finds only the run's .old, .bak and .new beside the save's name.
#include "DiskSteps.h"
#include "SymbolicLink.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

const std::vector<std::uint8_t> kOriginal(1024, 0x12);
const std::vector<std::uint8_t> kPatched(1024, 0xFF);

// What such a run leaves, with token as its token.
void LeaveCutShortRun(const fs::path& save, const std::string& token) {
    const std::string files = save.string() + ".kolvetx-" + token;
    WriteFileBytes(files + ".old", kOriginal);
    WriteFileBytes(files + ".bak", kOriginal);
    WriteFileBytes(files + ".new", kPatched);
}

}  // namespace

TEST(PutBackInterrupted, PutsTheOnlyOldFileBackUnderTheSavesName) {
    TempFolder folder;
    const fs::path save = folder.path() / "sav0100.bin";
    LeaveCutShortRun(save, "1a2b-3c4d");
    // Names a run never gives stay out of it.
    WriteFileBytes(save.string() + ".kolvetx-mine.old", kPatched);
    WriteFileBytes(save.string() + ".old", kPatched);

    const InterruptedSave found = PutBackInterrupted(save.string());

    EXPECT_EQ(found.outcome, InterruptedSave::Outcome::PutBack);
    ASSERT_EQ(found.candidates.size(), 1u);
    EXPECT_EQ(found.candidates.front(), save.string() + ".kolvetx-1a2b-3c4d.old");
    EXPECT_EQ(ReadFileBytes(save), kOriginal);
    EXPECT_FALSE(fs::exists(found.candidates.front()));
    EXPECT_EQ(ReadFileBytes(save.string() + ".kolvetx-1a2b-3c4d.new"), kPatched);
}

TEST(PutBackInterrupted, LeavesEverythingWhenTheSavesNameIsTaken) {
    TempFolder folder;
    const fs::path save = folder.path() / "sav0100.bin";
    LeaveCutShortRun(save, "1a2b-3c4d");
    WriteFileBytes(save, kPatched);

    const InterruptedSave found = PutBackInterrupted(save.string());

    EXPECT_EQ(found.outcome, InterruptedSave::Outcome::NothingFound);
    EXPECT_EQ(ReadFileBytes(save), kPatched);
    EXPECT_TRUE(fs::exists(save.string() + ".kolvetx-1a2b-3c4d.old"));
}

TEST(PutBackInterrupted, FindsNothingWithoutAnOldFile) {
    TempFolder folder;
    const fs::path save = folder.path() / "sav0100.bin";
    WriteFileBytes(save.string() + ".kolvetx-1a2b-3c4d.bak", kOriginal);

    const InterruptedSave found = PutBackInterrupted(save.string());

    EXPECT_EQ(found.outcome, InterruptedSave::Outcome::NothingFound);
    EXPECT_TRUE(found.candidates.empty());
    EXPECT_FALSE(fs::exists(save));
}

TEST(PutBackInterrupted, PutsNothingBackFromTwoRuns) {
    TempFolder folder;
    const fs::path save = folder.path() / "sav0100.bin";
    LeaveCutShortRun(save, "1a2b-3c4d");
    LeaveCutShortRun(save, "5e6f-7a8b");

    const InterruptedSave found = PutBackInterrupted(save.string());

    EXPECT_EQ(found.outcome, InterruptedSave::Outcome::Doubtful);
    EXPECT_EQ(found.candidates.size(), 2u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(save)));
    for (const std::string& candidate : found.candidates) EXPECT_EQ(ReadFileBytes(candidate), kOriginal);
}

TEST(PutBackInterrupted, PutsNoLinkBack) {
    TempFolder folder;
    const fs::path save = folder.path() / "sav0100.bin";
    const fs::path link = save.string() + ".kolvetx-1a2b-3c4d.old";
    WriteFileBytes(folder.path() / "elsewhere.bin", kOriginal);
    // A drive that takes no link (FAT) takes no symbolic one either, and
    // fusefat hangs, for every program after, once ln tries one there.
    std::error_code noLinks;
    fs::create_hard_link(folder.path() / "elsewhere.bin", folder.path() / "link-probe", noLinks);
    if (noLinks) GTEST_SKIP() << "the drive takes no link (FAT): " << noLinks.message();
    fs::remove(folder.path() / "link-probe");
    MakeSymbolicLink("elsewhere.bin", link);
    // Under Wine, removing a folder that holds a Linux symbolic link never
    // ends (std::filesystem::remove_all), so the link goes first, by itself.
    struct RemoveFirst {
        fs::path link;
        ~RemoveFirst() {
            std::error_code ignored;
            fs::remove(link, ignored);
        }
    } removeFirst{link};

    const InterruptedSave found = PutBackInterrupted(save.string());

    EXPECT_EQ(found.outcome, InterruptedSave::Outcome::Doubtful);
    ASSERT_EQ(found.candidates.size(), 1u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(save)));
    EXPECT_TRUE(fs::exists(fs::symlink_status(found.candidates.front())));
    EXPECT_EQ(ReadFileBytes(folder.path() / "elsewhere.bin"), kOriginal);
}

TEST(PutBackInterrupted, PutsNoFolderBack) {
    TempFolder folder;
    const fs::path save = folder.path() / "sav0100.bin";
    fs::create_directory(save.string() + ".kolvetx-1a2b-3c4d.old");

    const InterruptedSave found = PutBackInterrupted(save.string());

    EXPECT_EQ(found.outcome, InterruptedSave::Outcome::Doubtful);
    EXPECT_FALSE(fs::exists(fs::symlink_status(save)));
    EXPECT_TRUE(fs::is_directory(save.string() + ".kolvetx-1a2b-3c4d.old"));
}
