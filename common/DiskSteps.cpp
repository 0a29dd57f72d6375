#include "DiskSteps.h"

#include "FileFailure.h"
#include "NameLook.h"
#include "ProgramEnd.h"
#include "SystemErrorText.h"
#include "TextCodec.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

extern SaveBuffer bKey;

namespace {

constexpr DWORD kWritePieceBytes = 64u << 20;
constexpr DWORD kCopyPieceBytes = 1u << 20;

std::string FolderOf(const std::string& path) {
    const auto separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

std::string NameOf(const std::string& path) { return path.substr(FolderOf(path).size()); }

// Whether a name in the save's folder is one a run gives its files: the
// save's name, the infix, RunToken's two hexadecimal numbers and .bak, .new
// or .old; or the earlier versions' two names. A name a player chose that
// only starts so is theirs.
bool IsRunFileName(std::string_view entry, std::string_view save) {
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    if (!entry.starts_with(save)) return false;
    const std::string_view rest = entry.substr(save.size());
    if (rest == kOldRunFileSuffix || rest == kOldNewFileSuffix) return true;
    if (!rest.starts_with(kRunFileInfix)) return false;
    std::string_view token = rest.substr(kRunFileInfix.size());
    if (token.size() < 4) return false;
    const std::string_view suffix = token.substr(token.size() - 4);
    if (suffix != ".bak" && suffix != ".new" && suffix != ".old") return false;
    token.remove_suffix(4);
    const auto dash = token.find('-');
    if (dash == 0 || dash == std::string_view::npos || dash + 1 == token.size()) return false;
    return std::all_of(token.begin(), token.begin() + static_cast<std::ptrdiff_t>(dash), hex) &&
           std::all_of(token.begin() + static_cast<std::ptrdiff_t>(dash) + 1, token.end(), hex);
}

bool Matches(const BYTE* mine, const BYTE* theirs, DWORD count, bool torn) {
    if (!torn) return std::equal(mine, mine + count, theirs);
    for (DWORD i = 0; i < count; ++i) {
        if (mine[i] != 0 && mine[i] != theirs[i]) return false;
    }
    return true;
}

// Whether file (length bytes) holds the first bytes of second (otherLength
// bytes; all of them when whole), both read from their start.
bool SameBytes(const DiskCalls& disk, const FileHandle& file, std::uint64_t length, const FileHandle& second,
               std::uint64_t otherLength, bool whole, bool torn) {
    if (whole ? length != otherLength : length > otherLength) return false;
    if (!SetFilePointerEx(file.get(), LARGE_INTEGER{}, nullptr, FILE_BEGIN) ||
        !SetFilePointerEx(second.get(), LARGE_INTEGER{}, nullptr, FILE_BEGIN)) {
        return false;
    }
    const auto mine = std::make_unique_for_overwrite<BYTE[]>(kCopyPieceBytes);
    const auto theirs = std::make_unique_for_overwrite<BYTE[]>(kCopyPieceBytes);
    for (std::uint64_t done = 0; done < length;) {
        const auto want = static_cast<DWORD>(std::min<std::uint64_t>(kCopyPieceBytes, length - done));
        DWORD readMine = 0;
        DWORD readTheirs = 0;
        if (!disk.readFile(file.get(), mine.get(), want, &readMine, nullptr) ||
            !disk.readFile(second.get(), theirs.get(), want, &readTheirs, nullptr) || readMine != want ||
            readTheirs != want || !Matches(mine.get(), theirs.get(), want, torn)) {
            return false;
        }
        done += want;
    }
    return true;
}

// The account that owns the file, or its group, by name, for a message.
std::string AccountOf(const FileHandle& file, DWORD which) {
    PSID owner = nullptr;
    PSID group = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file.get(), SE_FILE_OBJECT, which,
                        which == OWNER_SECURITY_INFORMATION ? &owner : nullptr,
                        which == GROUP_SECURITY_INFORMATION ? &group : nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS) {
        return "?";
    }
    char name[256];
    char domain[256];
    DWORD nameSize = sizeof name;
    DWORD domainSize = sizeof domain;
    SID_NAME_USE use{};
    std::string account = "?";
    if (LookupAccountSidA(nullptr, owner != nullptr ? owner : group, name, &nameSize, domain, &domainSize,
                          &use)) {
        account = AnsiToUtf8(domainSize > 0 ? std::string(domain) + "\\" + name : std::string(name));
    }
    LocalFree(descriptor);
    return account;
}

// A backup counts only when it is the save owner's: another account's may be
// changed under the player later.
bool OwnedLikeTheSave(const LockedFile& target, const std::string& backupPath) {
    // A second name of the save is its own; opening it would look like
    // another program opening the save.
    if (IdentityByName(backupPath).SameFile(target.identity())) return true;
    const FileHandle backup = OpenShared(backupPath, GENERIC_READ);
    if (!backup.valid()) return false;
    const std::string owner = AccountOf(target.OpenUnchanged(), OWNER_SECURITY_INFORMATION);
    return owner != "?" && owner == AccountOf(backup, OWNER_SECURITY_INFORMATION);
}

// Whether file holds the first bytes of the file at other (all of them when
// whole), both read from their start.
bool HoldsFileBytes(const DiskCalls& disk, const FileHandle& file, const std::string& path,
                    const std::string& other, bool whole, bool torn) {
    // A second name of the same file: opening it would look like another
    // program opening the save.
    const FileIdentity mineIdentity = IdentityOf(file, path);
    if (IdentityByName(other).SameFile(mineIdentity)) return true;
    const FileHandle second = OpenShared(other, GENERIC_READ);
    if (!second.valid()) return false;
    return SameBytes(disk, file, mineIdentity.size, second, IdentityOf(second, other).size, whole, torn);
}

// A second name of the save (a hard link) keeps the old bytes once the save is replaced; anything
// else leading to it (a symbolic link) would then lead to the new bytes.
// Wine opens a symbolic link's target even when asked for the link, so a
// save with one name tells the two apart. Opened without access, which no
// lease or sharing takes for another program opening the save.
bool LeadsToTheSave(const std::string& name, const FileIdentity& save) {
    const FileHandle reached = OpenShared(name, 0);
    BY_HANDLE_FILE_INFORMATION links{};
    if (!reached.valid() || !IdentityOf(reached, name).SameFile(save) ||
        !GetFileInformationByHandle(reached.get(), &links)) {
        return false;
    }
    return links.nNumberOfLinks < 2 || !IdentityByName(name).SameFile(save);
}

}  // namespace

