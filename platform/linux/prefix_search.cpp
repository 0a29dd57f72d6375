#include "prefix_search.h"

#include "descriptor.h"
#include "registry_key_scan.h"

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
        for (const auto& [folder, launcher] : {std::pair{Join(home_.dataHome, "bottles/bottles"), "Bottles"},
                                               std::pair{Join(home_.home, Flatpak("com.usebottles.bottles") +
                                                                                  "/data/bottles/bottles"),
                                                         "Bottles (Flatpak)"},
                                               std::pair{Join(home_.home, "Games/Heroic/Prefixes"), "Heroic"},
                                               std::pair{Join(home_.home, "Games/Heroic/Prefixes/default"),
                                                         "Heroic"},
                                               std::pair{Join(home_.home, ".PlayOnLinux/wineprefix"),
                                                         "PlayOnLinux"}}) {
            SearchFolders(folder, "", launcher);
        }
        SearchHeroicConfigs();
        SearchFolders(Join(home_.home, "Games"), "", "~/Games");
        return std::move(result_);
    }

private:
    static std::string Flatpak(std::string_view app) { return ".var/app/" + std::string(app); }

    void AddPlace(std::string place) { result_.places.push_back(std::move(place)); }
    void Skip(std::string file, std::string why) { result_.skipped.push_back({std::move(file), std::move(why)}); }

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
                Skip(folder, "more than " + std::to_string(kMostEntries) + " entries; the rest were not looked at");
                break;
            }
            names.emplace_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Each folder/NAME/below as a prefix.
    void SearchFolders(const std::string& folder, const std::string& below, const std::string& launcher) {
        if (!IsFolder(folder)) return;
        AddPlace(Join(folder, below.empty() ? "*" : "*/" + below));
        for (const auto& name : List(folder)) {
            const std::string candidate = Join(folder, name);
            AddPrefix(below.empty() ? candidate : Join(candidate, below), launcher);
        }
    }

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
    std::optional<std::string> PathFromLauncher(const std::string& file, std::string path, std::string_view what) {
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
            while (i < text.size() && std::string_view(" \t\r\n{}\"").find(text[i]) == std::string_view::npos) {
                value += text[i++];
            }
            tokens.push_back({VdfToken::Text, std::move(value)});
        }
    }
    return tokens;
}

bool SameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool IsNumber(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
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

// The value of a "prefix:" line: plain, 'single' or "double" quoted.
std::string YamlScalar(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    std::string value;
    if (!text.empty() && (text.front() == '\'' || text.front() == '"')) {
        const char quote = text.front();
        for (std::size_t i = 1; i < text.size(); ++i) {
            if (quote == '\'' && text[i] == '\'') {
                if (i + 1 < text.size() && text[i + 1] == '\'') {
                    value += '\'';
                    ++i;
                    continue;
                }
                return value;
            }
            if (quote == '"' && text[i] == '"') return value;
            if (quote == '"' && text[i] == '\\' && i + 1 < text.size()) ++i;
            value += text[i];
        }
        return value;
    }
    if (const auto comment = text.find(" #"); comment != std::string_view::npos) text = text.substr(0, comment);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return std::string(text);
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
            std::string_view rest = *text;
            while (!rest.empty()) {
                const std::size_t end = std::min(rest.find('\n'), rest.size());
                std::string_view line = rest.substr(0, end);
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

void AppendUtf8(char32_t point, std::string& out) {
    if (point < 0x80) {
        out += static_cast<char>(point);
    } else if (point < 0x800) {
        out += static_cast<char>(0xC0 | (point >> 6));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        out += static_cast<char>(0xE0 | (point >> 12));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (point >> 18));
        out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (point & 0x3F));
    }
}

// The JSON string at text[i] (its opening quote); nothing when it does not end.
std::optional<std::string> JsonString(std::string_view text, std::size_t i) {
    std::string value;
    for (++i; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') return value;
        if (c != '\\') {
            value += c;
            continue;
        }
        if (++i >= text.size()) return std::nullopt;
        const char e = text[i];
        if (e == 'u' && i + 4 < text.size()) {
            const auto unit = static_cast<char32_t>(std::strtoul(std::string(text.substr(i + 1, 4)).c_str(), nullptr, 16));
            AppendUtf8(unit, value);  // the folder names a prefix has need no surrogate pairs
            i += 4;
        } else {
            value += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'b' ? '\b' : e == 'f' ? '\f' : e == 'r' ? '\r' : e;
        }
    }
    return std::nullopt;
}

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
            constexpr std::string_view kKey = "\"winePrefix\"";
            for (std::size_t at = text->find(kKey); at != std::string::npos; at = text->find(kKey, at + 1)) {
                std::size_t i = at + kKey.size();
                while (i < text->size() && std::string_view(" \t\r\n").find((*text)[i]) != std::string_view::npos) ++i;
                if (i >= text->size() || (*text)[i] != ':') continue;  // the name as a value, not as a key
                ++i;
                while (i < text->size() && std::string_view(" \t\r\n").find((*text)[i]) != std::string_view::npos) ++i;
                const auto value = i < text->size() && (*text)[i] == '"' ? JsonString(*text, i) : std::nullopt;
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
