// The program's texts. The fixed ones are shown as they stand in every
// language. The unplanned-failure texts are in each language the program
// speaks: a failure carries an id and its arguments; the entry point words
// it in the user's language, chosen once when the text is shown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view kFinishedMessage = "終了しました。";
// When a file cannot be deleted or replaced.
inline constexpr std::string_view kDeleteFailedMessage = "ファイルの削除に失敗しました。";
inline constexpr std::string_view kRegistryOpenFailedMessage = "レジストリのオープンに失敗しました。";
inline constexpr std::string_view kRegistryQueryFailedMessage = "レジストリの値の取得に失敗しました。";
inline constexpr std::string_view kRegistryCloseFailedMessage = "レジストリのクローズに失敗しました。";
// The open dialog's filter description, before the file name in brackets.
inline constexpr std::string_view kSaveFileFilterLabel = "セーブファイル(";
// A file look-up's unexpected error: its Windows code, then the system's description.
std::string UnexpectedErrorMessage(std::uint32_t code, const std::string& description);

enum class Language { English, Japanese };

// Japanese when the user's UI language is Japanese, English otherwise.
Language UserLanguage();

enum class MessageId {
    // {1} the file, {2} the system's description.
    FileOpen,
    FileRead,
    FileReadDetails,
    FileKeepBackup,
    FileReplace,
    FileLock,
    FileResolve,
    FileReadAttributes,
    // {1} the file
    FileChangedOnDisk,
    FileChangedWhileReading,
    AnotherRunBusy,
    BackupReadOnly,
    NewFileNotWritten,
    BackupNowHoldsLoaded,
    LeftoverKept,
    // What the files hold once a write-back stopped: {1} the backup
    NothingChanged,
    SaveNotChanged,
    PatchedWithBackup,
    PatchedNoBackup,
    AnothersSaveWithBackup,
    AnothersSaveKept,
    SaveNotToldNow,
    SaveNotToldNowWithBackup,
    // {1} the files, quoted
    RunFilesStay,
    // {1} the file, {2} who holds its lock
    LockedByAnother,
    // {1} the file
    LockedOutOfSight,
    // {1} the save, {2} its backup
    ChangedAfterBackup,
    // {1} the save, {2} the file the other program's save was left under
    ChangedAtTheReplace,
    ChangedDuringPutBack,
    // {1} the save, {2} the patched file, kept
    PatchedFileInUse,
    ChangedNotPutBack,
    // {1} the backup or the save, {2} the system's description
    BackupNotFlushed,
    PatchedNotFlushed,
    PatchedNotLookedAt,
    // {1} the save, {2} the old file left, {3} the system's description
    PatchedLeftOld,
    // {1} the save, {2} the name not looked at, {3} the system's description,
    // {4} and {5} the run's names
    NotCheckedAfterReplace,
    // {1} the file, {2} the account that owns it / its group
    OwnerNotGivable,
    GroupNotGivable,
    // {1} the file, {2} its size in bytes
    SaveTooLargeForMemory,
    // {1} the file, {2} the longest path the program takes
    SavePathTooLong,
    // {1} the offset, {2} the buffer's size in bytes
    IndexOutOfRange,
    // {1} the system's description
    OwnerWindowFailed,
    CurrentFolderUnreadable,
    OutOfMemory,
    // {1} the text
    HexOverflow,
    HexInvalid,
    // {1} the value's name, {2} the key
    EmptyBinaryRegistryValue,
    EmptyByteArrayNotStorable,
    EmptyValueNotStorable,
    TypeMismatchByteArray,
    // {1} the value's name, {2} the key, {3} the text as stored
    RegistryTextNotInCodePage,
    // {1} the dialog's error code in hexadecimal; TooLong's {2} the longest path it takes
    DialogFailed,
    DialogPathTooLong,
    // {1} the registry file read
    RegistryFileHint,
    // {1} the places searched, one a line; {2} launcher files skipped, one a line, or empty
    PrefixSearchHint,
    // {1} the prefix's folder, {2} the launcher that made it
    PrefixInUse,
    PrefixChoice,
    // {1} the highest number
    PrefixChoiceAgain,
    // {1} the file, {2} why
    LauncherFileSkipped,
    // {1} the folder named by --prefix; Unreadable's {2} the system's description
    PrefixFolderMissing,
    PrefixNotAFolder,
    PrefixFolderUnreadable,
    // {1} the save named on the command line
    SaveArgumentHasBackslash,
    SaveArgumentNamesFolder,
    // {1} the programs, each with its process id; {2} the prefix's folder
    GameRunning,
    GameRunningRestore,
    // {1} the prefix's folder
    WineServerRunning,
    NothingCanBeShown,
    // {1} the save
    RunFilesNotRemovable,
    // {1} the display named by the environment
    DisplayDoesNotAnswer,
    // {1} the display named by the environment, {2} the tool's words
    ToolCannotOpenDisplay,
    // A run that puts the original back, worded where a patch run says
    // "patched"; the arguments as in the ids they stand for.
    RestoredSave,
    AnothersSaveNotRestored,
    RestoreChangedAtTheReplace,
    RestoreChangedDuringPutBack,
    RestoredFileInUse,
    RestoreChangedNotPutBack,
    RestoredNotFlushed,
    RestoredNotLookedAt,
    RestoredLeftOld,
    RestoreNotCheckedAfterReplace,
    RestoreRunFilesStay,
    // {1} the backup
    RestoreNoBackup,
    RestoreBackupIsFolder,
    RestoreBackupNotAFile,
    RestoreBackupUnreadable,
    CheckBackupFolder,
    CheckBackupNotAFile,
    // {1} the backup, {2} its size, {3} the save, {4} its size
    RestoreOtherLength,
    // {1} the backup, {2} the save, {3} the first offset where they differ
    RestoreOtherBytes,
    // {1} the save, {2} the backup
    Restored,
    RestoreNotNeeded,
    // {1} the backup, {2} the save
    RestoreBackupIsTheSave,
    RestoreBackupSameAsPatched,
    RestoreBackupHoldsPatch,
    // The note after "finished": {1} the save, {2} its backup, {3} the command that undoes it
    FinishedNote,
    UndoInWords,
    FinishedAlreadyPatched,
    // {1} the save, {2} the backup it has not
    FinishedAlreadyPatchedNoBackup,
    // kolvetx --check, one line each: {1} what was found
    CheckPrefix,
    CheckNoPrefix,
    CheckPrefixes,
    CheckSave,
    CheckSaveAsked,
    CheckSavePatched,
    CheckSaveNotPatched,
    CheckBackupOriginal,
    CheckBackupNone,
    CheckBackupOtherLength,
    CheckBackupOtherBytes,
    CheckProgramsNone,
    CheckProgramsNoPrefix,
    // {1} the programs, each with its process id
    CheckProgramsRunning,
    // {1} the prefix's folder
    CheckProgramsUnseen,
    // {1} the backup
    CheckBackupIsTheSave,
    CheckBackupSameAsPatched,
    CheckBackupHoldsPatch,
    // {1} the backup, {2} why
    CheckBackupUnreadable,
    // {1} the backup
    CheckBackupNotCompared,
    // {1} why the save cannot be read
    CheckSaveUnreadable,
    CheckSaveBusy,
    // {1} the path the registry gives, {2} the message a run would stop with
    CheckSaveRunStops,
    // {1} the file whose access time a read moved
    CheckAccessTimeMoved,
    // {1} the folder whose access time a listing moved
    CheckFolderAccessTimeMoved,
    // {1} the message a run would stop with
    CheckRunStops,
    // {1} the code its box shows first, {2} the message that follows
    CheckRunStopsWithCode,
    // Why "ファイルの削除に失敗しました。", in the note below it
    RefusedReadOnlyFile,
    RefusedReadOnlyDrive,
    RefusedInUse,
    RefusedFolderDenied,
    RefusedSaveGone,
    // The hints when the next dialog asks for the prefix's folder; arguments as above
    RegistryFileHintChoose,
    ChosenFolderNoPrefix,
    PrefixSearchHintChoose,
    PrefixFolderChoiceTitle,
    // {1} the path the registry gives
    SaveNotAtRegistryPath,
    // {1} the save, {2} the earlier run's file that was put back
    InterruptedSavePutBack,
    // {1} the path the registry gives, {2} the files found, one a line
    InterruptedSaveDoubtful,
    // {1} the save
    RestoreRunFilesNotRemovable,
    // {1} what went wrong with the dialog tool
    FolderDialogFailed,
    // Why "ファイルの削除に失敗しました。": a file system flag on the save or its folder
    RefusedImmutableFile,
    RefusedAppendOnlyFile,
    RefusedImmutableFolder,
    RefusedAppendOnlyFolder,
    // {1} the save, {2} its backup, which holds the patch as well
    FinishedAlreadyPatchedBackupToo,
    // {1} the save, {2} what its backup's name leads to: no backup --restore takes
    FinishedAlreadyPatchedBackupNotUsable,
    // {1} the save, {2} its backup's name, which led to the save itself
    FinishedAlreadyPatchedBackupIsTheSave,
};

// The text of id in language, with {1}, {2}... replaced by arguments (UTF-8).
std::string MessageText(MessageId id, Language language, const std::vector<std::string>& arguments);