bool IsReplaceRefused(DWORD code) {
    return code == ERROR_ACCESS_DENIED || code == ERROR_SHARING_VIOLATION ||
           code == ERROR_UNABLE_TO_REMOVE_REPLACED || code == ERROR_WRITE_PROTECT;
}

std::optional<bool> Holds(const DiskCalls& disk, const FileHandle& file, const BYTE* bytes,
                          std::uint64_t size, bool whole, bool torn) {
    FileIdentity identity;
    if (!ReadIdentity(file, identity)) return std::nullopt;
    const std::uint64_t length = identity.size;
    if (whole ? length != size : length > size) return false;
    if (!SetFilePointerEx(file.get(), LARGE_INTEGER{}, nullptr, FILE_BEGIN)) return std::nullopt;
    const auto piece = std::make_unique_for_overwrite<BYTE[]>(kCopyPieceBytes);
    for (std::uint64_t done = 0;;) {
        DWORD read = 0;
        if (!disk.readFile(file.get(), piece.get(), kCopyPieceBytes, &read, nullptr)) return std::nullopt;
        if (read == 0) return done == length;
        if (done + read > size || !Matches(piece.get(), bytes + done, read, torn)) return false;
        done += read;
    }
}

bool BackupHoldsLoaded(const DiskCalls& disk, const LockedFile& target, const std::string& backup) {
    if (LeadsToTheSave(backup, target.identity())) return false;
    // Without a backup there is nothing to compare the save with, and no
    // reason to open it.
    if (!IdentityByName(backup).exists()) return false;
    return HoldsFileBytes(disk, target.OpenUnchanged(), target.realPath(), backup, true, false) &&
           OwnedLikeTheSave(target, backup);
}

