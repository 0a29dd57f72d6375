// The write-back: how a run replaces the save with bKey, as a few stages on
// disk, and what it says when it stops at any of them (WriteBack.cpp).
#pragma once

#include "DiskSteps.h"
#include "Messages.h"
#include "ProgramEnd.h"
#include "mComm.h"

#include <string>
#include <vector>

// What the run has done on disk, in order. Each stage is one step.
enum class Stage {
    Locked,             // the save locked; earlier runs' copies cleared
    BackupCopyWritten,  // the loaded bytes copied and flushed under a name of the run's
    NewFileWritten,     // the patched bytes written and flushed under a name of the run's
    BackupInPlace,      // the copy renamed to the backup's name, folder flushed
    Exchanged,          // the patched file under the save's name, the old one under the run's
    OldFileGone,        // the old file removed, folder flushed
};

// What the save's name holds when the run stops.
enum class SaveHolds { Loaded, Patched, AnothersSave, NotLookedAt };
// What the backup's name holds then.
enum class BakHolds { Absent, Older, Original, OriginalWrittenNow };

// What bKey holds for the write-back: the patched bytes, or the original put
// back from the backup (the messages then say "restored", never "patched").
enum class NewBytes { Patched, Original };

struct Findings {
    Stage stage;
    SaveHolds save;
    BakHolds bak;
    // Files of this program's runs that stay beside the save (UTF-8).
    std::vector<std::string> runFilesLeft;
    // Copies that earlier runs left, removed by this one.
    bool copiesCleared = false;
    NewBytes writing = NewBytes::Patched;
};

// What the files hold once a run stopped: the sentences that end every
// message of a stopped write-back, from the outcome table. backup is the
// backup's name (UTF-8).
std::vector<MessagePart> WhatTheFilesHold(const Findings& found, const std::string& backup);

// How a write-back goes: the backup it keeps, what bKey holds, bytes a run
// of another kind may have left beside the save (a restore's: the patched
// form of what it puts back), and the file calls it makes on the disk.
struct WriteBackOrder {
    BackupPolicy backup = BackupPolicy::None;
    NewBytes bytes = NewBytes::Patched;
    const std::vector<BYTE>& alsoKnown = kNoBytes;
    const DiskCalls& disk = kPlatformDisk;

    static const std::vector<BYTE> kNoBytes;
    static const DiskCalls kPlatformDisk;
};

// Replaces the file at path with bKey; SaveBytes tells how.
void WriteBack(const std::string& path, const WriteBackOrder& order);
