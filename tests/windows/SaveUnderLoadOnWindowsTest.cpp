// The write-back against the real Win32 file services while something else
// acts on the save in the same instants: a program watching its name, the
// game saving over and over, a program holding the backup open.
#include "FileCalls.h"
#include "ProgramEnd.h"
#include "SaveBuffer.h"
#include "ScriptedUser.h"
#include "TempFolder.h"
#include "Win32Handles.h"
#include "mComm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 40;
constexpr std::size_t kSaveSize = 4096;

std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> bytes) {
    if (bytes.size() > 991) std::fill(bytes.begin() + 608, bytes.begin() + 992, std::uint8_t{0xFF});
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

// Save n of the game: whole, numbered in its first four bytes.
std::vector<std::uint8_t> Version(std::uint32_t n) {
    std::vector<std::uint8_t> bytes(kSaveSize, static_cast<std::uint8_t>(n * 7 + 1));
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(n >> (8 * i));
    return bytes;
}

std::uint32_t VersionIn(const std::vector<std::uint8_t>& bytes) {
    std::uint32_t n = 0;
    for (int i = 0; i < 4 && i < static_cast<int>(bytes.size()); ++i)
        n |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
    return n;
}

enum class GameWrites { ByRename, InPlace };

std::string Named(GameWrites way) { return way == GameWrites::ByRename ? "ByRename" : "InPlace"; }

// One save of the game, one way; false when Windows refused it.
bool GameSaves(GameWrites way, const fs::path& save, std::uint32_t n) {
    const auto bytes = Version(n);
    if (way == GameWrites::ByRename) {
        const fs::path spare = save.parent_path() / "sav0100.tmp";
        WriteFileBytes(spare, bytes);
        if (MoveFileExA(spare.string().c_str(), save.string().c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        fs::remove(spare);
        return false;
    }
    // As the C runtime opens a file for writing: no delete sharing.
    FileHandle file(CreateFileA(save.string().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    return file.valid() &&
           WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

bool TakesHardLinks(const fs::path& folder) {
    const fs::path probe = folder / "link-probe";
    WriteFileBytes(probe, {1});
    const bool linked =
        CreateHardLinkA((folder / "link-probe-2").string().c_str(), probe.string().c_str(), nullptr);
    fs::remove(folder / "link-probe-2");
    fs::remove(probe);
    return linked;
}

void ExpectWholeBackup(const fs::path& folder, const std::string& where) {
    const fs::path backup = folder / "sav0100.bin.bak";
    if (!fs::exists(backup)) return;
    const auto kept = ReadFileBytes(backup);
    EXPECT_EQ(kept, Version(VersionIn(kept))) << where << ": the backup mixes versions";
}

}  // namespace

// Whoever looks at the save's name in any instant of a run finds a file.
// KOLVETX_RENAME_TAKES_NAME_FIRST names a drive whose rename over a file
// takes the old name away before it gives it again (ntfs-3g does, for
// rename(2) itself): there a look may find nothing in that instant, and then
// the old file must still have its second name, the run's .old. Two looks
// are no snapshot: where the second finds no .old either, the gap may have
// ended between them and the old file gone, so the save's name is looked at
// once more, without opening it (an open would refuse the run's rename), and
// must lead to a file of the save's size. Where a drive gives no second name
// (FAT, exFAT), the old file moves to the run's .old before the new one
// comes: there too a look may find nothing, but only with the .old there.
TEST(SaveUnderLoadOnWindows, TheSavesNameNeverLeadsToNothing) {
    const char* gapAllowed = std::getenv("KOLVETX_RENAME_TAKES_NAME_FIRST");
    const bool noSecondName = [] {
        TempFolder probe;
        return !TakesHardLinks(probe.path());
    }();
    const bool renameTakesNameFirst = (gapAllowed != nullptr && *gapAllowed == '1') || noSecondName;
    int missing = 0;
    int missingWithoutOld = 0;
    int gapEndedBetweenLooks = 0;
    for (int run = 0; run < kRuns; ++run) {
        TempFolder folder;
        const fs::path save = folder.path() / "sav0100.bin";
        const auto original = PatternBytes(kSaveSize);
        WriteFileBytes(save, original);
        std::atomic<bool> done{false};
        std::thread watcher([&] {
            while (!done) {
                if (GetFileAttributesA(save.string().c_str()) != INVALID_FILE_ATTRIBUTES) continue;
                ++missing;
                WIN32_FIND_DATAA found{};
                const std::string old = (folder.path() / "sav0100.bin.kolvetx-*.old").string();
                const HANDLE search = FindFirstFileA(old.c_str(), &found);
                if (search != INVALID_HANDLE_VALUE) {
                    FindClose(search);
                    continue;
                }
                WIN32_FILE_ATTRIBUTE_DATA again{};
                if (GetFileAttributesExA(save.string().c_str(), GetFileExInfoStandard, &again) &&
                    (again.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && again.nFileSizeHigh == 0 &&
                    again.nFileSizeLow == kSaveSize) {
                    ++gapEndedBetweenLooks;
                } else {
                    ++missingWithoutOld;
                }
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
    std::printf(
        "looks that found no save: %d, with no second name of the old file: %d, the save whole again at "
        "the next look: %d\n",
        missing, missingWithoutOld, gapEndedBetweenLooks);
    EXPECT_EQ(missingWithoutOld, 0) << "looks that found neither the save nor its old file";
    if (!renameTakesNameFirst) {
        EXPECT_EQ(missing, 0) << "looks that found no save";
    }
}

// The game saving again and again through a run, by one way: its last save
// is kept but for the one instant docs/guarantees.md names, no file mixes two
// versions, and the backup only ever holds a whole version.
class GameSavingDensely : public testing::TestWithParam<GameWrites> {};

TEST_P(GameSavingDensely, ItsLastSaveIsKeptButInTheNamedInstant) {
    int finished = 0;
    int lostInTheGap = 0;
    for (int run = 0; run < kRuns; ++run) {
        TempFolder folder;
        const fs::path save = folder.path() / "sav0100.bin";
        WriteFileBytes(save, Version(0));
        std::atomic<bool> done{false};
        std::atomic<std::uint32_t> last{0};
        std::thread game([&] {
            for (std::uint32_t n = 1; !done; ++n) {
                if (GameSaves(GetParam(), save, n)) last = n;
                // From saves back to back to some milliseconds apart, so that
                // runs end both ways.
                Sleep(static_cast<DWORD>(run % 8) * 3);
            }
        });
        std::string ended;
        const bool patched = PatchOnce(save, &ended);
        done = true;
        game.join();
        finished += patched ? 1 : 0;
        const auto now = ReadFileBytes(save);
        const auto newest = Version(last);
        const std::uint32_t held = VersionIn(now);
        // The game's newest save, or (the run last of all) that save patched.
        const bool kept = now == newest || (patched && now == Patched(newest));
        // Else only the run's rename replacing the game's later saves, in the
        // instant between the old file's second name and that rename, which
        // GameSavingAtEachCall shows call by call: the save is what the run
        // wrote, and nothing else lost them.
        const bool written = std::equal(now.begin(), now.end(), bKey.data(), bKey.data() + bKey.size());
        // Where the drive takes no second name (exFAT, FAT), the old file
        // leaves the name before its last comparison: a save written in place
        // is never in that instant.
        const bool inTheGap = GetParam() == GameWrites::ByRename && patched && held < last && written;
        lostInTheGap += !kept && inTheGap ? 1 : 0;
        EXPECT_TRUE(kept || inTheGap)
            << "run " << run << ", game's save " << last << "; the save holds version " << held
            << (now == Patched(Version(held)) ? ", patched" : "") << "; the run: " << ended
            << "; beside: " << EntriesIn(folder.path()) << " entries";
        ExpectWholeBackup(folder.path(), "run " + std::to_string(run));
    }
    std::printf("runs that patched: %d of %d; game saves lost in the named instant: %d\n", finished, kRuns,
                lostInTheGap);
}

INSTANTIATE_TEST_SUITE_P(Ways, GameSavingDensely, testing::Values(GameWrites::ByRename, GameWrites::InPlace),
                         [](const auto& tested) { return Named(tested.param); });

// The game saving once, in the instant before each file call of a run in
// turn: enumerated, not sampled. Its save is lost in one instant only, the
// one docs/guarantees.md names (after the old file's second name, before the rename
// over the save); before any other call, the save ends as the game's or as
// that save patched, and a refused game save leaves the run's own outcome.
class GameSavingAtEachCall : public testing::TestWithParam<GameWrites> {};

TEST_P(GameSavingAtEachCall, LosesItOnlyInTheNamedInstant) {
    std::vector<std::string> calls;
    {
        TempFolder folder;
        const fs::path save = folder.path() / "sav0100.bin";
        WriteFileBytes(save, Version(0));
        FileCalls listed([&](std::string_view name) { calls.emplace_back(name); });
        ASSERT_TRUE(PatchOnce(save));
    }
    ASSERT_FALSE(calls.empty()) << "no file call was seen: the import table was not patched";
    int gaps = 0;
    int refused = 0;
    // Before which calls, as runs of call numbers: where the run held the save open.
    std::string refusedAt;
    std::size_t runStart = 0;
    std::size_t runEnd = 0;
    const auto endRun = [&] {
        if (runStart == 0) return;
        refusedAt += (refusedAt.empty() ? "" : ", ") + std::to_string(runStart) +
                     (runEnd > runStart ? "-" + std::to_string(runEnd) : "") + " " + calls[runStart - 1];
        runStart = 0;
    };
    for (std::size_t k = 1; k <= calls.size(); ++k) {
        TempFolder folder;
        const fs::path save = folder.path() / "sav0100.bin";
        WriteFileBytes(save, Version(0));
        std::size_t seen = 0;
        std::string held;
        std::string before;
        bool saved = false;
        std::string ended;
        bool patched = false;
        {
            FileCalls game([&](std::string_view name) {
                if (++seen == k) {
                    held = name;
                    saved = GameSaves(GetParam(), save, 1);
                } else if (seen < k) {
                    before = name;
                }
            });
            patched = PatchOnce(save, &ended);
        }
        const std::string where =
            "before call " + std::to_string(k) + " (" + held + ", after " + before + ")";
        // Where the drive gives no second name, the old file moves away
        // first, and a save the game makes then is never replaced.
        const bool gap = GetParam() == GameWrites::ByRename && held == "MoveFileExA" &&
                         before == "CreateHardLinkA" && TakesHardLinks(folder.path());
        gaps += gap ? 1 : 0;
        refused += saved ? 0 : 1;
        if (!saved && runStart != 0 && runEnd + 1 == k) {
            runEnd = k;
        } else if (!saved) {
            endRun();
            runStart = runEnd = k;
        }
        const auto now = ReadFileBytes(save);
        const auto& game = Version(saved ? 1 : 0);
        const bool kept = now == game || (patched && now == Patched(game));
        if (gap) {
            // What docs/guarantees.md says no program can promise on Windows.
            EXPECT_TRUE(saved && patched && now == Patched(Version(0))) << where << ": the run: " << ended;
        } else {
            EXPECT_TRUE(kept) << where << ": the game's save " << (saved ? "made" : "refused")
                              << "; the save holds version " << VersionIn(now)
                              << (now == Patched(Version(VersionIn(now))) ? ", patched" : "")
                              << "; the run: " << ended;
        }
        ExpectWholeBackup(folder.path(), where);
    }
    TempFolder probe;
    EXPECT_EQ(gaps, GetParam() == GameWrites::ByRename && TakesHardLinks(probe.path()) ? 1 : 0)
        << "instants between the second name and the rename";
    endRun();
    std::printf("file calls held: %zu; game saves Windows refused: %d (before calls %s)\n", calls.size(),
                refused, refusedAt.empty() ? "none" : refusedAt.c_str());
}

INSTANTIATE_TEST_SUITE_P(Ways, GameSavingAtEachCall,
                         testing::Values(GameWrites::ByRename, GameWrites::InPlace),
                         [](const auto& tested) { return Named(tested.param); });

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

// A program holding the save open with every kind of sharing: Wine will not
// rename over a file that is open at all, so the run is refused, and the
// refusal leaves no file of the run beside the save, while it is held and
// once it is let go (a second name made before the refused rename would stay
// until then): only the backup, which holds the original and is named.
TEST(SaveUnderLoadOnWindows, HeldOpenWithEverySharingIsRefusedLeavingNothing) {
    // Each refused run takes some 4 s under Wine; the refusal comes at the
    // same step on every one.
    constexpr int kTries = 4;
    const auto runFiles = [](const fs::path& folder) {
        std::string names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name != "sav0100.bin" && name != "sav0100.bin.bak") names += " " + name;
        }
        return names;
    };
    int leftWhileHeld = 0;
    int leftAfter = 0;
    for (int run = 0; run < kTries; ++run) {
        TempFolder folder;
        const fs::path save = folder.path() / "sav0100.bin";
        const auto original = PatternBytes(kSaveSize);
        WriteFileBytes(save, original);
        FileHandle held(CreateFileA(save.string().c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held.valid()) << GetLastError();
        std::string ended;
        EXPECT_FALSE(PatchOnce(save, &ended)) << "run " << run;
        const std::string whileHeld = runFiles(folder.path());
        held.reset();
        const std::string after = runFiles(folder.path());
        leftWhileHeld += whileHeld.empty() ? 0 : 1;
        leftAfter += after.empty() ? 0 : 1;
        EXPECT_EQ(ReadFileBytes(save), original) << "run " << run << ": " << ended;
        const fs::path backup = folder.path() / "sav0100.bin.bak";
        if (fs::exists(backup)) {
            EXPECT_EQ(ReadFileBytes(backup), original) << "run " << run;
            EXPECT_NE(ended.find("sav0100.bin.bak"), std::string::npos) << ended;
        }
        EXPECT_TRUE(whileHeld.empty() && after.empty()) << "run " << run << " left, while held:" << whileHeld
                                                        << "; after:" << after << "; the run: " << ended;
    }
    std::printf("refused runs: %d; runs that left files while the save was held: %d, after: %d\n", kTries,
                leftWhileHeld, leftAfter);
}

// The game saving by rename every 30-500 ms while runs patch the save: Wine
// refuses a rename over a file that any program has open, and each look of a
// run at the save opens it for an instant, so a game save that lands in one
// is refused. They are counted; the game's last save is kept all the same,
// but in the instant no program can close.
TEST(SaveUnderLoadOnWindows, GameSavingByRenameNowAndThen) {
    int refused = 0;
    int saves = 0;
    int finished = 0;
    for (int run = 0; run < kRuns; ++run) {
        TempFolder folder;
        const fs::path save = folder.path() / "sav0100.bin";
        WriteFileBytes(save, Version(0));
        std::atomic<bool> done{false};
        std::atomic<std::uint32_t> last{0};
        std::thread game([&, run] {
            std::uint32_t n = 1;
            for (int k = 0; !done; ++k, ++n) {
                // Fixed per run, so the runs are the same each time.
                Sleep(static_cast<DWORD>(30 + (run * 97 + k * 31) % 471));
                if (done) break;
                ++saves;
                if (GameSaves(GameWrites::ByRename, save, n)) {
                    last = n;
                } else {
                    ++refused;
                }
            }
        });
        Sleep(static_cast<DWORD>((run * 53) % 400));
        std::string ended;
        const bool patched = PatchOnce(save, &ended);
        Sleep(300);
        done = true;
        game.join();
        finished += patched ? 1 : 0;
        const auto now = ReadFileBytes(save);
        // Or the instant no program can close (GameSavingAtEachCall).
        const bool written = std::equal(now.begin(), now.end(), bKey.data(), bKey.data() + bKey.size());
        EXPECT_TRUE(now == Version(last) || (patched && (now == Patched(Version(last)) || written)))
            << "run " << run << ", game's save " << last << "; the save holds version " << VersionIn(now)
            << "; the run: " << ended;
    }
    std::printf("runs that patched: %d of %d; game saves: %d, refused by Windows: %d\n", finished, kRuns,
                saves, refused);
}

// Whether a move dates the file anew, as fusefat does (to FAT's 2 seconds):
// the file is written, the drive's second waited out, then it moves.
bool MoveDatesAFileAnew(const fs::path& folder) {
    const fs::path before = folder / "dating-probe";
    const fs::path after = folder / "dating-probe.moved";
    WriteFileBytes(before, {1});
    Sleep(2100);
    const FileIdentity written = IdentityByName(before.string());
    MoveFileExA(before.string().c_str(), after.string().c_str(), 0);
    const FileIdentity moved = IdentityByName(after.string());
    fs::remove(after);
    return moved.lastWrite != written.lastWrite;
}

// What the write-back takes from Wine where a drive gives no second name: the
// old file moved away is refused while a program holds it open without
// delete sharing (the game, as the C runtime opens it), and a handle that
// shares deletion follows the file to its new name and writes there, so the
// old file is compared again before it goes. On fusefat such a write puts
// the file's folder entry back where its old name was: the name comes out
// mangled ("oved", "~1" seen) and the drive may hang for every program after,
// so it is not tried where a move dates a file anew; the run meets it only
// with a game sharing deletion that writes in that instant.
TEST(SaveUnderLoadOnWindows, MovingTheSaveAwayMeetsItsOpenHandles) {
    struct Case {
        const char* name;
        DWORD share;
        bool moves;
    };
    const Case cases[] = {
        {"read and write sharing", FILE_SHARE_READ | FILE_SHARE_WRITE, false},
        {"every sharing", FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
    };
    bool writeAfterTheMove = true;
    {
        TempFolder probe;
        if (!TakesHardLinks(probe.path()) && MoveDatesAFileAnew(probe.path())) writeAfterTheMove = false;
    }
    for (const Case& tried : cases) {
        TempFolder folder;
        const fs::path save = folder.path() / "sav0100.bin";
        const fs::path moved = folder.path() / "sav0100.bin.moved";
        WriteFileBytes(save, Version(0));
        FileHandle held(CreateFileA(save.string().c_str(), GENERIC_WRITE, tried.share, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(held.valid()) << GetLastError();
        const bool movedAway = MoveFileExA(save.string().c_str(), moved.string().c_str(), 0);
        const DWORD code = GetLastError();
        EXPECT_EQ(movedAway, tried.moves)
            << tried.name << ": " << code << (TakesHardLinks(folder.path()) ? "" : " (no hard links)");
        if (!movedAway) {
            EXPECT_EQ(code, static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << tried.name;
            continue;
        }
        EXPECT_FALSE(fs::exists(save)) << tried.name;
        if (!writeAfterTheMove) {
            held.reset();
            EXPECT_EQ(ReadFileBytes(moved), Version(0)) << tried.name;
            std::printf(
                "a write through a handle taken before the move: not tried, the drive dates a moved file "
                "anew (fusefat)\n");
            continue;
        }
        const auto bytes = Version(1);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(held.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
        held.reset();
        EXPECT_EQ(ReadFileBytes(moved), bytes) << tried.name;
        EXPECT_FALSE(fs::exists(save)) << tried.name;
    }
}

// What a move leaves of a file where a drive gives no second name, which the
// write-back tells the moved save by: its volume, its length and its bytes.
// fusefat dates a moved file anew (to FAT's 2 seconds) and keeps its index,
// exfat-fuse keeps both; FAT on Windows numbers a file by its folder entry.
// So those files are dated to the second, where the run keeps the loaded
// bytes and compares them, never the dates alone. The write waits out the
// drive's second first, so a move that dates the file anew is seen.
TEST(SaveUnderLoadOnWindows, WhatAMoveKeepsOfAFile) {
    TempFolder folder;
    const fs::path before = folder.path() / "sav0100.bin";
    const fs::path after = folder.path() / "sav0100.bin.moved";
    WriteFileBytes(before, Version(3));
    const bool noSecondName = !TakesHardLinks(folder.path());
    if (noSecondName) Sleep(2100);
    const FileIdentity written = IdentityByName(before.string());
    ASSERT_TRUE(written.exists());
    ASSERT_TRUE(MoveFileExA(before.string().c_str(), after.string().c_str(), MOVEFILE_WRITE_THROUGH))
        << GetLastError();
    const FileIdentity moved = IdentityByName(after.string());
    EXPECT_EQ(moved.volume, written.volume);
    EXPECT_EQ(moved.size, written.size);
    EXPECT_EQ(ReadFileBytes(after), Version(3));
    if (noSecondName) {
        EXPECT_TRUE(written.CoarseTimes() && moved.CoarseTimes()) << "a drive without hard links dated finer";
    }
    const auto kept = [](bool same) { return same ? "kept" : "changed"; };
    std::printf("a move on a drive %s hard links: index %s, write time %s, change time %s\n",
                noSecondName ? "without" : "with", kept(moved.index == written.index),
                kept(moved.lastWrite == written.lastWrite), kept(moved.change == written.change));
}

// Wine refuses a rename over a file open in any form, even one with no
// access and every sharing (error 5): each look of a run that opens the save
// is an instant in which the game's MoveFileEx over it fails, so the game's
// refused saves are counted (GameSavingByRenameNowAndThen), not ruled out.
TEST(SaveUnderLoadOnWindows, RenameOverAnOpenFile) {
    struct Case {
        const char* name;
        DWORD access;
        DWORD share;
    };
    constexpr DWORD kAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const Case cases[] = {
        {"no access, every sharing", 0, kAll},
        {"attributes, every sharing", FILE_READ_ATTRIBUTES, kAll},
        {"read, every sharing", GENERIC_READ, kAll},
        {"read, delete sharing", GENERIC_READ, FILE_SHARE_DELETE},
        {"delete, every sharing", DELETE, kAll},
        {"read and delete, read and delete sharing", GENERIC_READ | DELETE,
         FILE_SHARE_READ | FILE_SHARE_DELETE},
    };
    for (const Case& tried : cases) {
        TempFolder folder;
        const fs::path save = folder.path() / "sav0100.bin";
        const fs::path spare = folder.path() / "sav0100.tmp";
        WriteFileBytes(save, Version(0));
        WriteFileBytes(spare, Version(1));
        for (DWORD flags : {DWORD{0}, DWORD{FILE_FLAG_OPEN_REPARSE_POINT}}) {
            FileHandle held(CreateFileA(save.string().c_str(), tried.access, tried.share, nullptr,
                                        OPEN_EXISTING, flags, nullptr));
            ASSERT_TRUE(held.valid()) << GetLastError();
            const bool renamed =
                MoveFileExA(spare.string().c_str(), save.string().c_str(), MOVEFILE_REPLACE_EXISTING);
            std::printf("rename over a file open with %s%s: %s (%lu)\n", tried.name,
                        flags != 0 ? ", reparse point" : "", renamed ? "renamed" : "refused",
                        static_cast<unsigned long>(renamed ? 0 : GetLastError()));
            EXPECT_FALSE(renamed) << tried.name;
            if (renamed) WriteFileBytes(spare, Version(1));
        }
    }
}