std::string RunToken() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    char token[40];
    // Short, so a save deep in folders still leaves room for the names.
    std::snprintf(token, sizeof token, "%lx-%lx", static_cast<unsigned long>(GetCurrentProcessId()),
                  static_cast<unsigned long>(now.QuadPart & 0xFFFFFFFF));
    return token;
}

NewFile::NewFile(const DiskCalls& disk, std::string path, const LockedFile& like)
    : disk_(disk), path_(std::move(path)), save_(like.realPath()) {
    // The save is opened as the model only where the platform needs it
    // open, and held no longer than that: meanwhile the game cannot save over it.
    DWORD attributes = FILE_ATTRIBUTE_NORMAL;
    FileHandle model;
    if (!AttributesOfModel(like.realPath().c_str(), attributes)) model = like.OpenUnchanged();
    file_ = FileHandle(
        disk_.createFile(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, model.get()));
    if (file_.valid()) model.reset();
    if (!file_.valid()) {
        const DWORD code = GetLastError();
        if (code == ERROR_INVALID_OWNER) {
            throw StepFailed{MessageId::OwnerNotGivable,
                             {AnsiToUtf8(like.realPath()), AccountOf(model, OWNER_SECURITY_INFORMATION)}};
        }
        if (code == ERROR_INVALID_PRIMARY_GROUP) {
            throw StepFailed{MessageId::GroupNotGivable,
                             {AnsiToUtf8(like.realPath()), AccountOf(model, GROUP_SECURITY_INFORMATION)}};
        }
        // A folder or drive that takes no new file takes no replacement either.
        if (IsReplaceRefused(code)) throw StepRefused{code};
        Fail(code);
    }
    identity_ = IdentityOf(file_, path_);
}

bool NewFile::Discard() {
    if (placed_ || discarded_) return false;
    discarded_ = true;
    file_.reset();
    // Its lock would keep it from being removed.
    if (coveredBy_ != nullptr) coveredBy_->releaseCovers();
    // Only while the name still leads to this very file.
    if (!IdentityByName(path_).SameFile(identity_)) return false;
    if (disk_.deleteFile(path_.c_str())) return false;
    FileIdentity now;
    return !LookUp(path_, now) || now.SameFile(identity_);
}

void NewFile::Write(const BYTE* bytes, std::uint64_t length) {
    for (std::uint64_t done = 0; done < length;) {
        const auto piece = static_cast<DWORD>(std::min<std::uint64_t>(kWritePieceBytes, length - done));
        DWORD written = 0;
        if (!disk_.writeFile(file_.get(), bytes + done, piece, &written, nullptr)) Fail(GetLastError());
        // A disk that fills takes part of a piece and says so only when asked
        // for the rest; a write that takes nothing at all says nothing more.
        if (written == 0 || written > piece) Fail(ERROR_WRITE_FAULT);
        done += written;
    }
}

void NewFile::Finish(LockedFile* lockWith) {
    if (!disk_.flushFile(file_.get())) Fail(GetLastError());
    if (lockWith != nullptr) {
        if (!lockWith->Cover(file_)) Fail(GetLastError());
        coveredBy_ = lockWith;
    }
    identity_ = IdentityOf(file_, path_);
    if (!file_.close()) Fail(GetLastError());
}

bool NewFile::IsRenamedTo(const FileIdentity& seen, const std::string& name, const BYTE* bytes,
                          std::uint64_t size) const {
    if (IsAt(seen)) return true;
    if (!seen.SameFile(identity_) || seen.size != identity_.size) return false;
    const FileHandle file = OpenShared(name, GENERIC_READ);
    FileIdentity opened;
    return file.valid() && ReadIdentity(file, opened) && opened.SameFile(identity_) &&
           Holds(disk_, file, bytes, size, true).value_or(false);
}

// Every such file is written before anything changes: the message names the
// save, not a name of this run's.
void NewFile::Fail(DWORD code) const {
    throw StepFailed{MessageId::NewFileNotWritten, {AnsiToUtf8(save_), DescribeSystemError(code)}};
}

