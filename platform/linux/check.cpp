// kolvetx --check: what a run would work on, told without changing anything,
// not even a file's access time.
#include "check.h"

#include "Messages.h"
#include "ProgramEnd.h"
#include "TextCodec.h"
#include "mKolvetX.h"
#include "prefix_search.h"
#include "text.h"
#include "wine_paths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace {

void Say(MessageId id, const std::vector<std::string>& arguments) {
    std::printf("%s\n", MessageText(id, UserLanguage(), arguments).c_str());
}

// O_NOATIME keeps reading from moving the access time; the kernel grants it
// only to the file's owner, and elsewhere the mount's relatime decides.
int OpenUntimed(const std::string& path) {
    const int file = open(path.c_str(), O_RDONLY | O_NOATIME | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (file >= 0 || errno != EPERM) return file;
    return open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

// The whole file; nothing, with errno set, when it cannot be read.
std::optional<std::vector<std::uint8_t>> ReadAll(const std::string& path) {
    const int file = OpenUntimed(path);
    if (file < 0) return std::nullopt;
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

bool HoldsThePatch(const std::vector<std::uint8_t>& save) {
    if (save.size() <= static_cast<std::size_t>(kLastPatchedByte)) return false;
    for (std::int64_t offset = kFirstPatchedByte; offset <= kLastPatchedByte; ++offset) {
        if (save[static_cast<std::size_t>(offset)] != 0xFF) return false;
    }
    return true;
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

std::function<std::optional<std::string>()> programRunning;

// Whether a Windows program (perhaps the game) runs in the run's prefix.
void SayProgramsInPrefix() {
    const auto running = programRunning();
    if (running) {
        Say(MessageId::CheckProgramsRunning, {*running});
    } else {
        Say(MessageId::CheckProgramsNone, {});
    }
}

}  // namespace

int RunCheck(const std::string& namedSave, const std::function<std::optional<std::string>()>& running) {
    programRunning = running;
    std::string save = namedSave;
    if (save.empty()) {
        if (!SayPrefix()) return 0;
        try {
            const std::string registryPath = RegistrySavePath();
            const auto mapped = ToUnixPath(registryPath);
            struct stat info {};
            if (!mapped || stat(mapped->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
                // As the registry holds it; the message escapes what could forge a line.
                Say(MessageId::CheckSaveAsked, {AnsiToUtf8(registryPath)});
                SayProgramsInPrefix();
                return 0;
            }
            save = *mapped;
        } catch (const ProgramEnd& end) {
            return static_cast<int>(end.status);
        } catch (const UnplannedFailure& failure) {
            std::fprintf(stderr, "kolvetx: %s\n", failure.Text(UserLanguage()).c_str());
            return 1;
        }
    }
    // The backup lies beside the file the save's name leads to, as a run writes it.
    char real[PATH_MAX];
    if (realpath(save.c_str(), real) != nullptr) save = real;
    Say(MessageId::CheckSave, {Visible(save)});
    const auto bytes = ReadAll(save);
    if (!bytes) {
        std::fprintf(
            stderr, "kolvetx: %s\n",
            MessageText(MessageId::FileRead, UserLanguage(), {Visible(save), std::strerror(errno)}).c_str());
        return 1;
    }
    Say(HoldsThePatch(*bytes) ? MessageId::CheckSavePatched : MessageId::CheckSaveNotPatched, {});
    const std::string backup = save + ".bak";
    const auto original = ReadAll(backup);
    if (!original) {
        if (errno != ENOENT) {
            std::fprintf(
                stderr, "kolvetx: %s\n",
                MessageText(MessageId::FileRead, UserLanguage(), {Visible(backup), std::strerror(errno)})
                    .c_str());
            return 1;
        }
        Say(MessageId::CheckBackupNone, {Visible(backup)});
    } else if (original->size() != bytes->size()) {
        Say(MessageId::CheckBackupOtherLength,
            {Visible(backup), std::to_string(original->size()), std::to_string(bytes->size())});
    } else if (const auto at = DifferenceOutsidePatch(bytes->data(), original->data(), bytes->size());
               at >= 0) {
        Say(MessageId::CheckBackupOtherBytes, {Visible(backup), std::to_string(at)});
    } else {
        Say(MessageId::CheckBackupOriginal, {Visible(backup)});
    }
    SayProgramsInPrefix();
    return 0;
}
