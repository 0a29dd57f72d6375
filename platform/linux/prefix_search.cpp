/*
 * Gathers Wine prefixes from fixed folders and from the settings files of several launchers, then
 * narrows them to those whose registry holds a key. HomeFoldersFromEnvironment settles the base
 * folders, SearchWinePrefixes runs one Search over them, and PrefixesHoldingKey works on the
 * result. Within Search, the launcher methods turn folder listings and file contents into
 * candidate paths, and AddPrefix decides which of them count. What cannot be read or understood is
 * put in the skipped list with a reason, and the search goes on.
 */
#include "prefix_search.h"

#include "launchers/heroic_json.h"
#include "launchers/launcher_file.h"
#include "launchers/launcher_yaml.h"
#include "launchers/steam_vdf.h"
#include "registry_key_scan.h"
#include "untimed_reads.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace {

// A folder of more entries than any launcher makes is not read further.
constexpr std::size_t kMostEntries = 10000;

// A folder with or without a trailing slash gives the same path: "/home/a" and "/home/a/" with
// ".wine" both give "/home/a/.wine".
std::string Join(const std::string& folder, std::string_view name) {
    return folder + (folder.ends_with('/') ? "" : "/") + std::string(name);
}

// An unset variable and an empty one look the same to the caller.
std::string GetEnv(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// stat follows links, so a link to a folder counts as one, and a dangling link does not.
bool IsFolder(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

using FileId = std::pair<dev_t, ino_t>;

// Device and inode together identify a folder whatever path led to it. Links are followed, so a
// link and its target give the same id, which the sets of seen folders rely on.
std::optional<FileId> IdOf(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
}

// Serves a single run: Run moves the result out, while seenPrefixes_ stays filled.
class Search {
public:
    explicit Search(const HomeFolders& folders) : home_(folders) {}

    // The order matters. A folder reached twice keeps the launcher name it was first added with,
    // so the plain listing of ~/Games comes last and a prefix there that Lutris or Heroic names is
    // shown under that launcher.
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
        // SearchFolders looks one level down, so prefixes inside "default" need an entry of their
        // own beside the one for its parent.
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
        // The registry is looked for before the id is recorded, so a folder without system.reg is
        // passed over in silence and never enters seenPrefixes_.
        if (stat(Join(folder, "system.reg").c_str(), &info) != 0) return;
        const auto id = IdOf(folder);
        if (!id || !seenPrefixes_.insert(*id).second) return;
        result_.prefixes.push_back({folder, launcher});
    }

    // The names in folder, in order; nothing when it is not there.
    std::vector<std::string> List(const std::string& folder) {
        std::vector<std::string> names;
        const int listed =
            OpenAtUntimed(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, folder);
        // Once fdopendir succeeds, the stream owns the descriptor and closedir closes it. When it
        // fails, the descriptor is still ours and is closed below.
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(listed >= 0 ? fdopendir(listed) : nullptr, closedir);
        if (!dir) {
            // close may change errno, so the reason is kept across it for the test and the message
            // that follow.
            const int code = errno;
            if (listed >= 0) close(listed);
            errno = code;
            // A launcher that is not installed is no problem worth telling; a folder that is there
            // but refuses, as with EACCES, is.
            if (errno != ENOENT && errno != ENOTDIR) Skip(folder, std::strerror(errno));
            return names;
        }
        while (const dirent* entry = readdir(dir.get())) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            // Tested before the name is added, so a folder of exactly 10000 entries is listed
            // without a complaint and the 10001st stops the reading.
            if (names.size() == kMostEntries) {
                Skip(folder,
                     "more than " + std::to_string(kMostEntries) + " entries; the rest were not looked at");
                break;
            }
            names.emplace_back(name);
        }
        // readdir promises no order. Sorting keeps the result the same from run to run, and with
        // it which of two names for one folder is kept.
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

    // A bottle's settings: named when there and not whole, never used.
    void CheckYamlFile(const std::string& file) {
        struct stat info {};
        // lstat does not follow links, so a dangling link counts as there and goes on to the
        // reader. So does a failure other than a missing name, which keeps it from being passed
        // over here.
        if (lstat(file.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) return;
        // The values are dropped; the call is made for the entry it adds to the skipped list on
        // failure.
        ReadYamlFile(file, {});
    }

    // A launcher's file, whole; nothing (and the file named) when it cannot be read.
    std::optional<std::string> LauncherFile(const std::string& path) {
        std::string why;
        auto text = ReadLauncherFile(path, why);
        if (!text) Skip(path, why);
        return text;
    }

    // The values named key in a launcher's YAML file; nothing (and the file
    // named) when it cannot be read or is not YAML to its end.
    std::optional<std::vector<std::string>> ReadYamlFile(const std::string& path, std::string_view key) {
        const auto text = LauncherFile(path);
        if (!text) return std::nullopt;
        std::string why;
        auto values = YamlValuesNamed(*text, key, why);
        if (!values) Skip(path, why);
        return values;
    }

    // A path a launcher's file names: absolute, or from "~/".
    std::optional<std::string> PathFromLauncher(const std::string& file, std::string path,
                                                std::string_view what) {
        // With the home /home/a, "~/Games/x" becomes "/home/a/Games/x". "~" alone or "~name/x" is
        // not expanded and fails the test below.
        if (path.starts_with("~/")) path = Join(home_.home, path.substr(2));
        if (!path.starts_with('/')) {
            // The settings file is what gets named as skipped, with the path it held in the
            // reason, since the file is where the user can find the entry.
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
    // Shared by all the launcher searches, so a prefix that two launchers lead to is listed once.
    std::set<FileId> seenPrefixes_;
};

// ---- Steam: libraryfolders.vdf lists the libraries, each with its compatdata -------------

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
    // Several of the roots may be links to one installation. Dropping repeats here keeps its
    // listings from being read again and a bad one from being reported twice.
    std::set<FileId> seenRoots;
    std::set<FileId> seenLibraries;
    for (const auto& [root, launcher] : roots) {
        const auto rootId = IdOf(root);
        if (!rootId || !IsFolder(root) || !seenRoots.insert(*rootId).second) continue;
        // The root is itself a library, so its compatdata is searched even when both listings are
        // missing or unreadable.
        std::vector<std::string> libraries = {root};
        for (const char* listing : {"steamapps/libraryfolders.vdf", "config/libraryfolders.vdf"}) {
            const std::string file = Join(root, listing);
            // Only a missing file is passed over silently; another failure goes on to LauncherFile
            // to be reported.
            if (access(file.c_str(), F_OK) != 0 && errno == ENOENT) continue;
            const auto text = LauncherFile(file);
            if (!text) continue;
            std::string why;
            const auto listed = SteamLibraries(*text, why);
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
            // The listings may repeat each other or the root, and roots may share a library, so
            // compatdata folders are compared by id across the whole loop.
            const auto id = IdOf(compatdata);
            if (!id || !IsFolder(compatdata) || !seenLibraries.insert(*id).second) continue;
            // The prefix lies one level below the numbered folder, as in compatdata/123/pfx, which
            // is why "pfx" is passed.
            SearchFolders(compatdata, "pfx", launcher);
        }
    }
}

// ---- Lutris: each game's YAML names its prefix ----------------------------------------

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
            // Null means that the file failed and is already in the skipped list; an empty list
            // means that it names no prefix, which is no error.
            const auto prefixes = ReadYamlFile(file, "prefix");
            if (!prefixes) continue;
            for (const auto& prefix : *prefixes) {
                // An empty value is passed over here, as PathFromLauncher would report it as a
                // path that is not absolute.
                if (prefix.empty()) continue;
                if (auto path = PathFromLauncher(file, prefix, "the prefix")) AddPrefix(*path, launcher);
            }
        }
    }
}

