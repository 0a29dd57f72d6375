#include "MessageBox.h"
#include "Messages.h"
#include "backend.h"
#include "check.h"
#include "mKolvetX.h"
#include "prefix_search.h"
#include "text.h"
#include "ui.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace {

constexpr const char* kUsage =
    "Usage: kolvetx [--help | --version | --prefix DIR | SAVE | --restore [SAVE] | --check [SAVE]]\n"
    "\n"
    "Patches the save of the game KOLVET: finds the game's folder in the registry of its\n"
    "Wine prefix, sets bytes 608-991 of sav\\sav0100.bin to 0xFF and keeps the old file\n"
    "as sav0100.bin.bak. When the save is not there, it asks for the file. Close the\n"
    "game first.\n"
    "\n"
    "The prefix is the one WINEPREFIX names; when it is unset, KolvetX looks in ~/.wine\n"
    "and in the prefixes Steam (Proton), Lutris, Bottles, Heroic and PlayOnLinux make and\n"
    "in ~/Games, takes the one that holds the game, and asks when several do.\n"
    "\n"
    "  SAVE              patch this save file, as if it were picked in the file dialog\n"
    "  --prefix DIR      use the Wine prefix in folder DIR\n"
    "  --restore [SAVE]  put the original back from the backup SAVE.bak, which stays\n"
    "                    as it is (without SAVE, the save a run would patch)\n"
    "  --check [SAVE]    say which prefix and save a run would use, whether the save\n"
    "                    holds the patch and its .bak the original; changes nothing\n"
    "  --help            show this help and exit\n"
    "  --version         show the version and exit\n"
    "\n"
    "KOLVETX_UI=terminal or KOLVETX_UI=desktop chooses where messages and the file\n"
    "choice appear; by default the desktop's dialogs when not started from a terminal.\n"
    "Exit status: 0 finished, 1 failed, 2 a choice was cancelled.\n";

bool IsSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// A path from the current folder, as the file dialog makes a relative answer.
std::string FromCurrentFolder(std::string_view path) {
    if (path.starts_with('/')) return std::string(path);
    const std::unique_ptr<char, void (*)(void*)> cwd(getcwd(nullptr, 0), std::free);
    // Without a current folder the path stays relative; opening it says why it fails.
    if (!cwd) return std::string(path);
    const std::string folder = cwd.get();
    return folder + (folder.ends_with('/') ? "" : "/") + std::string(path);
}

void SayOnStandardError(const std::string& text) {
    std::fprintf(stderr, "kolvetx: %s\n", text.c_str());
    std::fflush(stderr);
}

// Nothing when folder is a folder; otherwise the message that says why it is no prefix.
std::optional<std::string> PrefixFolderProblem(const std::string& folder, Language language) {
    const std::string shown = Visible(folder);
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return MessageText(MessageId::PrefixFolderMissing, language, {shown});
        return MessageText(MessageId::PrefixFolderUnreadable, language, {shown, std::strerror(errno)});
    }
    if (!S_ISDIR(info.st_mode)) return MessageText(MessageId::PrefixNotAFolder, language, {shown});
    return std::nullopt;
}

// The list the player picks one of several prefixes holding the game from.
ListRequest PrefixList(const std::vector<FoundPrefix>& prefixes, Language language) {
    ListRequest list;
    list.title = "KolvetX";
    list.text = MessageText(MessageId::PrefixChoice, language, {});
    list.columns = {"Wine prefix", "Launcher"};
    if (language == Language::Japanese) list.columns = {"Wine プレフィックス", "ランチャー"};
    list.again = MessageText(MessageId::PrefixChoiceAgain, language, {std::to_string(prefixes.size())});
    for (const auto& prefix : prefixes) list.rows.push_back({prefix.folder, prefix.launcher});
    return list;
}

// Without WINEPREFIX the game's prefix is looked for where players' launchers
// put prefixes; the one found is handed on as WINEPREFIX, from which the
// registry and the drive letters are read, as Wine itself does. Answers an
// exit status when the run ends here.
std::optional<int> FindGamePrefix(RunRequest& request) {
    const Language language = UserLanguage();
    PrefixSearch search = SearchWinePrefixes(HomeFoldersFromEnvironment());
    const std::vector<FoundPrefix> holding = PrefixesHoldingKey(search, kGameRegistryKey);
    std::vector<std::string> skipped;
    for (const auto& file : search.skipped) {
        skipped.push_back(
            MessageText(MessageId::LauncherFileSkipped, language, {Visible(file.file), Visible(file.why)}));
    }
    if (holding.empty()) {
        // ~/.wine's registry gives the boxes; the hint then names every place.
        for (const auto& place : search.places) request.placesLookedIn.push_back(Visible(place));
        request.skippedFiles = skipped;
        return std::nullopt;
    }
    for (const auto& line : skipped) SayOnStandardError(line);
    std::size_t chosen = 0;
    if (holding.size() > 1) {
        const UiResult choice = CurrentUi().ChooseRow(PrefixList(holding, language));
        if (choice.end == UiEnd::Cancelled) return 2;
        if (choice.end == UiEnd::Failed) return 1;
        chosen = choice.row;
    } else {
        CurrentUi().Remark(
            MessageText(MessageId::PrefixInUse, language, {Visible(holding[0].folder), holding[0].launcher}));
    }
    setenv("WINEPREFIX", holding[chosen].folder.c_str(), 1);
    return std::nullopt;
}

