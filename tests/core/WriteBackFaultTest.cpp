// Each file call of the write-back failing in turn, once, in place of the
// platform's (the table DiskCalls the write-back is handed): whatever fails, the save stays the
// original or the patched bytes, whole, the backup absent or the original,
// "Nothing was changed" is said only when nothing was, and a plain run
// afterwards finishes with nothing else left beside them.
#include "DiskSteps.h"
#include "ProgramEnd.h"
#include "ScriptedUser.h"
#include "TempFolder.h"
#include "WriteBack.h"
#include "mComm.h"

#include <gtest/gtest.h>

#ifdef _WIN32
using Overlapped = LPOVERLAPPED;
#else
#include "errors.h"  // FailWith: the backend's own way to set the last error
using Overlapped = void*;
#endif

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

const DiskCalls kPlatform;
int callsBeforeFault = -1;  // -1: none fails
int callsMade = 0;
DWORD faultCode = ERROR_ACCESS_DENIED;
// Every removal refused as well, as by a folder that takes no removal.
bool removalsRefused = false;
// A volume that gives no file a second name (FAT, exFAT): the old file is
// moved away before the new one comes.
bool noSecondName = false;

void SetLastError(DWORD code) {
#ifdef _WIN32
    ::SetLastError(code);
#else
    FailWith(code);
#endif
}

bool FailsNow() {
    ++callsMade;
    if (callsBeforeFault < 0 || callsBeforeFault-- != 0) return false;
    SetLastError(faultCode);
    return true;
}

HANDLE WINAPI CreateFile(LPCSTR a, DWORD b, DWORD c, LPSECURITY_ATTRIBUTES d, DWORD e, DWORD f, HANDLE g) {
    return FailsNow() ? INVALID_HANDLE_VALUE : kPlatform.createFile(a, b, c, d, e, f, g);
}
BOOL WINAPI Read(HANDLE a, LPVOID b, DWORD c, LPDWORD d, Overlapped e) {
    return FailsNow() ? FALSE : kPlatform.readFile(a, b, c, d, e);
}
BOOL WINAPI Write(HANDLE a, LPCVOID b, DWORD c, LPDWORD d, Overlapped e) {
    return FailsNow() ? FALSE : kPlatform.writeFile(a, b, c, d, e);
}
BOOL WINAPI Flush(HANDLE a) { return FailsNow() ? FALSE : kPlatform.flushFile(a); }
DWORD WINAPI Attributes(LPCSTR a) { return FailsNow() ? INVALID_FILE_ATTRIBUTES : kPlatform.attributes(a); }
BOOL WINAPI Move(LPCSTR a, LPCSTR b, DWORD c) { return FailsNow() ? FALSE : kPlatform.moveFile(a, b, c); }
BOOL Replace(LPCSTR a, LPCSTR b, LPCSTR c) {
    if (FailsNow()) return FALSE;
    if (!noSecondName) return kPlatform.replaceKeepingOld(a, b, c);
    SetLastError(kNoSecondName);
    return FALSE;
}
bool RemovalFails() {
    if (FailsNow()) return true;
    if (removalsRefused) SetLastError(ERROR_ACCESS_DENIED);
    return removalsRefused;
}
BOOL WINAPI SetInformation(HANDLE a, FILE_INFO_BY_HANDLE_CLASS b, LPVOID c, DWORD d) {
    return RemovalFails() ? FALSE : kPlatform.setInformation(a, b, c, d);
}
BOOL WINAPI Delete(LPCSTR a) { return RemovalFails() ? FALSE : kPlatform.deleteFile(a); }
BOOL FlushFolder(LPCSTR a) { return FailsNow() ? FALSE : kPlatform.flushFolder(a); }
BOOL Clone(HANDLE a, HANDLE b) { return FailsNow() ? FALSE : kPlatform.cloneFile(a, b); }

constexpr DiskCalls kFaulty{CreateFile, Read,           Write,  Flush,       Attributes, Move,
                            Replace,    SetInformation, Delete, FlushFolder, Clone};

struct Ending {
    bool finished = false;
    std::string message;  // an unplanned failure's, in English
};

// A run as the patch run makes it: bytes 608-991 set to 0xFF, the original
// kept only when that changes a byte.
Ending Patch(const fs::path& save, const DiskCalls& disk = kPlatform) {
    ScriptedUser user;
    Ending ending;
    try {
        LoadBytes(save.string());
        bool changes = false;
        for (std::int64_t i = 608; i <= 991; ++i) {
            changes = changes || bKey[i] != 0xFF;
            bKey[i] = 0xFF;
        }
        WriteBack(save.string(),
                  {.backup = changes ? BackupPolicy::KeepOldBytes : BackupPolicy::None, .disk = disk});
        ending.finished = true;
    } catch (const UnplannedFailure& failure) {
        ending.message = failure.what();
    } catch (const ProgramEnd&) {
    }
    return ending;
}

