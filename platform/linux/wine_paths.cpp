#include "wine_paths.h"

#include "PathLength.h"

#include "errors.h"
#include "path_names.h"
#include "place.h"
#include "text.h"

#include <fcntl.h>
#include <limits.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace {

bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Names compared as Wine compares them: each UTF-16 unit in upper case, by
// Unicode's simple mapping where it leads back by the simple lower case, so
// "über" finds "Über" while "ſ" (upper S, whose lower is s), "ı", "ς", "µ" and
// the title case "ǲ" stay themselves; a character beyond the first plane (two
// units) only as it is.
class CaseFolder {
public:
    CaseFolder() = default;
    ~CaseFolder() {
        if (locale_ && *locale_ != static_cast<locale_t>(nullptr)) freelocale(*locale_);
    }
    CaseFolder(const CaseFolder&) = delete;
    CaseFolder& operator=(const CaseFolder&) = delete;

    std::u32string Fold(std::string_view name) const {
        std::u32string folded;
        for (std::size_t pos = 0; pos < name.size();) {
            const std::size_t start = pos;
            char32_t point = DecodeUtf8At(name, pos);
            // A byte that is no UTF-8 matches only itself, never U+FFFD.
            if (point == 0xFFFD && name.substr(start, pos - start) != "\xEF\xBF\xBD") {
                point = 0x110000 + static_cast<unsigned char>(name[start]);
            } else if (point < 0x10000) {
                point = Upper(point);
            }
            folded.push_back(point);
        }
        return folded;
    }

private:
    char32_t Upper(char32_t point) const {
        const bool ascii = point < 0x80;
        // Loading the locale costs more than the names it folds, so only a
        // name beyond ASCII loads it.
        if (!ascii && !locale_) locale_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
        if (ascii || *locale_ == static_cast<locale_t>(nullptr)) return AsciiUpper(point);
        const auto upper = static_cast<char32_t>(towupper_l(static_cast<wint_t>(point), *locale_));
        return static_cast<char32_t>(towlower_l(static_cast<wint_t>(upper), *locale_)) == point ? upper
                                                                                                : point;
    }

    mutable std::optional<locale_t> locale_;
};

