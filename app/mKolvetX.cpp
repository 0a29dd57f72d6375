#include "mKolvetX.h"

#include "DiskSteps.h"
#include "FileFailure.h"
#include "MessageBox.h"
#include "Messages.h"
#include "Notes.h"
#include "ProgramEnd.h"
#include "SystemErrorText.h"
#include "TextCodec.h"
#include "WriteBack.h"
#include "frmComm.h"
#include "mComm.h"
#include "mCommReg.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr const char* kRegistryValue = "FOLDER";
constexpr const char* kSaveFileName = "sav0100.bin";
// Both ends are hexadecimal text and both are filled: 260 is 608 and 3df is 991, so the range is
// 384 bytes long.
constexpr const char* kFirstPatchedOffset = "260";
constexpr const char* kLastPatchedOffset = "3df";
constexpr BYTE kFillByte = 255;

// On success the call returns the length without the terminator; when the buffer is too small it
// returns the size needed with it. A folder of 300 characters first gives 301, then 300 in a
// buffer of 301, which passes the "<" test.
std::string CurrentDirectory() {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) {
            throw UnplannedFailure(MessageId::CurrentFolderUnreadable, {DescribeSystemError(GetLastError())});
        }
        if (length < buffer.size()) return std::string(buffer.data(), length);
        buffer.resize(length);
    }
}

std::string SaveFileFilter() {
    const std::string description = Utf8ToAnsi(kSaveFileFilterLabel) + kSaveFileName + ")";
    // The NUL parts the description from the pattern; it is added as a char because a C string
    // would end there.
    return description + '\0' + kSaveFileName;
}

}  // namespace

// "C:\Games" gives "C:\Games\sav\sav0100.bin". An empty folder gives "\sav\sav0100.bin", which
// starts at the current drive's root.
std::string SavePathFor(const std::string& installFolder) {
    // Judged on characters, not bytes: in a double-byte code page the last
    // byte of a folder name can be 0x5C without the name ending in "\".
    const WideText folder = AnsiToWide(installFolder);
    const bool endsInSeparator = !folder.empty() && folder.back() == WCHAR{'\\'};
    return installFolder + (endsInSeparator ? "sav\\" : "\\sav\\") + kSaveFileName;
}

std::int64_t DifferenceOutsidePatch(const std::uint8_t* a, const std::uint8_t* b, std::uint64_t size) {
    for (std::uint64_t i = 0; i < size; ++i) {
        const auto offset = static_cast<std::int64_t>(i);
        if (offset >= kFirstPatchedByte && offset <= kLastPatchedByte) continue;
        if (a[i] != b[i]) return offset;
    }
    return -1;
}

bool HoldsThePatch(const std::uint8_t* bytes, std::uint64_t size) {
    if (size <= static_cast<std::uint64_t>(kLastPatchedByte)) return false;
    return std::all_of(bytes + kFirstPatchedByte, bytes + kLastPatchedByte + 1,
                       [](std::uint8_t value) { return value == kFillByte; });
}

