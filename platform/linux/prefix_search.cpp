#include "prefix_search.h"

#include "backend.h"
#include "registry_key_scan.h"
#include "text.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace {

// Launchers' own files are small; anything larger is no such file.
constexpr off_t kLargestLauncherFile = 1 << 20;
// A folder of more entries than any launcher makes is not read further.
constexpr std::size_t kMostEntries = 10000;

std::string Join(const std::string& folder, std::string_view name) {
    return folder + (folder.ends_with('/') ? "" : "/") + std::string(name);
}

std::string GetEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

using FileId = std::pair<dev_t, ino_t>;

std::optional<FileId> IdOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
}

class Search {
public:
    explicit Search(const HomeFolders& folders) : home_(folders) {}

    PrefixSearch Run() {
        // Always named: when no prefix holds the game, its registry is the one read.
        AddPlace(Join(home_.home, ".wine"));
        AddPrefix(Join(home_.home, ".wine"), "Wine");
        SearchSteam();
        SearchLutris();
        // Bottles keeps each bottle's settings in its bottle.yml.
        const std::string bottles = Join(home_.dataHome, "bottles/bottles");
        const std::string flatpakBottles =
            Join(home_.home, Flatpak("com.usebottles.bottles") + "/data/bottles/bottles");
        SearchFolders(bottles, "", "Bottles", "bottle.yml");
        SearchFolders(flatpakBottles, "", "Bottles (Flatpak)", "bottle.yml");
        for (const auto& [folder, launcher] :
             {std::pair{Join(home_.home, "Games/Heroic/Prefixes"), "Heroic"},
              std::pair{Join(home_.home, "Games/Heroic/Prefixes/default"), "Heroic"},
              std::pair{Join(home_.home, ".PlayOnLinux/wineprefix"), "PlayOnLinux"}}) {
            SearchFolders(folder, "", launcher);
        }
        SearchHeroicConfigs();
        SearchFolders(Join(home_.home, "Games"), "", "~/Games");
        return std::move(result_);
    }

private:
    static std::string Flatpak(std::string_view app) { return ".var/app/" + std::string(app); }

    void AddPlace(std::string place) { result_.places.push_back(std::move(place)); }
    void Skip(std::string file, std::string why) {
        result_.skipped.push_back({std::move(file), std::move(why)});
    }

    // A folder is a prefix when it holds a registry; each is taken once,
    // however many launchers or links lead to it.
    void AddPrefix(const std::string& folder, const std::string& launcher) {
        struct stat info {};
        if (stat(Join(folder, "system.reg").c_str(), &info) != 0) return;
        const auto id = IdOf(folder);
        if (!id || !seenPrefixes_.insert(*id).second) return;
        result_.prefixes.push_back({folder, launcher});
    }

    // The names in folder, in order; nothing when it is not there.
    std::vector<std::string> List(const std::string& folder) {
        std::vector<std::string> names;
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
        if (!dir) {
            if (errno != ENOENT && errno != ENOTDIR) Skip(folder, std::strerror(errno));
            return names;
        }
        while (const dirent* entry = readdir(dir.get())) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (names.size() == kMostEntries) {
                Skip(folder,
                     "more than " + std::to_string(kMostEntries) + " entries; the rest were not looked at");
                break;
            }
            names.emplace_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Each folder/NAME/below as a prefix. A launcher's YAML settings file in
    // it, when there, is checked whole and named when it is not; the folder
    // is still a prefix by its registry, as it is without such a file.
    void SearchFolders(const std::string& folder, const std::string& below, const std::string& launcher,
                       std::string_view settings = {}) {
        if (!IsFolder(folder)) return;
        AddPlace(Join(folder, below.empty() ? "*" : "*/" + below));
        for (const auto& name : List(folder)) {
            const std::string candidate = Join(folder, name);
            if (!settings.empty()) CheckYamlFile(Join(candidate, settings));
            AddPrefix(below.empty() ? candidate : Join(candidate, below), launcher);
        }
    }

    void CheckYamlFile(const std::string& file);

    // A launcher's file, whole; nothing (and the file named) when it cannot be read.
    std::optional<std::string> ReadLauncherFile(const std::string& path) {
        // Without blocking: a FIFO in a launcher's place must not hold the program.
        const Descriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        const int fd = file.get();
        if (fd < 0) {
            Skip(path, std::strerror(errno));
            return std::nullopt;
        }
        struct stat info {};
        if (fstat(fd, &info) != 0) {
            Skip(path, std::strerror(errno));
            return std::nullopt;
        }
        if (!S_ISREG(info.st_mode)) {
            Skip(path, "not a regular file");
            return std::nullopt;
        }
        std::string text;
        char buffer[65536];
        for (;;) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                Skip(path, std::strerror(errno));
                return std::nullopt;
            }
            if (got == 0) break;
            text.append(buffer, static_cast<std::size_t>(got));
            if (static_cast<off_t>(text.size()) > kLargestLauncherFile) {
                Skip(path, "larger than any launcher writes");
                return std::nullopt;
            }
        }
        if (text.find('\0') != std::string::npos) {
            Skip(path, "not a text file");
            return std::nullopt;
        }
        return text;
    }

    // A path a launcher's file names: absolute, or from "~/".
    std::optional<std::string> PathFromLauncher(const std::string& file, std::string path,
                                                std::string_view what) {
        if (path.starts_with("~/")) path = Join(home_.home, path.substr(2));
        if (!path.starts_with('/')) {
            Skip(file, std::string(what) + " \"" + path + "\" is not an absolute path");
            return std::nullopt;
        }
        return path;
    }

    void SearchSteam();
    void SearchLutris();
    void SearchHeroicConfigs();

    HomeFolders home_;
    PrefixSearch result_;
    std::set<FileId> seenPrefixes_;
};

