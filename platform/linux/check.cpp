// kolvetx --check: what a run would work on, told without changing anything,
// not even a file's access time.
#include "check.h"

#include "Messages.h"
#include "ProgramEnd.h"
#include "SystemErrorText.h"
#include "TextCodec.h"
#include "mComm.h"
#include "mKolvetX.h"
#include "prefix_search.h"
#include "text.h"
#include "ui.h"
#include "untimed_reads.h"
#include "win32api.h"
#include "wine_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

namespace {

void Say(MessageId id, const std::vector<std::string>& arguments) {
    std::printf("%s\n", MessageText(id, UserLanguage(), arguments).c_str());
}

// Without waiting on a FIFO or a device, and keeping the access time where
// the kernel lets it.
int OpenUntimed(const std::string& path) {
    return OpenAtUntimed(AT_FDCWD, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, path);
}

// The whole file; nothing, with errno set, when it cannot be read. A folder
// or what is no file (a FIFO, a device) is not read at all: errno is then
// EISDIR or EINVAL.
std::optional<std::vector<std::uint8_t>> ReadAll(const std::string& path) {
    const int file = OpenUntimed(path);
    if (file < 0) return std::nullopt;
    struct stat info {};
    if (fstat(file, &info) != 0) {
        const int code = errno;
        close(file);
        errno = code;
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        close(file);
        errno = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        return std::nullopt;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t piece[1 << 16];
    for (;;) {
        const ssize_t read = ::read(file, piece, sizeof piece);
        if (read < 0) {
            const int code = errno;
            close(file);
            errno = code;
            return std::nullopt;
        }
        if (read == 0) break;
        bytes.insert(bytes.end(), piece, piece + read);
    }
    close(file);
    return bytes;
}

// What a run would be handed for its note: where the game was looked for.
RunRequest lookedFor;

// The boxes and the note a run would show, kept to be printed: a check
// shows no dialog and waits for no Enter.
class KeptUi : public Ui {
public:
    std::vector<std::string> boxes;
    std::string note;
    UiResult Message(const MessageRequest& request) override {
        boxes.push_back(request.text);
        return {UiEnd::Answered, {}, 0, {}};
    }
    UiResult Note(const std::string& text) override {
        if (note.empty()) note = text;
        return {UiEnd::Answered, {}, 0, {}};
    }
    UiResult MessageWithNote(const MessageRequest& request, const std::string& text) override {
        Message(request);
        return Note(text);
    }
    UiResult ChooseFile(const FileRequest&) override {
        return {UiEnd::Failed, {}, 0, "--check asks nothing"};
    }
    UiResult ChooseRow(const ListRequest&) override { return {UiEnd::Failed, {}, 0, "--check asks nothing"}; }
    void Remark(const std::string&) override {}
};

// The boxes a run would stop with, in order, then its note.
void SayStop(const KeptUi& kept, const ProgramEnd& end) {
    if (kept.boxes.size() == 1) {
        Say(MessageId::CheckRunStops, {kept.boxes[0]});
    } else if (kept.boxes.size() > 1) {
        std::string first;
        for (std::size_t i = 0; i + 1 < kept.boxes.size(); ++i)
            first += (i == 0 ? "" : "\", \"") + kept.boxes[i];
        Say(MessageId::CheckRunStopsWithCode, {first, kept.boxes.back()});
    }
    std::string note = kept.note;
    if (note.empty() && !end.adviceShown) note = StopAdviceNote(end.advice, lookedFor);
    if (!note.empty()) std::printf("%s\n", note.c_str());
}

// Whether a process holds a lock or lease on the file path leads to, told by
// its device and inode in /proc/locks, without opening the file: any open,
// even to read, breaks a run's lease and makes the run fail.
bool LockedNow(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return false;
    const int file = open("/proc/locks", O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    std::string text;
    char piece[4096];
    for (ssize_t got; (got = ::read(file, piece, sizeof piece)) > 0;)
        text.append(piece, static_cast<std::size_t>(got));
    close(file);
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(info.st_dev), minor(info.st_dev),
                  static_cast<unsigned long long>(info.st_ino));
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        // "-> " marks a process waiting for the lock, not holding it.
        if (line.find("->") != std::string::npos) continue;
        std::istringstream fields(line);
        for (std::string field; fields >> field;) {
            if (field == wanted) return true;
        }
    }
    return false;
}

// The prefix a run would use; false when it would ask or none holds the game.
bool SayPrefix() {
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr && *prefix != '\0') {
        Say(MessageId::CheckPrefix, {Visible(prefix)});
        return true;
    }
    PrefixSearch search = SearchWinePrefixes(HomeFoldersFromEnvironment());
    const std::vector<FoundPrefix> holding = PrefixesHoldingKey(search, kGameRegistryKey);
    if (holding.empty()) {
        for (const auto& place : search.places) lookedFor.placesLookedIn.push_back(Visible(place));
        for (const auto& file : search.skipped) {
            lookedFor.skippedFiles.push_back(MessageText(MessageId::LauncherFileSkipped, UserLanguage(),
                                                         {Visible(file.file), Visible(file.why)}));
        }
        Say(MessageId::CheckNoPrefix, {Visible(WinePrefixFolder() + "/system.reg")});
        return true;  // a run reads ~/.wine's registry, as this look does
    }
    if (holding.size() > 1) {
        std::string all;
        for (const auto& prefix : holding) all += (all.empty() ? "" : ", ") + Visible(prefix.folder);
        Say(MessageId::CheckPrefixes, {all});
        return false;
    }
    Say(MessageId::CheckPrefix, {Visible(holding[0].folder) + " (" + holding[0].launcher + ")"});
    setenv("WINEPREFIX", holding[0].folder.c_str(), 1);
    return true;
}