namespace {

// Bytes a note shows escaped, so the command must not hold them as they are:
// controls, C1 controls and the bidirectional marks and separators.
bool NeedsOctal(const std::string& text, std::size_t i) {
    const auto at = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    const unsigned byte = at(i);
    if (byte < 0x20 || byte == 0x7f) return true;
    if (byte == 0xc2 && (at(i + 1) & 0xe0) == 0x80) return true;
    if (byte == 0xd8 && at(i + 1) == 0x9c) return true;
    if (byte != 0xe2) return false;
    const unsigned second = at(i + 1);
    const unsigned third = at(i + 2);
    return (second == 0x80 && (third == 0x8e || third == 0x8f || (third >= 0xa8 && third <= 0xae))) ||
           (second == 0x81 && third >= 0xa6 && third <= 0xa9);
}

// The length of the well-formed UTF-8 character at text[i], or 0 for a byte
// that starts none (a folder name may hold any bytes but "/" and NUL).
std::size_t Utf8LengthAt(const std::string& text, std::size_t i) {
    const auto at = [&](std::size_t k) { return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u; };
    const unsigned lead = at(i);
    if (lead < 0x80) return 1;
    const std::size_t length = lead >= 0xc2 && lead <= 0xdf   ? 2
                               : lead >= 0xe0 && lead <= 0xef ? 3
                               : lead >= 0xf0 && lead <= 0xf4 ? 4
                                                              : 0;
    if (length == 0) return 0;
    // The second byte's range rules out overlong forms, surrogates and points past U+10FFFF.
    const unsigned second = at(i + 1);
    const unsigned low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
    const unsigned high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
    if (second < low || second > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((at(i + k) & 0xc0) != 0x80) return 0;
    return length;
}

// Whether text must be spelled by octal escapes to stand in a note's command.
bool NeedsOctalSpelling(const std::string& text) {
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8LengthAt(text, i);
        if (length == 0 || NeedsOctal(text, i)) return true;
        i += length;
    }
    return false;
}

std::string SingleQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The command that names save as bash and dash read it back, on one line of
// printable text: in single quotes, each quote closed and reopened; a name
// with characters a note escapes, or bytes that are no UTF-8, is spelled by
// printf's octal escapes (POSIX), with a last "x" that keeps a final line
// break from being cut. save is the name's own bytes, as the shell passes them.
// prefix, where not empty, is named with --prefix (where it can be quoted).
std::string RestoreCommandFor(const std::string& program, const std::string& save,
                              const std::string& prefix) {
    const std::string restore = prefix.empty() || NeedsOctalSpelling(prefix)
                                    ? program + " --restore "
                                    : program + " --restore --prefix " + SingleQuoted(prefix) + " ";
    if (!NeedsOctalSpelling(save)) return restore + SingleQuoted(save);
    std::string format;
    const auto spell = [&](unsigned char byte) {
        char escaped[6];
        std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
        format += escaped;
    };
    for (std::size_t i = 0; i < save.size();) {
        const std::size_t length = Utf8LengthAt(save, i);
        const auto byte = static_cast<unsigned char>(save[i]);
        if (length == 0) {
            spell(byte);
            ++i;
        } else if (NeedsOctal(save, i)) {
            for (std::size_t k = 0; k < length; ++k) spell(static_cast<unsigned char>(save[i + k]));
            i += length;
        } else {
            for (std::size_t k = 0; k < length; ++k) {
                const char c = save[i + k];
                if (c == '\'' || c == '\\' || c == '%')
                    spell(static_cast<unsigned char>(c));
                else
                    format += c;
            }
            i += length;
        }
    }
    return "save=$(printf '" + format + "x') && " + restore + "\"${save%x}\"";
}

// What the name of the backup leads to, as --restore would judge it. Only a
// look for the note: what cannot be read is no backup to put back.
enum class BackupFound { None, Original, ThePatch, NotUsable };

// Opened as the name itself: a link put there is not followed (a privileged
// run must not open another's file through it), and is no backup to offer.
FileHandle OpenUnfollowed(const std::string& path) {
    return FileHandle(CreateFileA(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
}

BackupFound LookAtBackup(const std::string& backup) {
    const FileHandle file = OpenUnfollowed(backup);
    // Only a name that is not there is no backup at all; a link there (which no
    // open of a file takes) or one that cannot be looked at is one not to offer.
    if (!file.valid()) {
        FileIdentity found;
        return LookUp(backup, found) && !found.exists() ? BackupFound::None : BackupFound::NotUsable;
    }
    FileIdentity identity;
    if (!ReadIdentity(file, identity) || identity.size != bKey.size()) return BackupFound::NotUsable;
    // A link to the save is no copy of it, as --restore finds.
    FileIdentity saveIdentity;
    const FileHandle saveFile = OpenUnfollowed(bKey.sourcePath());
    if (saveFile.valid() && ReadIdentity(saveFile, saveIdentity) && identity.SameFile(saveIdentity))
        return BackupFound::NotUsable;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(bKey.size()));
    std::uint64_t done = 0;
    while (done < bytes.size()) {
        DWORD read = 0;
        const auto want = static_cast<DWORD>(std::min<std::uint64_t>(bytes.size() - done, 1u << 20));
        if (!ReadFile(file.get(), bytes.data() + done, want, &read, nullptr) || read == 0)
            return BackupFound::NotUsable;
        done += read;
    }
    if (HoldsThePatch(bytes.data(), bytes.size())) return BackupFound::ThePatch;
    if (DifferenceOutsidePatch(bKey.data(), bytes.data(), bytes.size()) >= 0) return BackupFound::NotUsable;
    return BackupFound::Original;
}

// Whether the backup's name leads to the save itself (a link to it, or a hard
// link), found with no access: through the save's own lock an open for
// reading would be refused as another program's open.
bool BackupIsTheSave(const std::string& backup, const std::string& save) {
    const FileHandle linked = OpenShared(backup, 0);
    if (!linked.valid()) return false;
    FileIdentity identity;
    FileIdentity saveIdentity;
    const FileHandle saveFile = OpenShared(save, 0);
    return ReadIdentity(linked, identity) && saveFile.valid() && ReadIdentity(saveFile, saveIdentity) &&
           identity.SameFile(saveIdentity);
}

// A path as the messages name it.
std::string ShownPath(const std::string& path) { return PathBytesAreItsName() ? path : AnsiToUtf8(path); }

// This program as the command names it, or empty text where no line of
// printable text can name it.
std::string ProgramInCommand() {
    const std::string program = ProgramForCommand();
    if (program == "kolvetx") return program;
    return NeedsOctalSpelling(program) ? std::string() : SingleQuoted(program);
}

// The note after "finished": which save, where its original is, how to undo.
// The save the registry leads to needs no name in the command. Only a
// command the program takes is printed: a save whose name the command line
// refuses is reached through its prefix where the registry leads to it,
// else the note says in words what to do.
std::string UndoCommand(const std::string& save, bool registrySave) {
    const std::string program = ProgramInCommand();
    if (!program.empty()) {
        if (registrySave && PlainRestoreReachesThisRegistry(kGameRegistryKey)) return program + " --restore";
        if (SaveArgumentTakes(save)) return RestoreCommandFor(program, save, PrefixForUndoOf(save));
        const std::string registryFile = RegistryFileInUse();
        const std::string prefix = registryFile.substr(0, registryFile.rfind('/'));
        if (registrySave && !prefix.empty() && !NeedsOctalSpelling(prefix))
            return program + " --restore --prefix " + SingleQuoted(prefix);
    }
    return MessageText(MessageId::UndoInWords, UserLanguage(), {ShownPath(save), ShownPath(save + ".bak")});
}

std::string FinishedNote(const std::string& save, bool changedBytes, bool backupWasTheSave,
                         const std::string& undo) {
    const Language language = UserLanguage();
    const std::string backup = save + ".bak";
    const std::vector<std::string> names = {ShownPath(save), ShownPath(backup), undo};
    if (changedBytes) return MessageText(MessageId::FinishedNote, language, names);
    if (backupWasTheSave)
        return MessageText(MessageId::FinishedAlreadyPatchedBackupIsTheSave, language, names);
    // Only a backup --restore would take is offered as the undo.
    switch (LookAtBackup(backup)) {
        case BackupFound::None:
            return MessageText(MessageId::FinishedAlreadyPatchedNoBackup, language, names);
        case BackupFound::ThePatch:
            return MessageText(MessageId::FinishedAlreadyPatchedBackupToo, language, names);
        case BackupFound::NotUsable:
            return MessageText(MessageId::FinishedAlreadyPatchedBackupNotUsable, language, names);
        case BackupFound::Original:
            break;
    }
    return MessageText(MessageId::FinishedAlreadyPatched, language, names);
}

void PatchAndFinish(frmComm& form, const std::string& path, bool registrySave) {
    LoadBytes(path);
    const std::string save = bKey.sourcePath();
    const std::int32_t first = HexToLong(kFirstPatchedOffset);
    const std::int32_t last = HexToLong(kLastPatchedOffset);
    bool changesBytes = false;
    for (std::int64_t offset = first; offset <= last; ++offset) {
        changesBytes = changesBytes || bKey[offset] != kFillByte;
        bKey[offset] = kFillByte;
    }
    // Found before the write-back: after a patch, the run opens nothing more
    // by a name another program could have swapped meanwhile.
    const std::string undo = UndoCommand(save, registrySave);
    // Looked at before the write-back, which may put a new file at the save's
    // name: a hard link at the backup's is then the old save, no copy.
    const bool backupWasTheSave = !changesBytes && BackupIsTheSave(save + ".bak", save);
    // A run that changes nothing must not replace the backup of the original.
    SaveBytes(path, changesBytes ? BackupPolicy::KeepOldBytes : BackupPolicy::None);
    form.Unload();
    ShowMessageWithNote(kFinishedMessage, FinishedNote(save, changesBytes, backupWasTheSave, undo));
}

// The backup's bytes, whole, read while the save is locked; ends the run
// with its message when there is none or it cannot be read.
std::vector<std::uint8_t> ReadBackup(const std::string& backup) {
    const FileHandle file = OpenShared(backup, GENERIC_READ);
    if (!file.valid()) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            ShowAndEnd(
                {.boxes = {MessageText(MessageId::RestoreNoBackup, UserLanguage(), {ShownPath(backup)})}});
        }
        // Only a file is opened: what else is there is named, and so is why a file cannot be read.
        const EntryKind kind = KindOf(backup);
        const MessageId why = kind == EntryKind::Folder          ? MessageId::RestoreBackupIsFolder
                              : kind == EntryKind::OtherThanFile ? MessageId::RestoreBackupNotAFile
                                                                 : MessageId::RestoreBackupUnreadable;
        ShowAndEnd(
            {.boxes = {MessageText(why, UserLanguage(), {ShownPath(backup), DescribeSystemError(code)})}});
    }
    FileIdentity identity;
    if (!ReadIdentity(file, identity)) FailOnFile(MessageId::FileReadDetails, backup, GetLastError());
    // A backup of another length is no backup of this save: not read at all.
    if (identity.size != bKey.size()) {
        ShowAndEnd({.boxes = {MessageText(MessageId::RestoreOtherLength, UserLanguage(),
                                          {ShownPath(backup), std::to_string(identity.size),
                                           ShownPath(bKey.sourcePath()), std::to_string(bKey.size())})}});
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(bKey.size()));
    std::uint64_t done = 0;
    while (done < bytes.size()) {
        DWORD read = 0;
        const auto want = static_cast<DWORD>(std::min<std::uint64_t>(bytes.size() - done, 1u << 20));
        if (!ReadFile(file.get(), bytes.data() + done, want, &read, nullptr))
            FailOnFile(MessageId::FileRead, backup, GetLastError());
        if (read == 0) break;
        done += read;
    }
    if (done != bytes.size()) FailChangedByAnother(backup);
    return bytes;
}

