// The write-back against the real Win32 file services while something else
// acts on the save in the same instants: a program watching its name, the
// game saving over and over, a program holding the backup open.
#include "ProgramEnd.h"
#include "ScriptedUser.h"
#include "TempFolder.h"
#include "Win32Handles.h"
#include "mComm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 40;
constexpr std::size_t kSaveSize = 4096;

std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> bytes) {
    for (std::size_t i = 608; i <= 991; ++i) bytes[i] = 0xFF;
    return bytes;
}

// One run as the program makes it; false when it ended early, as it may
// while something else acts on the save. ended says how, for a failure.
bool PatchOnce(const fs::path& save, std::string* ended = nullptr) {
    ScriptedUser user;
    std::string how = "patched";
    try {
        LoadBytes(save.string());
        for (std::size_t i = 608; i <= 991; ++i) bKey[i] = 0xFF;
        SaveBytes(save.string(), BackupPolicy::KeepOldBytes);
        if (ended != nullptr) *ended = how;
        return true;
    } catch (const ProgramEnd&) {
        how = "ended";
    } catch (const UnplannedFailure& failure) {
        how = failure.Text(Language::English);
    }
    for (const auto& box : user.Boxes()) how += " | " + box.text;
    if (ended != nullptr) *ended = how;
    return false;
}

std::size_t EntriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

}  // namespace

// Whoever looks at the save's name in any instant of a run finds a file.
TEST(SaveUnderLoadOnWindows, TheSavesNameNeverLeadsToNothing) {
    int missing = 0;
    for (int run = 0; run < kRuns; ++run) {
        TempFolder folder;
        const fs::path save = folder.path() / "sav0100.bin";
        const auto original = PatternBytes(kSaveSize);
        WriteFileBytes(save, original);
        std::atomic<bool> done{false};
        std::thread watcher([&] {
            while (!done) {
                if (GetFileAttributesA(save.string().c_str()) == INVALID_FILE_ATTRIBUTES) ++missing;
            }
        });
        const bool patched = PatchOnce(save);
        done = true;
        watcher.join();
        ASSERT_TRUE(patched);
        EXPECT_EQ(ReadFileBytes(save), Patched(original));
        EXPECT_EQ(ReadFileBytes(folder.path() / "sav0100.bin.bak"), original);
        EXPECT_EQ(EntriesIn(folder.path()), 2u);
    }
    EXPECT_EQ(missing, 0) << "looks that found no save";
}

// The game saving again and again through a run, by one way: its last save
// is never lost, no file mixes two versions, and the backup only ever holds
// a whole version the run loaded.
enum class GameWrites { ByRename, InPlace };

class GameSavingDensely : public testing::TestWithParam<GameWrites> {};

TEST_P(GameSavingDensely, ItsLastSaveIsNeverLost) {
    int finished = 0;
    for (int run = 0; run < kRuns; ++run) {
        TempFolder folder;
        const fs::path save = folder.path() / "sav0100.bin";
        const auto version = [](std::uint32_t n) {
            std::vector<std::uint8_t> bytes(kSaveSize, static_cast<std::uint8_t>(n * 7 + 1));
            for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(n >> (8 * i));
            return bytes;
        };
        WriteFileBytes(save, version(0));
        std::atomic<bool> done{false};
        std::atomic<std::uint32_t> last{0};
        std::thread game([&] {
            const fs::path spare = folder.path() / "sav0100.tmp";
            for (std::uint32_t n = 1; !done; ++n) {
                const auto bytes = version(n);
                bool saved = false;
                if (GetParam() == GameWrites::ByRename) {
                    WriteFileBytes(spare, bytes);
                    saved = MoveFileExA(spare.string().c_str(), save.string().c_str(),
                                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
                } else {
                    // As the C runtime opens a file for writing: no delete sharing.
                    FileHandle file(CreateFileA(save.string().c_str(), GENERIC_WRITE,
                                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                FILE_ATTRIBUTE_NORMAL, nullptr));
                    DWORD written = 0;
                    saved = file.valid() &&
                            WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                                      nullptr) &&
                            written == bytes.size();
                }
                if (saved) last = n;
                // From saves back to back to some milliseconds apart, so that
                // runs end both ways.
                Sleep(static_cast<DWORD>(run % 8) * 3);
            }
            fs::remove(spare);
        });
        std::string ended;
        const bool patched = PatchOnce(save, &ended);
        done = true;
        game.join();
        finished += patched ? 1 : 0;
        const auto now = ReadFileBytes(save);
        const auto newest = version(last);
        std::uint32_t held = 0;
        for (int i = 0; i < 4 && i < static_cast<int>(now.size()); ++i)
            held |= static_cast<std::uint32_t>(now[i]) << (8 * i);
        // The game's newest save, or (the run last of all) that save patched.
        EXPECT_TRUE(now == newest || (patched && now == Patched(newest)))
            << "run " << run << ", game's save " << last << "; the save holds version " << held
            << (now == Patched(version(held)) ? ", patched" : "") << "; the run: " << ended
            << "; beside: " << EntriesIn(folder.path()) << " entries";
        const fs::path backup = folder.path() / "sav0100.bin.bak";
        if (fs::exists(backup)) {
            const auto kept = ReadFileBytes(backup);
            std::uint32_t n = 0;
            for (int i = 0; i < 4; ++i) n |= static_cast<std::uint32_t>(kept[i]) << (8 * i);
            EXPECT_EQ(kept, version(n)) << "run " << run << ": the backup mixes versions";
        }
    }
    std::printf("runs that patched: %d of %d\n", finished, kRuns);
}

INSTANTIATE_TEST_SUITE_P(Ways, GameSavingDensely, testing::Values(GameWrites::ByRename, GameWrites::InPlace),
                         [](const auto& tested) {
                             return tested.param == GameWrites::ByRename ? "ByRename" : "InPlace";
                         });

// An indexer or backup tool holding the old backup open: the backup cannot
// take its new bytes, and the run says so with the save as it was.
TEST(SaveUnderLoadOnWindows, BackupHeldOpenByAnotherProgramLeavesTheSaveAsItWas) {
    TempFolder folder;
    const fs::path save = folder.path() / "sav0100.bin";
    const fs::path backup = folder.path() / "sav0100.bin.bak";
    const auto original = PatternBytes(kSaveSize);
    const std::vector<std::uint8_t> older(kSaveSize, 0x33);
    WriteFileBytes(save, original);
    WriteFileBytes(backup, older);
    FileHandle held(CreateFileA(backup.string().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held.valid()) << GetLastError();
    ScriptedUser user;
    LoadBytes(save.string());
    bKey[700] = 0xFF;
    try {
        SaveBytes(save.string(), BackupPolicy::KeepOldBytes);
        ADD_FAILURE() << "the save was replaced while its backup could not be kept";
    } catch (const UnplannedFailure& failure) {
        EXPECT_NE(std::string(failure.what()).find("sav0100.bin.bak"), std::string::npos) << failure.what();
    }
    held.reset();
    EXPECT_EQ(ReadFileBytes(save), original);
    EXPECT_EQ(ReadFileBytes(backup), older);
    EXPECT_EQ(EntriesIn(folder.path()), 2u);
}
