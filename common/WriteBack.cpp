#include "WriteBack.h"

#include "DiskSteps.h"
#include "FileFailure.h"
#include "MessageBox.h"
#include "NameSwap.h"
#include "Notes.h"
#include "PathLength.h"
#include "ProgramEnd.h"
#include "SystemErrorText.h"
#include "TextCodec.h"

#include <optional>

const std::vector<BYTE> WriteBackOrder::kNoBytes;
const DiskCalls WriteBackOrder::kPlatformDisk;

namespace {

// The outcome table: what the files hold once a run stopped decides the
// sentence that ends its message. The stage reached says which of them can
// have changed (the backup from BackupInPlace on, the save from Exchanged on)
// and the run looks at the rest; the first row that matches speaks. Every
// combination matches a row (the unit test walks them all).
enum class Left { Any, None, Some };
enum class Bak { Any, Original, WrittenNow };
struct Row {
    SaveHolds save;
    Bak bak;
    Left left;
    MessageId says;  // takes {1} the backup
};
constexpr Row kOutcomes[] = {
    {SaveHolds::Loaded, Bak::WrittenNow, Left::Any, MessageId::BackupNowHoldsLoaded},
    {SaveHolds::Loaded, Bak::Any, Left::None, MessageId::NothingChanged},
    {SaveHolds::Loaded, Bak::Any, Left::Some, MessageId::SaveNotChanged},
    {SaveHolds::Patched, Bak::Original, Left::Any, MessageId::PatchedWithBackup},
    {SaveHolds::Patched, Bak::Any, Left::Any, MessageId::PatchedNoBackup},
    {SaveHolds::AnothersSave, Bak::Original, Left::Any, MessageId::AnothersSaveWithBackup},
    {SaveHolds::AnothersSave, Bak::Any, Left::Any, MessageId::AnothersSaveKept},
    {SaveHolds::NotLookedAt, Bak::Original, Left::Any, MessageId::SaveNotToldNowWithBackup},
    {SaveHolds::NotLookedAt, Bak::Any, Left::Any, MessageId::SaveNotToldNow},
};

bool Matches(Bak row, BakHolds found) {
    const bool writtenNow = found == BakHolds::OriginalWrittenNow;
    return row == Bak::Any || (row == Bak::WrittenNow && writtenNow) ||
           (row == Bak::Original && (writtenNow || found == BakHolds::Original));
}

std::string Quoted(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "\"" : ", \"") + name + "\"";
    return text;
}

const Row& RowFor(const Findings& found) {
    for (const Row& row : kOutcomes) {
        if (row.save != found.save || !Matches(row.bak, found.bak)) continue;
        const bool runFilesTouched = !found.runFilesLeft.empty() || found.copiesCleared;
        if (row.left == Left::None && runFilesTouched) continue;
        if (row.left == Left::Some && !runFilesTouched) continue;
        return row;
    }
    throw UnplannedFailure("no outcome for a stopped write-back");  // the unit test shows none is missing
}

// A run that puts the original back says so where a patch run says "patched".
MessageId Worded(MessageId id, NewBytes writing) {
    if (writing == NewBytes::Patched) return id;
    switch (id) {
        case MessageId::PatchedWithBackup:
        case MessageId::PatchedNoBackup:
            return MessageId::RestoredSave;
        case MessageId::AnothersSaveWithBackup:
        case MessageId::AnothersSaveKept:
            return MessageId::AnothersSaveNotRestored;
        case MessageId::ChangedAtTheReplace:
            return MessageId::RestoreChangedAtTheReplace;
        case MessageId::ChangedDuringPutBack:
            return MessageId::RestoreChangedDuringPutBack;
        case MessageId::PatchedFileInUse:
            return MessageId::RestoredFileInUse;
        case MessageId::ChangedNotPutBack:
            return MessageId::RestoreChangedNotPutBack;
        case MessageId::PatchedNotFlushed:
            return MessageId::RestoredNotFlushed;
        case MessageId::PatchedNotLookedAt:
            return MessageId::RestoredNotLookedAt;
        case MessageId::PatchedLeftOld:
            return MessageId::RestoredLeftOld;
        case MessageId::NotCheckedAfterReplace:
            return MessageId::RestoreNotCheckedAfterReplace;
        case MessageId::RunFilesStay:
            return MessageId::RestoreRunFilesStay;
        case MessageId::RunFilesNotRemovable:
            return MessageId::RestoreRunFilesNotRemovable;
        default:
            return id;
    }
}

}  // namespace