// ---- Steam: libraryfolders.vdf, Valve's KeyValues text ----------------------------------

struct VdfToken {
    enum Kind { Text, Open, Close } kind;
    std::string text;
};

// Nothing, and why in why, when the file is no KeyValues text.
std::optional<std::vector<VdfToken>> VdfTokens(std::string_view text, std::string& why) {
    std::vector<VdfToken> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            i = std::min(text.find('\n', i), text.size());
        } else if (c == '{' || c == '}') {
            tokens.push_back({c == '{' ? VdfToken::Open : VdfToken::Close, {}});
            ++i;
        } else if (c == '"') {
            std::string value;
            ++i;
            while (i < text.size() && text[i] != '"') {
                if (text[i] == '\\' && i + 1 < text.size()) {
                    const char e = text[++i];
                    value += e == 'n' ? '\n' : e == 't' ? '\t' : e;
                } else {
                    value += text[i];
                }
                ++i;
            }
            if (i >= text.size()) {
                why = "a quoted text does not end";
                return std::nullopt;
            }
            ++i;
            tokens.push_back({VdfToken::Text, std::move(value)});
        } else {
            std::string value;
            while (i < text.size() &&
                   std::string_view(" \t\r\n{}\"").find(text[i]) == std::string_view::npos) {
                value += text[i++];
            }
            tokens.push_back({VdfToken::Text, std::move(value)});
        }
    }
    return tokens;
}

bool SameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return AsciiUpper(static_cast<unsigned char>(x)) == AsciiUpper(static_cast<unsigned char>(y));
           });
}