// The entry named like name in folder, held open as place (the place of
// folder/name), the exact one first. *reached keeps the place of the entry,
// its folder walked to once.
std::string MatchIn(Place place, const std::string& folder, const std::string& name,
                    std::optional<Place>* reached) {
    std::string found = name;
    struct stat info {};
    if (fstatat(place.folder(), place.name(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        const CaseFolder folder_case;
        const std::u32string wanted = folder_case.Fold(name);
        for (const std::string& entry : place.FolderEntries().value_or(std::vector<std::string>{})) {
            if (folder_case.Fold(entry) == wanted) {
                found = entry;
                break;
            }
        }
    }
    if (reached != nullptr) *reached = std::move(place).Sibling(found);
    return folder + (folder.ends_with('/') ? "" : "/") + found;
}

std::string MatchComponent(const std::string& folder, const std::string& name,
                           std::optional<Place>* reached) {
    const std::string exact = folder + (folder.ends_with('/') ? "" : "/") + name;
    auto place = Place::Of(exact);
    if (!place) return exact;
    return MatchIn(std::move(*place), folder, name, reached);
}

bool IsInvalidNameChar(char c, bool wildcardsAllowed) {
    if (static_cast<unsigned char>(c) < 0x20) return true;
    switch (c) {
        case '<':
        case '>':
        case '|':
        case '"':
            return true;
        case '*':
        case '?':
            return !wildcardsAllowed;
        default:
            return false;
    }
}

// The Linux folder a drive letter stands for.
std::optional<std::string> DriveFolder(char letter) {
    const std::string link = WinePrefixFolder() + "/dosdevices/" +
                             static_cast<char>(AsciiLower(static_cast<unsigned char>(letter))) + ":";
    struct stat info {};
    if (lstat(link.c_str(), &info) != 0) {
        FailWith(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    // A drive whose target is missing (an unmounted disc, say) is not ready.
    if (!IsDirectory(link)) {
        FailWith(ERROR_NOT_READY);
        return std::nullopt;
    }
    return link;
}

struct Drive {
    char letter;
    std::string folder;
    dev_t device;
    ino_t inode;
};

std::vector<Drive> Drives() {
    std::vector<Drive> drives;
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        const std::string link = WinePrefixFolder() + "/dosdevices/" + letter + ":";
        struct stat info {};
        if (stat(link.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
            drives.push_back({letter, link, info.st_dev, info.st_ino});
    }
    return drives;
}

// The drive that holds a Linux path, as Wine finds it: the nearest folder up
// from it that is a drive's root (the first letter where several are), and
// how much of the path that folder is. Nothing when no drive holds it.
std::optional<std::pair<Drive, std::size_t>> DriveHolding(const std::string& path) {
    const std::vector<Drive> drives = Drives();
    for (std::string folder = path;;) {
        struct stat info {};
        if (stat(folder.c_str(), &info) == 0) {
            for (const Drive& drive : drives) {
                if (drive.device == info.st_dev && drive.inode == info.st_ino)
                    return std::make_pair(drive, folder.size());
            }
        }
        if (folder == "/" || folder.empty()) return std::nullopt;
        folder = ParentFolder(folder);
    }
}

// The folder of the drive the current folder lies on, as Wine finds it.
std::optional<std::string> CurrentDriveFolder() {
    std::unique_ptr<char, void (*)(void*)> cwd(getcwd(nullptr, 0), std::free);
    if (!cwd) return std::nullopt;
    const auto drive = DriveHolding(cwd.get());
    if (!drive) return std::nullopt;
    return drive->first.folder;
}

// How much of a Linux path is the prefix's folder or the Linux folder a drive
// leads to, where that folder's name holds a "\\": there it is a byte of a
// Linux name (such a path is this system's own, as a handle's final path is),
// and only what follows is read the Windows way. Only a path with a "\\" in
// it is looked at.
std::size_t LinuxFolderLength(std::string_view path) {
    const std::size_t first = path.find('\\');
    if (first == std::string_view::npos) return 0;
    // Such a folder is there by that very name, ending where the path has a
    // separator after its first "\\": one look at each such cut tells
    // whether any is, where the drives' folders cost dozens of calls.
    bool anyFolder = false;
    for (std::size_t cut = path.find_first_of("/\\", first + 1);; cut = path.find_first_of("/\\", cut + 1)) {
        struct stat info {};
        const std::string candidate(path.substr(0, cut));
        if (stat(candidate.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) anyFolder = true;
        if (anyFolder || cut == std::string_view::npos) break;
    }
    if (!anyFolder) return 0;
    const std::string prefix = WinePrefixFolder();
    std::vector<std::string> folders = {prefix};
    char real[PATH_MAX];
    if (realpath(prefix.c_str(), real) != nullptr) folders.emplace_back(real);
    for (char letter = 'a'; letter <= 'z'; ++letter) {
        const std::string link = prefix + "/dosdevices/" + letter + ":";
        if (realpath(link.c_str(), real) != nullptr) folders.emplace_back(real);
    }
    std::size_t longest = 0;
    for (std::string folder : folders) {
        while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
        if (folder.find('\\') == std::string::npos || !path.starts_with(folder)) continue;
        if (path.size() == folder.size() || path[folder.size()] == '/' || path[folder.size()] == '\\')
            longest = std::max(longest, folder.size());
    }
    return longest;
}

}  // namespace

bool MatchesNamePattern(std::string_view name, std::string_view pattern) {
    const CaseFolder folder;
    const std::u32string text = folder.Fold(name);
    const std::u32string wanted = folder.Fold(pattern);
    // Where the last "*" began and the text it has taken so far.
    std::size_t t = 0, p = 0, star = std::u32string::npos, taken = 0;
    while (t < text.size()) {
        if (p < wanted.size() && (wanted[p] == U'?' || wanted[p] == text[t])) {
            ++t, ++p;
        } else if (p < wanted.size() && wanted[p] == U'*') {
            star = p++, taken = t;
        } else if (star != std::u32string::npos) {
            p = star + 1, t = ++taken;
        } else {
            return false;
        }
    }
    while (p < wanted.size() && wanted[p] == U'*') ++p;
    return p == wanted.size();
}

std::size_t WindowsPathLength(const std::string& path) {
    if (!path.starts_with('/')) return path.size();
    const auto drive = DriveHolding(path);
    if (!drive) return path.size();
    // "C:", then each name below the drive's root after a backslash; the root alone is "C:" and one.
    const std::size_t below = path.size() - drive->second;
    return below == 0 ? 3 : drive->second == 1 ? 3 + below : 2 + below;
}

std::string WinePrefixFolder() {
    if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr && *prefix != '\0') {
        return prefix;
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.wine";
}

std::optional<std::string> ToUnixPath(std::string_view windowsPath, PathUse use) {
    return ToUnixPath(windowsPath, use, nullptr);
}

std::optional<std::string> ToUnixPath(std::string_view windowsPath, PathUse use,
                                      std::optional<Place>* reached) {
    if (windowsPath.empty()) {
        FailWith(ERROR_PATH_NOT_FOUND);
        return std::nullopt;
    }
    // Windows' limit, for Windows paths; a Linux path (a resolved link, say) has Linux's.
    if (windowsPath.size() >= MAX_PATH && !windowsPath.starts_with('/')) {
        FailWith(ERROR_FILENAME_EXCED_RANGE);
        return std::nullopt;
    }
    // "\\?\C:\..." and "\\.\C:\..." name a drive's path; after "\\?\" Wine
    // reads every name as written: "/" is no separator, and no dot or space
    // is dropped.
    const bool asWritten = windowsPath.starts_with("\\\\?\\");
    if ((asWritten || windowsPath.starts_with("\\\\.\\")) && windowsPath.size() >= 6 &&
        windowsPath[5] == ':') {
        windowsPath.remove_prefix(4);
    }
    if (windowsPath.starts_with("\\\\")) {
        FailWith(ERROR_BAD_NETPATH);
        return std::nullopt;
    }

    std::string_view rest = windowsPath;
    std::optional<char> drive;
    if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
        drive = rest[0];
        rest.remove_prefix(2);
    }

    std::vector<std::string> parts;
    if (!drive && windowsPath.front() == '/') {
        const std::size_t linuxFolder = LinuxFolderLength(windowsPath);
        parts = PathParts(windowsPath.substr(0, linuxFolder));
        for (std::string& part : PathParts(windowsPath.substr(linuxFolder), "\\/"))
            parts.push_back(std::move(part));
    } else {
        parts = PathParts(rest, asWritten ? "\\" : "\\/");
    }
    // A Linux path of a file (a pick in the file dialog, say) may hold any
    // character Linux allows; Windows' rules are for Windows paths, and for
    // the look-up of a name, which is the Windows program's probe. Windows
    // judges the names before it looks for the drive.
    const bool linuxPath = windowsPath.starts_with('/') && use == PathUse::File;
    // Written as it is, a path holds no empty name, "." or "..": Wine finds it invalid.
    if (asWritten && (rest.find("\\\\") != std::string_view::npos ||
                      std::any_of(parts.begin(), parts.end(),
                                  [](const std::string& part) { return part == "." || part == ".."; }))) {
        FailWith(ERROR_INVALID_NAME);
        return std::nullopt;
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        for (const char c : parts[i]) {
            if (linuxPath && c != '*' && c != '?') continue;
            if (IsInvalidNameChar(c, last && use == PathUse::SearchPattern) || (asWritten && c == '/')) {
                FailWith(ERROR_INVALID_NAME);
                return std::nullopt;
            }
        }
    }

    std::string base;
    std::vector<std::string> kept;
    if (drive) {
        auto folder = DriveFolder(*drive);
        if (!folder) return std::nullopt;
        base = *folder;
    } else if (windowsPath.front() == '/') {
        // A Linux path, which Wine reads as itself too.
        base = "/";
    } else if (rest.front() == '\\') {
        // The root of the current folder's drive; "/" where no drive holds it.
        base = CurrentDriveFolder().value_or("/");
    } else {
        std::unique_ptr<char, void (*)(void*)> cwd(getcwd(nullptr, 0), std::free);
        if (!cwd) {
            FailWithErrno(errno);
            return std::nullopt;
        }
        // A relative path's ".." may climb out of the current folder.
        base = "/";
        kept = PathParts(cwd.get());
    }

    // Win32 drops one dot that ends a folder's name ("Game.\sav" is "Game\sav",
    // "Game..\sav" is "Game.\sav"), spaces never; the last name loses every
    // dot and space it ends with ("sav0100.bin. " is "sav0100.bin", and a name
    // of dots and spaces only is no name). A Linux path (one this program found
    // itself, say) and one written as it is keep every name.
    const bool endsInSeparator = !rest.empty() && (rest.back() == '\\' || (!asWritten && rest.back() == '/'));
    const bool trimsNames = !asWritten && windowsPath.front() != '/';
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string part = parts[i];
        // Windows resolves "." and ".." in the text of the path, never above the root.
        if (part == ".") continue;
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        const bool folder = i + 1 < parts.size() || endsInSeparator;
        if (trimsNames && folder && part.ends_with('.')) part.pop_back();
        if (trimsNames && !folder && use == PathUse::File) {
            part.erase(part.find_last_not_of(". ") + 1);
            if (part.empty()) continue;
        }
        kept.push_back(std::move(part));
    }

    // Most paths are asked for as they are stored: where the whole path, or
    // its folder, is there as written, no entry on the way needs matching.
    const auto written = [&](std::size_t count) {
        std::string text = base;
        for (std::size_t i = 0; i < count; ++i) text += (text.ends_with('/') ? "" : "/") + kept[i];
        return text;
    };
    std::size_t matched = 0;
    if (!kept.empty() && Exists(written(kept.size()))) {
        matched = kept.size();
    } else if (kept.size() >= 2) {
        // A last name not there as written, in a folder that is: the walk to
        // the folder shows it is there, and the name is matched in it.
        const bool pattern =
            use == PathUse::SearchPattern && kept.back().find_first_of("*?") != std::string::npos;
        if (auto place = pattern ? std::nullopt : Place::Of(written(kept.size()))) {
            return MatchIn(std::move(*place), written(kept.size() - 1), kept.back(), reached);
        }
        if (Exists(written(kept.size() - 1))) matched = kept.size() - 1;
    }
    std::string path = written(matched);
    for (std::size_t i = matched; i < kept.size(); ++i) {
        // A last component without wildcards names one entry, found as any other.
        const bool pattern = use == PathUse::SearchPattern && i + 1 == kept.size() &&
                             kept[i].find_first_of("*?") != std::string::npos;
        const bool last = i + 1 == kept.size();
        path = pattern ? path + (path.ends_with('/') ? "" : "/") + kept[i]
                       : MatchComponent(path, kept[i], last ? reached : nullptr);
    }
    return path;
}