std::size_t EntriesIn(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(WriteBackWithACallFailing, KeepsTheSaveWholeAndSaysWhatTheFilesHold) {
    const auto original = PatternBytes(5000);
    auto patched = original;
    std::fill(patched.begin() + 608, patched.begin() + 992, 0xFF);
    struct Way {
        DWORD code;
        bool refused;
        bool noLinks;
    };
    for (const auto& [code, refused, noLinks] :
         {Way{ERROR_ACCESS_DENIED, false, false}, Way{ERROR_DISK_FULL, false, false},
          Way{ERROR_DISK_FULL, true, false}, Way{ERROR_ACCESS_DENIED, false, true},
          Way{ERROR_DISK_FULL, true, true}}) {
        faultCode = code;
        noSecondName = noLinks;
        // The calls of a run in which none fails.
        int calls = 0;
        {
            TempFolder folder;
            WriteFileBytes(folder.path() / "sav0100.bin", original);
            callsMade = 0;
            callsBeforeFault = -1;
            removalsRefused = false;
            const Ending clean = Patch(folder.path() / "sav0100.bin", kFaulty);
            ASSERT_TRUE(clean.finished) << clean.message;
            calls = callsMade;
        }
        ASSERT_GT(calls, 8);
        for (int fault = 0; fault < calls; ++fault) {
            SCOPED_TRACE("call " + std::to_string(fault) + " fails with " + std::to_string(code) +
                         (refused ? ", every removal refused" : "") + (noLinks ? ", no second names" : ""));
            TempFolder folder;
            const fs::path save = folder.path() / "sav0100.bin";
            const fs::path backup = folder.path() / "sav0100.bin.bak";
            WriteFileBytes(save, original);
            callsBeforeFault = fault;
            removalsRefused = refused;
            const Ending ending = Patch(save, kFaulty);
            const auto saved = ReadFileBytes(save);
            EXPECT_TRUE(saved == original || saved == patched);
            EXPECT_TRUE(!fs::exists(backup) || ReadFileBytes(backup) == original);
            if (ending.finished) {
                EXPECT_EQ(saved, patched);
                EXPECT_EQ(ReadFileBytes(backup), original);
            }
            EXPECT_EQ(ending.message.find("by another program"), std::string::npos) << ending.message;
            if (ending.message.find("Nothing was changed") != std::string::npos) {
                EXPECT_EQ(saved, original) << ending.message;
                EXPECT_FALSE(fs::exists(backup)) << ending.message;
                EXPECT_EQ(EntriesIn(folder.path()), 1u) << ending.message;
            }
            // A stop before the replace names every file of the run that stays.
            if (!ending.finished && saved == original) {
                for (const auto& entry : fs::directory_iterator(folder.path())) {
                    const std::string name = entry.path().filename().string();
                    if (name.find(".kolvetx-") == std::string::npos) continue;
                    EXPECT_NE(ending.message.find(name), std::string::npos) << ending.message;
                }
            }
            const Ending later = Patch(save);
            EXPECT_TRUE(later.finished) << later.message;
            EXPECT_EQ(ReadFileBytes(save), patched);
            EXPECT_EQ(ReadFileBytes(backup), original);
            EXPECT_EQ(EntriesIn(folder.path()), 2u);
        }
    }
}

// A disk that fills during a write takes the first part of it and refuses the
// rest: the run says the disk is full, not that the device failed.
int shortWritesLeft = 0;
BOOL WINAPI WriteUntilFull(HANDLE a, LPCVOID b, DWORD c, LPDWORD d, Overlapped e) {
    if (shortWritesLeft == 0) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    --shortWritesLeft;
    return kPlatform.writeFile(a, b, c > 1 ? c / 2 : c, d, e);
}

TEST(WriteBackOnADiskThatFills, SaysTheDiskIsFull) {
    const auto original = PatternBytes(5000);
    TempFolder folder;
    const fs::path save = folder.path() / "sav0100.bin";
    WriteFileBytes(save, original);
    for (const int takes : {1, 3}) {
        SCOPED_TRACE(std::to_string(takes) + " short writes");
        shortWritesLeft = takes;
        DiskCalls fills = kPlatform;
        fills.writeFile = WriteUntilFull;
        const Ending ending = Patch(save, fills);
        EXPECT_FALSE(ending.finished);
        EXPECT_NE(ending.message.find("(error 112)"), std::string::npos) << ending.message;
        EXPECT_EQ(ReadFileBytes(save), original);
        EXPECT_EQ(EntriesIn(folder.path()), 1u) << ending.message;
    }
}

}  // namespace