// Whether this account may write path, asked as a run's open would be (the
// effective ids), without writing anything.
bool MayWrite(const std::string& path) { return faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0; }

// A run opens the game's key to write it, which fails with 5 where the
// registry file may not be written.
void SayRegistryStop() {
    const std::string registry = WinePrefixFolder() + "/system.reg";
    struct stat info {};
    if (stat(registry.c_str(), &info) != 0) return;
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0 && MayWrite(registry)) return;
    Say(MessageId::CheckRunStopsWithCode,
        {std::to_string(ERROR_ACCESS_DENIED), std::string(kRegistryOpenFailedMessage)});
}

// A run replaces the save through its folder, which fails on a read-only
// mount or where this account may not write the folder.
void SayReplaceStop(const std::string& save) {
    const auto slash = save.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : save.substr(0, slash);
    struct statvfs mounted {};
    const bool readOnlyMount = statvfs(folder.c_str(), &mounted) == 0 && (mounted.f_flag & ST_RDONLY) != 0;
    if (!readOnlyMount && MayWrite(folder)) return;
    Say(MessageId::CheckRunStops, {std::string(kDeleteFailedMessage)});
}

std::function<std::optional<std::string>()> programRunning;

// What runs in the run's prefix, and last which reads moved a time after all.
void SayProgramsAndTimes() {
    const auto running = programRunning();
    if (running) {
        std::printf("%s\n", running->c_str());
    } else {
        Say(MessageId::CheckProgramsNone, {});
    }
    for (const std::string& file : AccessTimesMoved()) {
        // Asked without following a link: a stat reads no time.
        struct stat info {};
        const bool folder = lstat(file.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
        Say(folder ? MessageId::CheckFolderAccessTimeMoved : MessageId::CheckAccessTimeMoved,
            {Visible(file)});
    }
}

// The look a run takes at the registry's path, without its boxes: true when
// a file is there; false when none is, and then, when the look itself
// failed, stops holds the message a run would stop with.
bool SaveIsThere(const std::string& path, std::string& stops) {
    WIN32_FIND_DATAA entry{};
    const HANDLE search = FindFirstFileA(path.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (!LookUpAnswersNo(code)) stops = UnexpectedErrorMessage(code, SystemErrorMessage(code));
        return false;
    }
    bool found = false;
    do {
        found = (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                                           FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DEVICE)) == 0;
    } while (!found && FindNextFileA(search, &entry));
    FindClose(search);
    return found;
}

}  // namespace