std::vector<MessagePart> WhatTheFilesHold(const Findings& found, const std::string& backup) {
    std::vector<MessagePart> parts = {{Worded(RowFor(found).says, found.writing), {backup}}};
    if (!found.runFilesLeft.empty())
        parts.push_back({Worded(MessageId::RunFilesStay, found.writing), {Quoted(found.runFilesLeft)}});
    return parts;
}

namespace {

// The file system flag that keeps the save from being replaced, told, or nothing.
std::optional<MessageId> BarrierReason(const std::string& save) {
    const ChangeBarrier barrier = ChangeBarrierOf(save);
    if (barrier.kind == ChangeBarrier::Immutable)
        return barrier.onFolder ? MessageId::RefusedImmutableFolder : MessageId::RefusedImmutableFile;
    if (barrier.kind == ChangeBarrier::AppendOnly)
        return barrier.onFolder ? MessageId::RefusedAppendOnlyFolder : MessageId::RefusedAppendOnlyFile;
    return std::nullopt;
}

// Why the save could not be replaced, as far as the refusal tells it.
std::optional<MessageId> WhyRefused(const std::string& save, DWORD code) {
    // A flag that forbids the change says so whatever code the refusal took.
    if (code != ERROR_SHARING_VIOLATION) {
        if (const auto flagged = BarrierReason(save)) return flagged;
    }
    switch (code) {
        case ERROR_SHARING_VIOLATION:
            return MessageId::RefusedInUse;
        case ERROR_WRITE_PROTECT:
            return MessageId::RefusedReadOnlyDrive;
        case ERROR_ACCESS_DENIED:
            return IsOnReadOnlyDrive(save) ? MessageId::RefusedReadOnlyDrive : MessageId::RefusedFolderDenied;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return MessageId::RefusedSaveGone;
        default:
            return std::nullopt;
    }
}

// The note with "ファイルの削除に失敗しました。": why, then what the files hold.
std::string RefusalNote(std::optional<MessageId> why, const std::vector<MessagePart>& holds,
                        Language language) {
    std::string note = why ? MessageText(*why, language, {}) : std::string();
    for (const MessagePart& part : holds) {
        if (!note.empty() && language != Language::Japanese) note += ' ';
        note += MessageText(part.id, language, part.arguments);
    }
    return note;
}

// One write-back, stage by stage. Each step moves stage_ on once its change
// is on disk; a step that fails throws, and Stop tells, from the stage
// reached and what is found, what the files hold.
class Run {
public:
    Run(LockedFile target, const WriteBackOrder& order)
        : disk_(order.disk),
          target_(std::move(target)),
          policy_(order.backup),
          writing_(order.bytes),
          alsoKnown_(order.alsoKnown),
          save_(target_.realPath()),
          backup_(save_ + std::string(kBackupSuffix)),
          runFiles_(save_ + std::string(kRunFileInfix) + RunToken()),
          oldPath_(runFiles_ + ".old") {}