// The argument that makes the command line wrong, or nothing when it is sound.
std::optional<std::string_view> WrongArgument(int argc, char** argv) {
    const std::string_view first = argv[1];
    if (first == "--help" || first == "--version") {
        if (argc > 2) return argv[2];
        return std::nullopt;
    }
    if (first == "--restore" || first == "--check") {
        if (argc > 3) return argv[3];
        if (argc == 3 && (*argv[2] == '\0' || *argv[2] == '-')) return argv[2];
        return std::nullopt;
    }
    if (first == "--prefix") {
        if (argc < 3 || *argv[2] == '\0') return first;
        if (argc > 3) return argv[3];
        return std::nullopt;
    }
    if (first.empty() || first.starts_with('-')) return first;
    if (argc > 2) return argv[2];
    return std::nullopt;
}

// A SAVE that names a folder, as "a.bin/" or "a.bin/." does, is no file.
bool NamesAFolder(std::string_view path) {
    const std::string_view last = LastName(path);
    return last.empty() || last == "." || last == "..";
}

// The SAVE of the command line as a path from "/", or nothing after the
// message that says why it is refused.
std::optional<std::string> SaveArgument(std::string_view option) {
    // Paths are read as Windows reads them, where "\\" parts folders:
    // such a name would lead to another file.
    const bool backslash = option.find('\\') != std::string_view::npos;
    if (backslash || NamesAFolder(option)) {
        SayOnStandardError(
            MessageText(backslash ? MessageId::SaveArgumentHasBackslash : MessageId::SaveArgumentNamesFolder,
                        UserLanguage(), {Visible(option)}));
        return std::nullopt;
    }
    return FromCurrentFolder(option);
}

// On the desktop, the hint, then a folder choice for the prefix in place of
// a command to type; the folder chosen is taken as --prefix takes one.
bool ChoosePrefixFolder(const std::string& note) {
    Ui& ui = CurrentUi();
    const Language language = UserLanguage();
    ui.Note(note);
    const char* home = std::getenv("HOME");
    const UiResult chosen = ui.ChooseFolder(MessageText(MessageId::PrefixFolderChoiceTitle, language, {}),
                                            home != nullptr ? home : "/");
    if (chosen.end != UiEnd::Answered) return false;
    const std::string folder = FromCurrentFolder(chosen.answer);
    if (const auto problem = PrefixFolderProblem(folder, language)) {
        ShowMessage(*problem);
        return false;
    }
    setenv("WINEPREFIX", folder.c_str(), 1);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    UseUi(UiFromEnvironment());
    RunRequest request;
    if (argc > 1) {
        const std::string_view option = argv[1];
        if (const auto wrong = WrongArgument(argc, argv)) {
            const std::string shown = Visible(*wrong);
            if (option == "--prefix" && wrong->data() == argv[1]) {
                std::fprintf(stderr, "kolvetx: '--prefix' needs a folder after it\n%s", kUsage);
            } else {
                std::fprintf(stderr, "kolvetx: unknown argument '%s'\n%s", shown.c_str(), kUsage);
            }
            return 1;
        }
        if (option == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (option == "--version") {
            std::puts("kolvetx " KOLVETX_VERSION);
            return 0;
        }
        if (option == "--restore" || option == "--check") {
            std::string save;
            if (argc == 3) {
                const auto named = SaveArgument(argv[2]);
                if (!named) return 1;
                save = *named;
            }
            if (option == "--check") return RunCheck(save);
            request.action = Action::Restore;
            request.save = save;
        } else if (option == "--prefix") {
            const std::string folder = FromCurrentFolder(argv[2]);
            if (const auto problem = PrefixFolderProblem(folder, UserLanguage())) {
                ShowMessage(*problem);
                return 1;
            }
            setenv("WINEPREFIX", folder.c_str(), 1);
        } else {
            // Paths are read as Windows reads them, where "\\" parts folders:
            // such a name would lead to another file.
            const bool backslash = option.find('\\') != std::string_view::npos;
            if (backslash || NamesAFolder(option)) {
                SayOnStandardError(MessageText(
                    backslash ? MessageId::SaveArgumentHasBackslash : MessageId::SaveArgumentNamesFolder,
                    UserLanguage(), {Visible(option)}));
                return 1;
            }
            request.save = FromCurrentFolder(option);
        }
    }
    // A file-size limit must fail the write (and keep the save), not kill us.
    std::signal(SIGXFSZ, SIG_IGN);
    RemoveNewFilesOnInterrupt();
    if (request.save.empty() && !IsSet("WINEPREFIX")) {
        if (const auto status = FindGamePrefix(request)) return *status;
    }
    if (CurrentUi().ChoosesFolders()) request.choosePrefix = ChoosePrefixFolder;
    return RunKolvetX(request);
}