int RunCheck(const std::string& namedSave, const std::function<std::optional<std::string>()>& running) {
    KeepAccessTimes();
    programRunning = running;
    std::string save = namedSave;
    if (save.empty()) {
        if (!SayPrefix()) return 0;
        SayRegistryStop();
        auto kept = std::make_unique<KeptUi>();
        KeptUi& shown = *kept;
        struct UiBack {
            std::unique_ptr<Ui> replaced;
            ~UiBack() { UseUi(std::move(replaced)); }
        } back{UseUi(std::move(kept))};
        try {
            // Only read: a prefix this account cannot write is looked at all the same.
            const std::string registryPath = RegistrySavePath(true);
            std::string stops;
            const bool there = SaveIsThere(registryPath, stops);
            const auto mapped = there ? ToUnixPath(registryPath) : std::nullopt;
            struct stat info {};
            if (!mapped || stat(mapped->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
                // As the registry holds it; the message escapes what could forge a line.
                if (stops.empty()) {
                    Say(MessageId::CheckSaveAsked, {AnsiToUtf8(registryPath)});
                } else {
                    Say(MessageId::CheckSaveRunStops, {AnsiToUtf8(registryPath), stops});
                }
                SayProgramsAndTimes();
                return 0;
            }
            save = *mapped;
        } catch (const ProgramEnd& end) {
            // All was told: the stop is one of the things told.
            SayStop(shown, end);
            SayProgramsAndTimes();
            return 0;
        } catch (const UnplannedFailure& failure) {
            // A run shows it in a box and stops: told as the boxes above are.
            Say(MessageId::CheckRunStops, {failure.Text(UserLanguage())});
            SayProgramsAndTimes();
            return 0;
        }
    }
    // A named save is read as a run reads it ("..", a name of another case),
    // as the Windows program under Wine reads that path too, not by the kernel's walk.
    if (!namedSave.empty()) {
        if (const auto mapped = ToUnixPath(save)) save = *mapped;
    }
    // The backup lies beside the file the save's name leads to, as a run writes it.
    char real[PATH_MAX];
    if (realpath(save.c_str(), real) != nullptr) save = real;
    Say(MessageId::CheckSave, {Visible(save)});
    SayReplaceStop(save);
    const std::string backup = save + ".bak";
    const bool locked = LockedNow(save) || LockedNow(backup);
    const auto bytes = locked ? std::nullopt : ReadAll(save);
    if (!bytes) {
        if (locked) {
            Say(MessageId::CheckSaveBusy, {Visible(save)});
        } else {
            Say(MessageId::CheckSaveUnreadable, {std::strerror(errno)});
        }
        struct stat info {};
        if (lstat(backup.c_str(), &info) == 0) {
            Say(MessageId::CheckBackupNotCompared, {Visible(backup)});
        } else {
            Say(MessageId::CheckBackupNone, {Visible(backup)});
        }
        SayProgramsAndTimes();
        return 0;
    }
    Say(HoldsThePatch(bytes->data(), bytes->size()) ? MessageId::CheckSavePatched
                                                    : MessageId::CheckSaveNotPatched,
        {});
    struct stat saveInfo {};
    struct stat backupInfo {};
    const auto original = ReadAll(backup);
    if (!original) {
        if (errno == ENOENT) {
            Say(MessageId::CheckBackupNone, {Visible(backup)});
        } else if (errno == EISDIR) {
            Say(MessageId::CheckBackupFolder, {Visible(backup)});
        } else if (errno == EINVAL) {
            Say(MessageId::CheckBackupNotAFile, {Visible(backup)});
        } else {
            Say(MessageId::CheckBackupUnreadable, {Visible(backup), std::strerror(errno)});
        }
    } else if (stat(save.c_str(), &saveInfo) == 0 && stat(backup.c_str(), &backupInfo) == 0 &&
               saveInfo.st_dev == backupInfo.st_dev && saveInfo.st_ino == backupInfo.st_ino) {
        Say(MessageId::CheckBackupIsTheSave, {Visible(backup)});
    } else if (original->size() != bytes->size()) {
        Say(MessageId::CheckBackupOtherLength,
            {Visible(backup), std::to_string(original->size()), std::to_string(bytes->size())});
    } else if (const auto at = DifferenceOutsidePatch(bytes->data(), original->data(), bytes->size());
               at >= 0) {
        Say(MessageId::CheckBackupOtherBytes, {Visible(backup), std::to_string(at)});
    } else if (HoldsThePatch(original->data(), original->size())) {
        Say(HoldsThePatch(bytes->data(), bytes->size()) ? MessageId::CheckBackupSameAsPatched
                                                        : MessageId::CheckBackupHoldsPatch,
            {Visible(backup)});
    } else {
        Say(MessageId::CheckBackupOriginal, {Visible(backup)});
    }
    SayProgramsAndTimes();
    return 0;
}