void CopyLoadedFile(const DiskCalls& disk, const LockedFile& source, NewFile& copy) {
    // Where the file's times cannot tell a write since the load, the bytes
    // as loaded, from memory; the save is compared with them later.
    if (const std::vector<BYTE>* loaded = source.loadedBytes()) {
        copy.Write(loaded->data(), loaded->size());
        copy.Finish();
        return;
    }
    // Checked once, after the last byte: a file that is not the one locked,
    // or changed since, has another identity then.
    FileHandle file = source.OpenLocked();
    // A clone takes the bytes in one step, checked below as a copy's are.
    const bool cloned = copy.CloneFrom(file);
    const auto piece = std::make_unique_for_overwrite<BYTE[]>(cloned ? 0 : kCopyPieceBytes);
    for (std::uint64_t done = 0; !cloned && done < source.identity().size;) {
        DWORD read = 0;
        if (!disk.readFile(file.get(), piece.get(), kCopyPieceBytes, &read, nullptr)) {
            throw StepFailed{MessageId::FileRead,
                             {AnsiToUtf8(source.realPath()), DescribeSystemError(GetLastError())}};
        }
        if (read == 0) FailChangedByAnother(source.realPath());
        copy.Write(piece.get(), read);
        done += read;
    }
    if (IdentityOf(file, source.realPath()) != source.identity()) FailChangedByAnother(source.realPath());
    // Let go before the flush, the slowest step: meanwhile the game could not save over it.
    file.reset();
    copy.Finish();
}

LockedFile LockTarget(const std::string& path) {
    LockedFile source = bKey.TakeSource();
    if (source.valid() && (source.path() == path || IdentityByName(path).SameFile(source.identity()))) {
        return source;
    }
    source.release();
    return LockedFile::Open(path);
}

FileIdentity LookAfterReplace(const std::string& path) {
    FileIdentity found;
    if (!LookUp(path, found)) throw NotLookedAt{path, GetLastError()};
    return found;
}

FileIdentity LookAfterReplace(const FileHandle& file, const std::string& path) {
    FileIdentity found;
    if (!ReadIdentity(file, found)) throw NotLookedAt{path, GetLastError()};
    return found;
}