    void Go() {
        // Measured where Windows measures it, with the longest token a run may
        // draw: whether a save's names fit depends on neither the platform nor the run.
        if (WindowsPathLength(save_) + kRunFileInfix.size() + kLongestRunToken + 4 >= MAX_PATH) {
            throw UnplannedFailure(MessageId::SavePathTooLong,
                                   {AnsiToUtf8(save_), std::to_string(MAX_PATH - 1)});
        }
        try {
            UpToTheExchange();
        } catch (const StepRefused& refused) {
            Stop(std::nullopt, refused.code);
        } catch (const StepFailed& failed) {
            Stop(failed);
        } catch (const UnplannedFailure&) {
            // Its text says what the save holds; the run's own files go first.
            Discard();
            target_.release();
            NameWhatStays();
            throw;
        }
        try {
            RemoveTheOld();
        } catch (const NotLookedAt& failed) {
            throw UnplannedFailure(
                MessageId::NotCheckedAfterReplace,
                {AnsiToUtf8(save_), AnsiToUtf8(failed.path), DescribeSystemError(failed.code),
                 AnsiToUtf8(oldPath_), AnsiToUtf8(runFiles_ + ".new")});
        }
        target_.release();
        NameWhatStays();
    }

private:
    // Locked -> BackupCopyWritten -> NewFileWritten -> BackupInPlace -> Exchanged.
    void UpToTheExchange() {
        if (!target_.Undisturbed()) throw StepRefused{};
        // Before anything new is written: on a nearly full disk, the copies a
        // run cut short left would leave no room for this run's.
        // A copy of the backup's bytes proves nothing once this run replaces the backup.
        // A backup of the save's owner that holds these very bytes already
        // stays as it is.
        const bool writesBackup =
            policy_ == BackupPolicy::KeepOldBytes && !BackupHoldsLoaded(disk_, target_, backup_);
        leftovers_ = ClearLeftovers(disk_, target_, runFiles_, bKey.data(), bKey.size(), !writesBackup,
                                    alsoKnown_.size() == bKey.size() ? alsoKnown_.data() : nullptr);
        left_ = leftovers_.notRemoved;
        // A folder that keeps the copies earlier runs left would keep this run's too.
        if (leftovers_.ownKept) throw StepFailed{MessageId::RunFilesNotRemovable, {AnsiToUtf8(save_)}};
        // The original's bytes go to the backup before the save changes, so
        // whatever happens next, the backup holds them.
        if (writesBackup) {
            copy_.emplace(disk_, runFiles_ + ".bak", target_);
            CopyLoadedFile(disk_, target_, *copy_);
            stage_ = Stage::BackupCopyWritten;
        } else {
            backupHeld_ = policy_ == BackupPolicy::KeepOldBytes;
        }
        replacement_.emplace(disk_, runFiles_ + ".new", target_);
        replacement_->Write(bKey.data(), bKey.size());
        // Locked too: once it is the save, no other run starts on it before this one ends.
        replacement_->Finish(&target_);
        stage_ = Stage::NewFileWritten;
        CheckUnchanged();
        if (copy_) {
            const DWORD attributes = disk_.attributes(backup_.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
                throw StepFailed{MessageId::BackupReadOnly, {AnsiToUtf8(backup_)}};
            }
            if (!disk_.moveFile(copy_->path().c_str(), backup_.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                const DWORD code = GetLastError();
                // Moved but not flushed: the backup is written, the save untouched.
                if (!copy_->IsAt(backup_)) {
                    throw StepFailed{MessageId::FileKeepBackup,
                                     {AnsiToUtf8(backup_), DescribeSystemError(code)}};
                }
                copy_->Placed();
                stage_ = Stage::BackupInPlace;
                throw StepFailed{MessageId::BackupNotFlushed,
                                 {AnsiToUtf8(backup_), DescribeSystemError(code)}};
            }
            copy_->Placed();
            stage_ = Stage::BackupInPlace;
        }
        // As late as can be: a save the game wrote meanwhile is never replaced.
        CheckUnchanged();
        // The old file leaves the save's name in the same step as the new one
        // takes it, under a name of this run's.
        if (!disk_.replaceKeepingOld(save_.c_str(), replacement_->path().c_str(), oldPath_.c_str())) {
            const DWORD code = GetLastError();
            if (code == kNoSecondName) return MoveAwayThenIn();
            if (!replacement_->IsRenamedTo(IdentityByName(save_), save_, bKey.data(), bKey.size())) {
                if (IsReplaceRefused(code)) throw StepRefused{code};
                throw StepFailed{MessageId::FileReplace, {AnsiToUtf8(save_), DescribeSystemError(code)}};
            }
            // The names changed; only the flush after failed. What came out is
            // checked all the same, and the run ends saying so.
            notFlushed_ = code;
        }
        replacement_->Placed();
        stage_ = Stage::Exchanged;
    }

    // Where the old file can take no second name: it leaves the save's name
    // first (refused while the game holds it open without delete sharing),
    // is compared there, where no write by the save's name reaches it, and
    // only then the new file takes the name, never over a save the game made
    // in between. The name leads to nothing for that moment.
    void MoveAwayThenIn() {
        if (!disk_.moveFile(save_.c_str(), oldPath_.c_str(), MOVEFILE_WRITE_THROUGH)) {
            const DWORD code = GetLastError();
            // The name is this run's alone: whatever it leads to was moved there.
            if (!IdentityByName(oldPath_).exists()) {
                if (IsReplaceRefused(code)) throw StepRefused{code};
                throw StepFailed{MessageId::FileReplace, {AnsiToUtf8(save_), DescribeSystemError(code)}};
            }
            notFlushed_ = code;
        }
        movedAway_ = true;
        FileIdentity found;
        if (!LookUp(oldPath_, found)) {
            const DWORD code = GetLastError();
            PutTheOldBack();
            throw StepFailed{MessageId::FileReadDetails, {AnsiToUtf8(oldPath_), DescribeSystemError(code)}};
        }
        const std::optional<bool> same = MovedUnchanged(found) ? target_.HoldsLoadedAt(oldPath_) : false;
        if (!same) {
            const DWORD code = GetLastError();
            PutTheOldBack();
            throw StepFailed{MessageId::FileRead, {AnsiToUtf8(oldPath_), DescribeSystemError(code)}};
        }
        if (!*same) {
            // The game's save, written in place just before it moved: back it goes.
            PutTheOldBack();
            if (stage_ < Stage::BackupInPlace) FailChangedByAnother(save_);
            throw UnplannedFailure(MessageId::ChangedAfterBackup, {AnsiToUtf8(save_), AnsiToUtf8(backup_)});
        }
        if (!disk_.moveFile(replacement_->path().c_str(), save_.c_str(), MOVEFILE_WRITE_THROUGH)) {
            const DWORD code = GetLastError();
            if (!replacement_->IsRenamedTo(IdentityByName(save_), save_, bKey.data(), bKey.size())) {
                PutTheOldBack();
                if (IsReplaceRefused(code)) throw StepRefused{code};
                throw StepFailed{MessageId::FileReplace, {AnsiToUtf8(save_), DescribeSystemError(code)}};
            }
            notFlushed_ = code;
        }
        replacement_->Placed();
        stage_ = Stage::Exchanged;
    }

    // The file loaded, as a move leaves it where no second name is. A move
    // keeps the size and the bytes; fusefat dates the file anew (seen under
    // Wine), and FAT numbers a file by its folder entry on Windows, so where
    // the bytes are kept they alone tell; elsewhere the times and the index.
    bool MovedUnchanged(const FileIdentity& found) const {
        const FileIdentity& loaded = target_.identity();
        if (found.volume != loaded.volume || found.size != loaded.size) return false;
        return target_.loadedBytes() != nullptr || found.SameContent(loaded);
    }

    // The old file back under the save's name, never over a save another
    // program made there meanwhile: that one stays, and the run ends saying
    // where the old file is, or, where the backup holds its bytes, with it gone.
    void PutTheOldBack() {
        // Moved but not flushed: the run's name is empty and the save's is not.
        if (disk_.moveFile(oldPath_.c_str(), save_.c_str(), MOVEFILE_WRITE_THROUGH) ||
            (!IdentityByName(oldPath_).exists() && IdentityByName(save_).exists())) {
            movedAway_ = false;
            return;
        }
        const BakHolds bak = Backup();
        const std::vector<BYTE>* loaded = target_.loadedBytes();
        if (bak == BakHolds::Original || bak == BakHolds::OriginalWrittenNow) {
            target_.releaseFirst();
            if (RemoveUnused(
                    disk_, oldPath_, FILE_SHARE_READ | FILE_SHARE_DELETE, [&](const FileHandle& held) {
                        FileIdentity seen;
                        return ReadIdentity(held, seen) && MovedUnchanged(seen) &&
                               (loaded == nullptr ||
                                Holds(disk_, held, loaded->data(), loaded->size(), true).value_or(false));
                    }) == Removal::Removed) {
                throw UnplannedFailure(MessageId::ChangedAfterBackup,
                                       {AnsiToUtf8(save_), AnsiToUtf8(backup_)});
            }
        }
        throw UnplannedFailure(MessageId::ChangedAtTheReplace, {AnsiToUtf8(save_), AnsiToUtf8(oldPath_)});
    }

    // Still the very file that was locked, unchanged, and no other program
    // opened it meanwhile. A look that fails is no sign of another program.
    // Once the backup holds the loaded bytes, the message says so.
    void CheckUnchanged() {
        if (stage_ < Stage::BackupInPlace && !target_.Undisturbed()) throw StepRefused{};
        FileIdentity found;
        if (!LookUp(save_, found)) {
            throw StepFailed{MessageId::FileReadDetails,
                             {AnsiToUtf8(save_), DescribeSystemError(GetLastError())}};
        }
        // Where the volume dates files to the second, a write in the same
        // second keeps the identity: the bytes tell.
        const std::optional<bool> same = found == target_.identity() ? target_.HoldsLoaded() : false;
        if (!same) {
            throw StepFailed{MessageId::FileRead, {AnsiToUtf8(save_), DescribeSystemError(GetLastError())}};
        }
        if (!*same) {
            if (stage_ < Stage::BackupInPlace) FailChangedByAnother(save_);
            Discard();
            target_.release();
            throw UnplannedFailure(MessageId::ChangedAfterBackup, {AnsiToUtf8(save_), AnsiToUtf8(backup_)});
        }
        // A program that only opened the save changed nothing: the same
        // answer as before the backup, with the backup named.
        if (!target_.Undisturbed()) throw StepRefused{};
    }

    // This run's files that are not in place go; those that stay are named.
    void Discard() {
        for (std::optional<NewFile>* file : {&copy_, &replacement_}) {
            if (*file && (*file)->Discard()) left_.push_back((*file)->path());
        }
    }

    BakHolds Backup() const {
        if (copy_ && stage_ >= Stage::BackupInPlace) return BakHolds::OriginalWrittenNow;
        if (backupHeld_) return BakHolds::Original;
        return IdentityByName(backup_).exists() ? BakHolds::Older : BakHolds::Absent;
    }

    // A stop while the save is the loaded file: before the exchange, or once
    // it was put back. failed empty: refused, as Windows refuses to delete a
    // file it would not replace. The lock is let go before the user is told,
    // so another run need not wait.
    [[noreturn]] void Stop(const std::optional<StepFailed>& failed, DWORD refusedCode = ERROR_SUCCESS) {
        Discard();
        target_.release();
        std::vector<std::string> left;
        for (const std::string& name : left_) left.push_back(AnsiToUtf8(name));
        const Findings found{stage_, SaveHolds::Loaded, Backup(), left, leftovers_.removed > 0, writing_};
        const Language language = UserLanguage();
        NameUnproven(language);
        std::vector<MessagePart> holds = WhatTheFilesHold(found, AnsiToUtf8(backup_));
        if (!failed) {
            StopText shown{.boxes = {std::string(kDeleteFailedMessage)}};
            // Where the note cannot go with the box, the box alone says nothing was changed.
            if (RowFor(found).says != MessageId::NothingChanged) {
                for (const MessagePart& part : holds)
                    shown.notes.push_back(MessageText(part.id, language, part.arguments));
            }
            shown.withLastBox = RefusalNote(WhyRefused(save_, refusedCode), holds, language);
            ShowAndEnd(shown);
        }
        holds.insert(holds.begin(), {failed->what, failed->arguments});
        // A flag on the save or its folder is the reason behind a bare "access denied".
        if (const auto flagged = BarrierReason(save_)) holds.insert(holds.begin() + 1, {*flagged, {}});
        throw UnplannedFailure(std::move(holds));
    }

    void NameUnproven(Language language) const {
        for (const std::string& leftover : leftovers_.unproven)
            ShowNote(MessageText(MessageId::LeftoverKept, language, {AnsiToUtf8(leftover)}));
    }

    // Notes for what the run leaves beside the save.
    void NameWhatStays() const {
        const Language language = UserLanguage();
        NameUnproven(language);
        std::vector<std::string> left;
        for (const std::string& name : left_) left.push_back(AnsiToUtf8(name));
        if (!left.empty())
            ShowNote(MessageText(Worded(MessageId::RunFilesStay, writing_), language, {Quoted(left)}));
    }

    // Exchanged -> OldFileGone. What left the save's name must be the file
    // loaded. If the game saved in that very instant, or opened the old file
    // (it writes into it later), its file goes back, unless the game has
    // saved again since: what it wrote last is never replaced.
    void RemoveTheOld() {
        const FileIdentity replaced = LookAfterReplace(oldPath_);
        // One moved away was compared byte for byte before the new file came.
        if (replaced.exists() && !movedAway_ &&
            (!replaced.SameContent(target_.identity()) || !target_.Undisturbed())) {
            PutBack(replaced);
        }
        const std::vector<BYTE>* loaded = target_.loadedBytes();
        // Its bytes are the backup's now, or the same as the new ones. It is
        // no longer the save, so its lock goes first.
        target_.releaseFirst();
        if (replaced.exists()) {
            FileIdentity written;
            switch (RemoveUnused(
                disk_, oldPath_, FILE_SHARE_READ | FILE_SHARE_DELETE, [&](const FileHandle& held) {
                    written = LookAfterReplace(held, oldPath_);
                    // Dated to the second: only the bytes tell a write.
                    return written.SameContent(replaced) &&
                           (loaded == nullptr ||
                            Holds(disk_, held, loaded->data(), loaded->size(), true).value_or(false));
                })) {
                case Removal::Removed:
                    break;
                case Removal::Changed:
                    // The game wrote into it through an open it took before the
                    // replace: that is its latest save, and it goes back.
                    PutBack(written);
                case Removal::InUse:
                case Removal::Failed:
                    throw UnplannedFailure(
                        MessageId::PatchedLeftOld,
                        {AnsiToUtf8(save_), AnsiToUtf8(oldPath_), DescribeSystemError(GetLastError())});
            }
        }
        for (const std::string& name : leftovers_.namesOfSave) {
            FileIdentity other;
            if (!replaced.exists() || !LookUp(name, other) || !other.SameFile(replaced) ||
                !disk_.deleteFile(name.c_str())) {
                left_.push_back(name);
            }
        }
        // Or after a power cut the old file may come back under the run's
        // name. Best effort: a later run clears such a copy all the same.
        disk_.flushFolder(save_.c_str());
        stage_ = Stage::OldFileGone;
        // Never "finished" over a save that is not the one just written.
        FileIdentity now;
        if (!LookUp(save_, now)) {
            throw UnplannedFailure(MessageId::PatchedNotLookedAt,
                                   {AnsiToUtf8(save_), DescribeSystemError(GetLastError())});
        }
        // The game saved over the patched save: its save stays.
        if (!replacement_->IsRenamedTo(now, save_, bKey.data(), bKey.size())) FailChangedAfterReplace();
        if (notFlushed_ != ERROR_SUCCESS) {
            throw UnplannedFailure(MessageId::PatchedNotFlushed,
                                   {AnsiToUtf8(save_), DescribeSystemError(notFlushed_)});
        }
    }

    // The end of a run after which another program's save is in place: the
    // backup is named only when it holds the bytes as loaded.
    [[noreturn]] void FailChangedAfterReplace() const {
        if (policy_ != BackupPolicy::KeepOldBytes) FailChangedByAnother(save_);
        throw UnplannedFailure(MessageId::ChangedAfterBackup, {AnsiToUtf8(save_), AnsiToUtf8(backup_)});
    }

    // After a replace that took out a file the game had just written (or
    // opened), that file goes back by the same replace that keeps what it takes
    // out, and what comes out is checked: a save the game made just before is
    // not the file expected, so it goes straight back in turn. Ends the run.
    [[noreturn]] void PutBack(const FileIdentity& replaced) {
        constexpr int kMostTrades = 8;
        LockedFile& target = target_;
        const NewFile& replacement = *replacement_;
        const std::string& save = save_;
        const FileIdentity loaded = target.identity();
        std::string in = oldPath_;             // holds the file to put back
        std::string out = runFiles_ + ".new";  // takes what comes out
        if (replacement.IsAt(LookAfterReplace(save))) {
            FileIdentity putIn = replaced;
            FileIdentity expected = replacement.identity();  // this run's file, first
            FileIdentity cameOut;
            for (int trade = 1;; ++trade) {
                if (!disk_.replaceKeepingOld(save.c_str(), in.c_str(), out.c_str())) {
                    const DWORD code = GetLastError();
                    // Unless only the flush failed, the names are as they were.
                    if (!LookAfterReplace(save).SameFile(putIn)) {
                        std::vector<std::string> names = {AnsiToUtf8(save), AnsiToUtf8(in)};
                        if (trade > 1) throw UnplannedFailure(MessageId::ChangedDuringPutBack, names);
                        if (!replacement.IsAt(LookAfterReplace(save)))
                            throw UnplannedFailure(MessageId::ChangedAtTheReplace, names);
                        names.push_back(DescribeSystemError(code));
                        if (replaced.SameContent(loaded))
                            throw UnplannedFailure(MessageId::PatchedLeftOld, names);
                        throw UnplannedFailure(MessageId::ChangedNotPutBack, names);
                    }
                }
                cameOut = LookAfterReplace(out);
                // Where a file system keeps no second name, what came out is gone.
                // The file expected, written into since (the game saves in place
                // too), is a save the game made just before as well.
                if (!cameOut.exists() || cameOut.SameContent(expected)) break;
                // The game saved again just before this trade: that save goes back.
                if (trade == kMostTrades) {
                    throw UnplannedFailure(MessageId::ChangedDuringPutBack,
                                           {AnsiToUtf8(save), AnsiToUtf8(out)});
                }
                expected = putIn;
                putIn = cameOut;
                std::swap(in, out);
            }
            if (!cameOut.exists() || replacement.IsAt(cameOut)) {
                // The new file is this run's alone again; its lock would keep it from going.
                target.releaseCovers();
                if (replacement.IsAt(cameOut)) {
                    // The game may have opened it while it was the save: whatever
                    // it writes there may be its latest save, so it stays.
                    const Removal removal = RemoveUnused(
                        disk_, out, FILE_SHARE_READ | FILE_SHARE_DELETE, [&](const FileHandle& held) {
                            if (!replacement.IsAt(LookAfterReplace(held, out))) return false;
                            const std::optional<bool> same =
                                Holds(disk_, held, bKey.data(), bKey.size(), true);
                            if (!same) throw NotLookedAt{out, GetLastError()};
                            return *same;
                        });
                    if (removal == Removal::Changed)
                        throw UnplannedFailure(MessageId::ChangedDuringPutBack,
                                               {AnsiToUtf8(save), AnsiToUtf8(out)});
                    if (removal == Removal::InUse)
                        throw UnplannedFailure(MessageId::PatchedFileInUse,
                                               {AnsiToUtf8(save), AnsiToUtf8(out)});
                }
                // Only opened, not changed: the save is as it was.
                if (replaced.SameContent(loaded)) Stop(std::nullopt, ERROR_SHARING_VIOLATION);
                FailChangedAfterReplace();
            }
            in = out;
        }
        // The game's latest save is in place, and in keeps the file it replaced.
        // That one goes only when it is the file as loaded and the backup holds it.
        if (policy_ == BackupPolicy::KeepOldBytes && replaced.SameContent(loaded) &&
            LookAfterReplace(in).SameContent(replaced)) {
            target.releaseFirst();
            if (RemoveUnused(disk_, in, FILE_SHARE_READ | FILE_SHARE_DELETE, [&](const FileHandle& held) {
                    return LookAfterReplace(held, in).SameContent(replaced);
                }) == Removal::Removed) {
                FailChangedAfterReplace();
            }
        }
        throw UnplannedFailure(MessageId::ChangedAtTheReplace, {AnsiToUtf8(save), AnsiToUtf8(in)});
    }

    const DiskCalls& disk_;
    LockedFile target_;
    BackupPolicy policy_;
    NewBytes writing_;
    // Bytes a run of another kind may have left beside the save, which hold
    // nothing of their own either (a restore's: the patched form).
    const std::vector<BYTE>& alsoKnown_;
    std::string save_;
    std::string backup_;
    std::string runFiles_;
    std::string oldPath_;
    Stage stage_ = Stage::Locked;
    Leftovers leftovers_;
    std::optional<NewFile> copy_;
    std::optional<NewFile> replacement_;
    // Files of runs that stay beside the save, to be named.
    std::vector<std::string> left_;
    DWORD notFlushed_ = ERROR_SUCCESS;
    bool backupHeld_ = false;  // the backup held these bytes already
    bool movedAway_ = false;   // the old file left the save's name before the new one came
};

}  // namespace

namespace {

void ReplaceSave(const std::string& path, const WriteBackOrder& order) {
    // A missing, read-only or folder name is one Windows would not delete.
    const DWORD attributes = order.disk.attributes(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY) != 0 ||
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        if (attributes != INVALID_FILE_ATTRIBUTES || GetLastError() == ERROR_FILE_NOT_FOUND ||
            GetLastError() == ERROR_PATH_NOT_FOUND) {
            const Language language = UserLanguage();
            std::optional<MessageId> why;
            if (attributes == INVALID_FILE_ATTRIBUTES)
                why = MessageId::RefusedSaveGone;
            else if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
                why = MessageId::RefusedReadOnlyFile;
            ShowAndEnd({.boxes = {std::string(kDeleteFailedMessage)},
                        .withLastBox = RefusalNote(why, {{MessageId::NothingChanged, {}}}, language)});
        }
        FailOnFile(MessageId::FileReadAttributes, path, GetLastError());
    }
    Run(LockTarget(path), order).Go();
}

}  // namespace

void WriteBack(const std::string& path, const WriteBackOrder& order) {
    try {
        ReplaceSave(path, order);
    } catch (const UnplannedFailure& failure) {
        if (order.bytes == NewBytes::Patched || failure.parts().empty()) throw;
        std::vector<MessagePart> parts = failure.parts();
        for (MessagePart& part : parts) part.id = Worded(part.id, order.bytes);
        throw UnplannedFailure(std::move(parts));
    }
}