// ---- Heroic: each game's JSON names its prefix ----------------------------------------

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
            const auto text = LauncherFile(file);
            if (!text) continue;
            std::string why;
            const auto values = HeroicWinePrefixes(*text, why);
            if (!values) {
                Skip(file, why);
                continue;
            }
            for (const auto& value : *values) {
                // A null entry stands for a value that is not text and is reported, while an empty
                // text is passed over. The other values in the same file are still used.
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
        // The account's home is looked up before the two defaults below, which are built from it.
        // getpwuid returns storage that a later call may overwrite, so the path is copied at once.
        if (const passwd* account = getpwuid(getuid()); account != nullptr && account->pw_dir != nullptr) {
            folders.home = account->pw_dir;
        }
    }
    // The XDG rules: a relative path is ignored.
    if (!folders.dataHome.starts_with('/')) folders.dataHome = Join(folders.home, ".local/share");
    // An unset variable arrives as an empty string, which does not start with "/" either, so this
    // one test covers both unset and relative.
    if (!folders.configHome.starts_with('/')) folders.configHome = Join(folders.home, ".config");
    return folders;
}

PrefixSearch SearchWinePrefixes(const HomeFolders& folders) { return Search(folders).Run(); }

// search is changed: unreadable registries are appended to its skipped list, so a second call on
// the same search adds them again. Prefixes without the key are left out without a note, and the
// rest keep the order they were found in.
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