// The save back to the backup's bytes, through the same write-back as a
// patch (its lock, its checks, its messages), with no backup written.
void RestoreAndFinish(frmComm& form, const std::string& path) {
    // Named where it really lives, as every later message names it, from
    // the first (a lock that fails) on.
    std::string named = path;
    if (const FileHandle found = OpenShared(path, 0); found.valid()) named = FinalPath(found, path);
    LoadBytes(named);
    const std::string save = bKey.sourcePath();
    const std::string backup = save + ".bak";
    const Language language = UserLanguage();
    const std::vector<std::string> names = {ShownPath(save), ShownPath(backup)};
    // A link to the save is no copy of it; opening it through the save's
    // own lock would be refused as another program's open.
    if (BackupIsTheSave(backup, save)) {
        ShowAndEnd(
            {.boxes = {MessageText(MessageId::RestoreBackupIsTheSave, language, {names[1], names[0]})}});
    }
    const std::vector<std::uint8_t> original = ReadBackup(backup);
    const std::int64_t differs = DifferenceOutsidePatch(bKey.data(), original.data(), original.size());
    if (differs >= 0) {
        ShowAndEnd({.boxes = {MessageText(MessageId::RestoreOtherBytes, language,
                                          {names[1], names[0], std::to_string(differs)})}});
    }
    // A backup that holds the patch is no original the program can tell:
    // putting it back would change nothing, or patch the save.
    if (HoldsThePatch(original.data(), original.size())) {
        const bool savePatched = HoldsThePatch(bKey.data(), bKey.size());
        ShowAndEnd({.boxes = {MessageText(savePatched ? MessageId::RestoreBackupSameAsPatched
                                                      : MessageId::RestoreBackupHoldsPatch,
                                          language, {names[1], names[0]})}});
    }
    bool changesBytes = false;
    for (std::int64_t offset = kFirstPatchedByte; offset <= kLastPatchedByte; ++offset) {
        if (offset >= static_cast<std::int64_t>(original.size())) break;
        const BYTE backupByte = original[static_cast<std::size_t>(offset)];
        changesBytes = changesBytes || bKey[offset] != backupByte;
        bKey[offset] = backupByte;
    }
    // Written back all the same, as a patch run over a patched save is: what
    // a run cut short left beside the save is cleared, a restore's own among
    // them (it holds these bytes patched).
    std::vector<BYTE> patchedForm = original;
    for (std::int64_t offset = kFirstPatchedByte; offset <= kLastPatchedByte; ++offset) {
        if (offset < static_cast<std::int64_t>(patchedForm.size()))
            patchedForm[static_cast<std::size_t>(offset)] = 0xFF;
    }
    WriteBack(named, {.backup = BackupPolicy::None, .bytes = NewBytes::Original, .alsoKnown = patchedForm});
    form.Unload();
    ShowMessage(
        MessageText(changesBytes ? MessageId::Restored : MessageId::RestoreNotNeeded, language, names));
}

}  // namespace