bool IsNumber(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The libraries the file lists: "libraryfolders" { "N" { "path" "..." } },
// or, as older Steam wrote it, "N" "...".
std::optional<std::vector<std::string>> VdfLibraries(std::string_view text, std::string& why) {
    const auto tokens = VdfTokens(text, why);
    if (!tokens) return std::nullopt;
    std::vector<std::string> libraries;
    std::vector<std::string> keys;  // the open blocks' names
    std::optional<std::string> key;
    for (const auto& token : *tokens) {
        if (token.kind == VdfToken::Open) {
            if (!key) {
                why = "a block without a name";
                return std::nullopt;
            }
            keys.push_back(std::move(*key));
            key.reset();
        } else if (token.kind == VdfToken::Close) {
            if (keys.empty() || key) {
                why = "the blocks do not match";
                return std::nullopt;
            }
            keys.pop_back();
        } else if (!key) {
            key = token.text;
        } else {
            const bool inRoot = !keys.empty() && SameWord(keys.front(), "libraryfolders");
            if (inRoot && keys.size() == 2 && SameWord(*key, "path")) libraries.push_back(token.text);
            if (inRoot && keys.size() == 1 && IsNumber(*key)) libraries.push_back(token.text);
            key.reset();
        }
    }
    if (!keys.empty() || key) {
        why = "the file ends inside a block";
        return std::nullopt;
    }
    if (tokens->empty() || !SameWord(tokens->front().text, "libraryfolders")) {
        why = "no \"libraryfolders\" block";
        return std::nullopt;
    }
    return libraries;
}

void Search::SearchSteam() {
    const std::string flatpak = Join(home_.home, Flatpak("com.valvesoftware.Steam"));
    const std::pair<std::string, const char*> roots[] = {
        {Join(home_.home, ".steam/steam"), "Steam"},
        {Join(home_.home, ".steam/root"), "Steam"},
        {Join(home_.dataHome, "Steam"), "Steam"},
        {Join(home_.home, ".local/share/Steam"), "Steam"},
        {Join(home_.home, ".steam/debian-installation"), "Steam"},
        {Join(flatpak, ".local/share/Steam"), "Steam (Flatpak)"},
        {Join(flatpak, "data/Steam"), "Steam (Flatpak)"},
    };
    std::set<FileId> seenRoots;
    std::set<FileId> seenLibraries;
    for (const auto& [root, launcher] : roots) {
        const auto rootId = IdOf(root);
        if (!rootId || !IsFolder(root) || !seenRoots.insert(*rootId).second) continue;
        std::vector<std::string> libraries = {root};
        for (const char* listing : {"steamapps/libraryfolders.vdf", "config/libraryfolders.vdf"}) {
            const std::string file = Join(root, listing);
            if (access(file.c_str(), F_OK) != 0 && errno == ENOENT) continue;
            const auto text = ReadLauncherFile(file);
            if (!text) continue;
            std::string why;
            const auto listed = VdfLibraries(*text, why);
            if (!listed) {
                Skip(file, why);
                continue;
            }
            for (const auto& library : *listed) {
                if (auto path = PathFromLauncher(file, library, "the library")) libraries.push_back(*path);
            }
        }
        for (const auto& library : libraries) {
            const std::string compatdata = Join(library, "steamapps/compatdata");
            const auto id = IdOf(compatdata);
            if (!id || !IsFolder(compatdata) || !seenLibraries.insert(*id).second) continue;
            SearchFolders(compatdata, "pfx", launcher);
        }
    }
}

// ---- Lutris: each game's YAML names its prefix ----------------------------------------

// Whether text is YAML to its end, as far as a cut-off file shows: its last
// line ends, and no quoted text or [ { collection is left open. Dumped YAML
// (Lutris', Bottles') always ends with a line break.
bool YamlWhole(std::string_view text, std::string& why) {
    if (text.empty()) return true;
    if (!text.ends_with('\n')) {
        why = "cut off: its last line does not end";
        return false;
    }
    char quote = 0;
    int flows = 0;
    constexpr std::size_t kNoBlock = std::string_view::npos;
    std::size_t blockIndent = kNoBlock;  // of the line a | or > block scalar began on
    std::size_t i = 0;
    while (i < text.size()) {
        // A line: its indentation first.
        std::size_t indent = 0;
        while (i + indent < text.size() && text[i + indent] == ' ') ++indent;
        const std::size_t lineEnd = text.find('\n', i);
        const bool blank = text.find_first_not_of(" \t\r", i) >= lineEnd;
        if (blockIndent != kNoBlock && quote == 0 && (blank || indent > blockIndent)) {
            i = lineEnd + 1;
            continue;
        }
        blockIndent = kNoBlock;
        const std::size_t lineIndent = indent;
        bool valueStart = true;  // a quote here opens a quoted text; elsewhere it is part of a name
        for (i += quote == 0 ? indent : 0; i < lineEnd; ++i) {
            const char c = text[i];
            const char next = i + 1 < text.size() ? text[i + 1] : '\n';
            const bool spaceNext = next == ' ' || next == '\t' || next == '\n' || next == '\r';
            if (quote == '\'') {
                if (c == '\'' && next == '\'') {
                    ++i;
                } else if (c == '\'') {
                    quote = 0;
                    valueStart = false;
                }
            } else if (quote == '"') {
                if (c == '\\') {
                    ++i;
                } else if (c == '"') {
                    quote = 0;
                    valueStart = false;
                }
            } else if (c == ' ' || c == '\t' || c == '\r') {
            } else if (c == '#' &&
                       (i == 0 || text[i - 1] == ' ' || text[i - 1] == '\t' || text[i - 1] == '\n')) {
                i = lineEnd;
            } else if ((c == '\'' || c == '"') && valueStart) {
                quote = c;
            } else if ((c == '[' || c == '{') && valueStart) {
                ++flows;
            } else if ((c == ']' || c == '}') && flows > 0) {
                --flows;
                valueStart = false;
            } else if ((c == '|' || c == '>') && valueStart && flows == 0) {
                blockIndent = lineIndent;
                i = lineEnd;
            } else {
                valueStart = (c == ':' && (spaceNext || flows > 0)) || (c == '-' && spaceNext) ||
                             (c == '?' && spaceNext) || (c == ',' && flows > 0);
            }
        }
        i = lineEnd + 1;
    }
    if (quote != 0) {
        why = "cut off: a quoted text does not end";
        return false;
    }
    if (flows > 0) {
        why = "cut off: a [ or { is not closed";
        return false;
    }
    return true;
}

// The scalar that starts text (after "prefix:"): plain (to the line's end),
// 'single' or "double" quoted, which may go on over lines, folded as YAML folds them.
std::string YamlScalar(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    std::string value;
    if (!text.empty() && (text.front() == '\'' || text.front() == '"')) {
        const char quote = text.front();
        for (std::size_t i = 1; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
                // A line break in a quoted text is a space; each empty line after it, a line break.
                while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
                i += c == '\r' ? 1 : 0;
                std::size_t breaks = 0;
                while (i + 1 < text.size() &&
                       std::string_view(" \t\r\n").find(text[i + 1]) != std::string_view::npos) {
                    breaks += text[++i] == '\n' ? 1 : 0;
                }
                value += breaks == 0 ? std::string(" ") : std::string(breaks, '\n');
                continue;
            }
            if (quote == '\'' && c == '\'') {
                if (i + 1 < text.size() && text[i + 1] == '\'') {
                    value += '\'';
                    ++i;
                    continue;
                }
                return value;
            }
            if (quote == '"' && c == '"') return value;
            if (quote == '"' && c == '\\' && i + 1 < text.size()) {
                const char e = text[++i];
                if (e == '\n') {  // an escaped line break joins the lines
                    while (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t')) ++i;
                } else if (e == 'x' || e == 'u' || e == 'U') {
                    const std::size_t digits = e == 'x' ? 2 : e == 'u' ? 4 : 8;
                    std::size_t at = i + 1;
                    std::size_t read = 0;
                    AppendUtf8(static_cast<char32_t>(TakeHexDigits(text, at, digits, read)), value);
                    i += std::min(digits, text.size() - i - 1);
                } else {
                    value += e == 'n' ? '\n' : e == 't' ? '\t' : e == '0' ? '\0' : e == 'r' ? '\r' : e;
                }
                continue;
            }
            value += c;
        }
        return value;
    }
    text = text.substr(0, std::min(text.find('\n'), text.size()));
    if (const auto comment = text.find(" #"); comment != std::string_view::npos)
        text = text.substr(0, comment);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return std::string(text);
}

void Search::CheckYamlFile(const std::string& file) {
    struct stat info {};
    if (lstat(file.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) return;
    const auto text = ReadLauncherFile(file);
    std::string why;
    if (text && !YamlWhole(*text, why)) Skip(file, why);
}

void Search::SearchLutris() {
    const std::string flatpak = Join(home_.home, Flatpak("net.lutris.Lutris"));
    const std::pair<std::string, const char*> folders[] = {
        {Join(home_.configHome, "lutris/games"), "Lutris"},
        {Join(home_.dataHome, "lutris/games"), "Lutris"},
        {Join(flatpak, "config/lutris/games"), "Lutris (Flatpak)"},
        {Join(flatpak, "data/lutris/games"), "Lutris (Flatpak)"},
    };
    std::set<FileId> seen;
    for (const auto& [folder, launcher] : folders) {
        const auto id = IdOf(folder);
        if (!id || !IsFolder(folder) || !seen.insert(*id).second) continue;
        AddPlace(Join(folder, "*.yml"));
        for (const auto& name : List(folder)) {
            if (!name.ends_with(".yml")) continue;
            const std::string file = Join(folder, name);
            const auto text = ReadLauncherFile(file);
            if (!text) continue;
            std::string why;
            if (!YamlWhole(*text, why)) {
                Skip(file, why);
                continue;
            }
            std::string_view rest = *text;
            while (!rest.empty()) {
                const std::size_t end = std::min(rest.find('\n'), rest.size());
                std::string_view line = rest;
                rest.remove_prefix(std::min(end + 1, rest.size()));
                while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
                if (!line.starts_with("prefix:")) continue;
                const std::string value = YamlScalar(line.substr(7));
                if (value.empty()) continue;
                if (auto path = PathFromLauncher(file, value, "the prefix")) AddPrefix(*path, launcher);
            }
        }
    }
}

// ---- Heroic: each game's JSON names its prefix ----------------------------------------

// Heroic's settings, read whole: every "winePrefix" member's value, each
// nothing when it is not a string. A file that is not JSON to its end gives
// nothing of its own, and why.
class JsonPrefixes {
public:
    explicit JsonPrefixes(std::string_view text) : text_(text) {}

    std::optional<std::vector<std::optional<std::string>>> Read(std::string& why) {
        if (text_.starts_with("\xEF\xBB\xBF")) {
            why = "not JSON: it starts with a byte-order mark";
            return std::nullopt;
        }
        SkipSpace();
        if (!Value(0, false)) {
            why = why_;
            return std::nullopt;
        }
        SkipSpace();
        if (pos_ < text_.size()) {
            why = "not JSON: more text after its end at byte " + std::to_string(pos_);
            return std::nullopt;
        }
        return std::move(found_);
    }

private:
    static constexpr int kDeepest = 256;

    bool Fail(std::string_view what) {
        why_ = pos_ >= text_.size()
                   ? "cut off: the JSON ends inside " + std::string(what)
                   : "not JSON: " + std::string(what) + " is wrong at byte " + std::to_string(pos_);
        return false;
    }

    void SkipSpace() {
        while (pos_ < text_.size() && std::string_view(" \t\r\n").find(text_[pos_]) != std::string_view::npos)
            ++pos_;
    }

    bool Take(char c) {
        if (pos_ >= text_.size() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    bool Value(int depth, bool winePrefix) {
        if (depth > kDeepest) return Fail("a value nested too deeply");
        if (pos_ >= text_.size()) return Fail("a value");
        const char c = text_[pos_];
        if (c == '"') {
            std::string value;
            if (!String(value)) return false;
            if (winePrefix) found_.emplace_back(std::move(value));
            return true;
        }
        if (winePrefix) found_.emplace_back(std::nullopt);
        if (c == '{') return Object(depth);
        if (c == '[') return Array(depth);
        for (const std::string_view word : {"true", "false", "null"}) {
            if (text_.substr(pos_, word.size()) == word) {
                pos_ += word.size();
                return true;
            }
            if (word.starts_with(text_.substr(pos_))) {
                pos_ = text_.size();
                return Fail("a word");
            }
        }
        if (c != '-' && (c < '0' || c > '9')) return Fail("a value");
        return Number();
    }

    bool Object(int depth) {
        ++pos_;
        SkipSpace();
        if (Take('}')) return true;
        for (;;) {
            SkipSpace();
            std::string key;
            if (pos_ >= text_.size() || text_[pos_] != '"') return Fail("an object");
            if (!String(key)) return false;
            SkipSpace();
            if (!Take(':')) return Fail("an object");
            SkipSpace();
            if (!Value(depth + 1, key == "winePrefix")) return false;
            SkipSpace();
            if (Take('}')) return true;
            if (!Take(',')) return Fail("an object");
        }
    }

    bool Array(int depth) {
        ++pos_;
        SkipSpace();
        if (Take(']')) return true;
        for (;;) {
            SkipSpace();
            if (!Value(depth + 1, false)) return false;
            SkipSpace();
            if (Take(']')) return true;
            if (!Take(',')) return Fail("an array");
        }
    }

    bool Digits() {
        const std::size_t start = pos_;
        while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
        return pos_ > start;
    }

    bool Number() {
        Take('-');
        if (!Take('0') && !Digits()) return Fail("a number");
        if (Take('.') && !Digits()) return Fail("a number");
        if (Take('e') || Take('E')) {
            if (!Take('+')) Take('-');
            if (!Digits()) return Fail("a number");
        }
        return true;
    }

    bool Hex4(char32_t& unit) {
        if (pos_ + 4 > text_.size()) {
            pos_ = text_.size();
            return Fail("a string");
        }
        unit = 0;
        for (int k = 0; k < 4; ++k) {
            const char h = text_[pos_];
            const int digit = HexValue(static_cast<unsigned char>(h));
            if (digit < 0) return Fail("a \\u escape");
            unit = unit * 16 + static_cast<char32_t>(digit);
            ++pos_;
        }
        return true;
    }

    bool String(std::string& value) {
        ++pos_;
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (static_cast<unsigned char>(c) < 0x20) return Fail("a string (a control character)");
            ++pos_;
            if (c != '\\') {
                value += c;
                continue;
            }
            if (pos_ >= text_.size()) break;
            const char e = text_[pos_++];
            if (e == 'u') {
                char32_t unit = 0;
                if (!Hex4(unit)) return false;
                if (unit >= 0xD800 && unit <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
                    const std::size_t low = pos_;
                    pos_ += 2;
                    char32_t second = 0;
                    if (!Hex4(second)) return false;
                    if (second >= 0xDC00 && second <= 0xDFFF) {
                        unit = 0x10000 + ((unit - 0xD800) << 10) + (second - 0xDC00);
                    } else {
                        pos_ = low;
                    }
                }
                AppendUtf8(unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit, value);
                continue;
            }
            const std::string_view escapes = "\"\\/bfnrt";
            const std::string_view meanings = "\"\\/\b\f\n\r\t";
            const auto at = escapes.find(e);
            if (at == std::string_view::npos) {
                --pos_;
                return Fail("a string's escape");
            }
            value += meanings[at];
        }
        return Fail("a string");
    }

    std::string_view text_;
    std::size_t pos_ = 0;
    std::string why_;
    std::vector<std::optional<std::string>> found_;
};

void Search::SearchHeroicConfigs() {
    const std::pair<std::string, const char*> folders[] = {
        {Join(home_.configHome, "heroic/GamesConfig"), "Heroic"},
        {Join(home_.home, Flatpak("com.heroicgameslauncher.hgl") + "/config/heroic/GamesConfig"),
         "Heroic (Flatpak)"},
    };
    for (const auto& [folder, launcher] : folders) {
        if (!IsFolder(folder)) continue;
        AddPlace(Join(folder, "*.json"));
        for (const auto& name : List(folder)) {
            if (!name.ends_with(".json")) continue;
            const std::string file = Join(folder, name);
            const auto text = ReadLauncherFile(file);
            if (!text) continue;
            std::string why;
            const auto values = JsonPrefixes(*text).Read(why);
            if (!values) {
                Skip(file, why);
                continue;
            }
            for (const auto& value : *values) {
                if (!value) {
                    Skip(file, "\"winePrefix\" is not a text");
                    continue;
                }
                if (value->empty()) continue;
                if (auto path = PathFromLauncher(file, *value, "the prefix")) AddPrefix(*path, launcher);
            }
        }
    }
}

}  // namespace

HomeFolders HomeFoldersFromEnvironment() {
    HomeFolders folders{GetEnv("HOME"), GetEnv("XDG_DATA_HOME"), GetEnv("XDG_CONFIG_HOME")};
    if (folders.home.empty()) {
        if (const passwd* account = getpwuid(getuid()); account != nullptr && account->pw_dir != nullptr) {
            folders.home = account->pw_dir;
        }
    }
    // The XDG rules: a relative path is ignored.
    if (!folders.dataHome.starts_with('/')) folders.dataHome = Join(folders.home, ".local/share");
    if (!folders.configHome.starts_with('/')) folders.configHome = Join(folders.home, ".config");
    return folders;
}

PrefixSearch SearchWinePrefixes(const HomeFolders& folders) { return Search(folders).Run(); }

std::vector<FoundPrefix> PrefixesHoldingKey(PrefixSearch& search, std::string_view key) {
    std::vector<FoundPrefix> holding;
    for (const auto& prefix : search.prefixes) {
        const std::string file = prefix.folder + "/system.reg";
        const KeyScan scan = ScanRegistryForKey(file, key);
        if (scan.presence == KeyPresence::Present) holding.push_back(prefix);
        if (scan.presence == KeyPresence::Unreadable) search.skipped.push_back({file, scan.why});
    }
    return holding;
}