InterruptedSave PutBackInterrupted(const std::string& save) {
    InterruptedSave found;
    const std::string folder = FolderOf(save);
    const std::string name = NameOf(save);
    if (name.empty() || name.find_first_of("*?") != std::string::npos) return found;
    {
        WIN32_FIND_DATAA entry{};
        const FindHandle there(FindFirstFileA(save.c_str(), &entry));
        if (there.valid()) return found;
    }
    const std::string pattern = save + std::string(kRunFileInfix) + "*";
    WIN32_FIND_DATAA entry{};
    if (const FindHandle search(FindFirstFileA(pattern.c_str(), &entry)); search.valid()) {
        do {
            const std::string_view entryName(entry.cFileName);
            if (IsRunFileName(entryName, name) && entryName.ends_with(".old"))
                found.candidates.push_back(folder + entry.cFileName);
        } while (FindNextFileA(search.get(), &entry));
    }
    if (found.candidates.empty()) return found;
    found.outcome = InterruptedSave::Outcome::Doubtful;
    // Two runs cut short, or one whose file is now something else: which one
    // holds the player's save is not for this program to guess.
    if (found.candidates.size() != 1) return found;
    const std::string& old = found.candidates.front();
    {
        // The name itself: a link is not opened through (or shows as one).
        const FileHandle held(CreateFileA(old.c_str(), 0,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!held.valid() || !GetFileInformationByHandle(held.get(), &info)) return found;
        constexpr DWORD kNotPlain =
            FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
        if ((info.dwFileAttributes & kNotPlain) != 0 || info.nNumberOfLinks != 1) return found;
        // Wine opens a symbolic link's target even when asked for the link:
        // the file reached must be the one of that name.
        std::string real(MAX_PATH, '\0');
        const DWORD length = GetFinalPathNameByHandleA(
            held.get(), real.data(), static_cast<DWORD>(real.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0 || length >= real.size()) return found;
        real.resize(length);
        const std::string reachedName = NameOf(real);
        const std::string askedName = NameOf(old);
        const auto sameLetter = [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        };
        if (!std::equal(reachedName.begin(), reachedName.end(), askedName.begin(), askedName.end(),
                        sameLetter))
            return found;
    }
    // No replace: a save the game made meanwhile stays, and this one with it.
    if (!MoveFileExA(old.c_str(), save.c_str(), MOVEFILE_WRITE_THROUGH)) return found;
    FlushFolderOf(save.c_str());
    found.outcome = InterruptedSave::Outcome::PutBack;
    return found;
}

// (Another run's live file is not met here: runs on one save take turns.)
Leftovers ClearLeftovers(const DiskCalls& disk, const LockedFile& target, const std::string& ownPrefix,
                         const BYTE* patched, std::uint64_t size, bool backupStays, const BYTE* alsoKnown) {
    const std::string& save = target.realPath();
    const std::string folder = FolderOf(save);
    const std::string name = NameOf(save);
    const std::string backup = save + std::string(kBackupSuffix);
    const FileIdentity saveIdentity = IdentityByName(save);
    Leftovers found;
    std::vector<std::string> names;
    for (const std::string& pattern :
         {save + std::string(kRunFileInfix) + "*", save + std::string(kOldRunFileSuffix)}) {
        WIN32_FIND_DATAA entry{};
        const FindHandle search(FindFirstFileA(pattern.c_str(), &entry));
        if (search.valid()) {
            do {
                names.emplace_back(entry.cFileName);
            } while (FindNextFileA(search.get(), &entry));
        }
    }
    std::optional<FileHandle> loaded;
    std::optional<std::string> ownerOfSave;
    for (const std::string& leftover : names) {
        // The look-up ignores case; only this save's own names count.
        if (!IsRunFileName(leftover, name)) continue;
        const std::string path = folder + leftover;
        if (path.starts_with(ownPrefix)) continue;
        // A second name of the save itself, made by a run cut short just
        // before its replace. It goes with the old file, once that is no
        // longer the save; not opened, as an open of the save looks like the game's.
        if (const FileIdentity other = IdentityByName(path); other.exists() && other.SameFile(saveIdentity)) {
            found.namesOfSave.push_back(path);
            continue;
        }
        if (!loaded) loaded.emplace(target.OpenUnchanged());
        const auto saveOwner = [&] {
            if (!ownerOfSave) ownerOfSave = AccountOf(*loaded, OWNER_SECURITY_INFORMATION);
            return *ownerOfSave;
        };
        bool proven = false;
        std::string owner;
        const Removal removal = RemoveUnused(disk, path, 0, [&](const FileHandle& held) {
            // A file with another name elsewhere is someone's: never a run's own.
            BY_HANDLE_FILE_INFORMATION links{};
            if (!GetFileInformationByHandle(held.get(), &links) || links.nNumberOfLinks != 1) return false;
            proven =
                Holds(disk, held, patched, size, false, true).value_or(false) ||
                (alsoKnown != nullptr && Holds(disk, held, alsoKnown, size, false, true).value_or(false)) ||
                SameBytes(disk, held, IdentityOf(held, path).size, *loaded, target.identity().size, false,
                          true) ||
                (backupStays && HoldsFileBytes(disk, held, path, backup, false, true));
            if (proven) owner = AccountOf(held, OWNER_SECURITY_INFORMATION);
            return proven;
        });
        FileIdentity now;
        if (removal == Removal::Removed) {
            ++found.removed;
            continue;
        }
        if (removal == Removal::Failed && LookUp(path, now) && !now.exists()) continue;
        // Only a proven copy is said to hold nothing of its own; one that could
        // not even be read (a link, a folder, another account's) is not.
        (proven ? found.notRemoved : found.unproven).push_back(path);
        // One of the save's owner, as this run's own files are, that stays:
        // the folder would keep those too. Another account's (a sticky folder) says nothing of them.
        if (proven && owner != "?" && owner == saveOwner()) found.ownKept = true;
    }
    return found;
}