std::string RegistrySavePath(bool onlyToRead) {
    const REGSAM access = onlyToRead ? KEY_READ | kThirtyTwoBitRegistryView : kKeyAccess;
    return SavePathFor(GetRegValue(HKEY_LOCAL_MACHINE, kGameRegistryKey, kRegistryValue, access).AsText());
}

namespace {

// registrySave: whether it is the save the registry leads to.
std::string FindSave(const frmComm& form, bool& registrySave) {
    std::string path = RegistrySavePath();
    registrySave = FileExists(path);
    // A run cut short between moving the save aside and moving the new file
    // in leaves nothing at the save's name: the game would find no save.
    InterruptedSave earlier;
    if (!registrySave) {
        earlier = PutBackInterrupted(path);
        if (earlier.outcome == InterruptedSave::Outcome::PutBack) {
            registrySave = FileExists(path);
            // Told before anything else, in a box of its own on Windows too,
            // whatever the run then meets.
            ShowNote(MessageText(MessageId::InterruptedSavePutBack, UserLanguage(),
                                 {AnsiToUtf8(path), AnsiToUtf8(earlier.candidates.front())}));
        }
    }
    if (!registrySave) {
        std::string files;
        if (earlier.outcome == InterruptedSave::Outcome::Doubtful) {
            for (const std::string& candidate : earlier.candidates) files += AnsiToUtf8(candidate) + "\n";
        }
        ExplainNextFileChoice(
            files.empty()
                ? MessageText(MessageId::SaveNotAtRegistryPath, UserLanguage(), {AnsiToUtf8(path)})
                : MessageText(MessageId::InterruptedSaveDoubtful, UserLanguage(), {AnsiToUtf8(path), files}));
        path = ShowOpenDialog(form.hWnd(), SaveFileFilter(), CurrentDirectory());
        if (path.empty()) ShowAndEnd({}, ExitStatus::Cancelled);
    }
    return path;
}

}  // namespace

void Main() {
    frmComm form;
    bool registrySave = false;
    const std::string path = FindSave(form, registrySave);
    PatchAndFinish(form, path, registrySave);
}

void MainWithSave(const std::string& path) {
    frmComm form;
    PatchAndFinish(form, path, false);
}

namespace {

// The note after the registry's boxes, or nothing. choosing: the next dialog
// asks for the prefix's folder, so the note tells no command to type.
std::string AdviceNote(Advice advice, const RunRequest& request, Language language, bool choosing) {
    if (advice == Advice::None) return {};
    // No prefix searched holds the game, whatever kept the fallback's registry
    // from opening (a HOME that is a file or cannot be read).
    if (!request.placesLookedIn.empty()) {
        std::string places;
        for (const auto& place : request.placesLookedIn) places += "  " + ShownPath(place) + "\n";
        std::string skipped;
        for (const auto& file : request.skippedFiles) skipped += ShownPath(file) + "\n";
        return MessageText(choosing ? MessageId::PrefixSearchHintChoose : MessageId::PrefixSearchHint,
                           language, {places, skipped});
    }
    // A registry that cannot be opened, for want of rights, is no sign of the wrong prefix.
    if (advice != Advice::RegistryLocation) return {};
    const std::string file = RegistryFileInUse();
    if (file.empty()) return {};
    // A folder chosen that holds no registry file is no Wine prefix at all.
    if (choosing && KindOf(file) != EntryKind::File) {
        return MessageText(MessageId::ChosenFolderNoPrefix, language,
                           {ShownPath(file.substr(0, file.find_last_of("/\\")))});
    }
    return MessageText(choosing ? MessageId::RegistryFileHintChoose : MessageId::RegistryFileHint, language,
                       {ShownPath(file)});
}

// One run; a planned stop ends it by ProgramEnd, which the caller advises on.
int RunOnce(const RunRequest& request, Language language) {
    try {
        if (request.action == Action::Restore) {
            frmComm form;
            bool registrySave = false;
            RestoreAndFinish(form, request.save.empty() ? FindSave(form, registrySave) : request.save);
        } else if (request.save.empty()) {
            Main();
        } else {
            MainWithSave(request.save);
        }
        return static_cast<int>(ExitStatus::Finished);
    } catch (const UnplannedFailure& failure) {
        ShowMessage(failure.Text(language));
    } catch (const std::bad_alloc&) {
        ShowMessage(MessageText(MessageId::OutOfMemory, language, {}));
    }
    return static_cast<int>(ExitStatus::Failed);
}

}  // namespace

std::string StopAdviceNote(Advice advice, const RunRequest& request) {
    return AdviceNote(advice, request, UserLanguage(), false);
}

int RunKolvetX(const RunRequest& given) {
    const Language language = UserLanguage();
    RunRequest request = given;
    const auto choosingFor = [&](Advice advice) {
        return static_cast<bool>(request.choosePrefix) && advice == Advice::RegistryLocation;
    };
    // The note goes with the stop's last box, so a stop stays the boxes it is.
    SetAdviceNote([&](Advice advice) { return AdviceNote(advice, request, language, choosingFor(advice)); });
    struct NoteCleared {
        ~NoteCleared() { SetAdviceNote({}); }
    } cleared;
    for (;;) {
        try {
            return RunOnce(request, language);
        } catch (const ProgramEnd& end) {
            const bool choosing = choosingFor(end.advice);
            const std::string note =
                end.adviceShown ? std::string() : AdviceNote(end.advice, request, language, choosing);
            if (!choosing) {
                if (!note.empty()) ShowNote(note);
                return static_cast<int>(end.status);
            }
            // The chosen prefix is run as --prefix would run it: its registry, no search.
            if (!request.choosePrefix(note)) return static_cast<int>(end.status);
            request.placesLookedIn.clear();
            request.skippedFiles.clear();
        }
    }
}
