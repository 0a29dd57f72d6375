#include "MessageBox.h"
#include "Messages.h"
#include "check.h"
#include "interrupts.h"
#include "mKolvetX.h"
#include "path_names.h"
#include "prefix_search.h"
#include "text.h"
#include "ui.h"
#include "wine_paths.h"
#include "wine_programs.h"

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
#include <thread>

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
    "                    (--restore and --check take --prefix DIR too, in any order)\n"
    "  -h, --help        show this help and exit\n"
    "  --version         show the version and exit\n"
    "\n"
    "KOLVETX_UI=terminal or KOLVETX_UI=desktop chooses where messages and the file\n"
    "choice appear; by default the desktop's dialogs when not started from a terminal.\n"
    "Exit status: 0 finished, 1 failed, 2 a choice was cancelled.\n";

constexpr const char* kUsageJapanese =
    "使い方: kolvetx [--help | --version | --prefix DIR | SAVE | --restore [SAVE] | --check [SAVE]]\n"
    "\n"
    "ゲーム KOLVET のセーブにパッチを当てます: ゲームの Wine プレフィックスのレジストリから\n"
    "ゲームのフォルダーを探し、sav\\sav0100.bin の 608～991 バイト目を 0xFF にして、元の\n"
    "ファイルを sav0100.bin.bak として残します。セーブがそこにないときは、ファイルを尋ねます。\n"
    "先にゲームを終了してください。\n"
    "\n"
    "プレフィックスは WINEPREFIX が指すものです。WINEPREFIX がないときは、~/.wine と、\n"
    "Steam (Proton)、Lutris、Bottles、Heroic、PlayOnLinux が作るプレフィックスと ~/Games\n"
    "を探してゲームのあるものを使い、複数あるときはどれを使うか尋ねます。\n"
    "\n"
    "  SAVE              このセーブファイルにパッチを当てます (ファイル選択で選んだときと同じ)\n"
    "  --prefix DIR      フォルダー DIR の Wine プレフィックスを使います\n"
    "  --restore [SAVE]  バックアップ SAVE.bak の元のデータに戻します (SAVE.bak はそのまま。\n"
    "                    SAVE がないときは、実行でパッチを当てるセーブ)\n"
    "  --check [SAVE]    実行で使うプレフィックスとセーブ、パッチが当たっているか、.bak に\n"
    "                    元のデータがあるかを表示します。何も変更しません\n"
    "                    (--restore と --check にも --prefix DIR を付けられます。順序は自由)\n"
    "  -h, --help        この説明を表示して終わります\n"
    "  --version         バージョンを表示して終わります\n"
    "\n"
    "KOLVETX_UI=terminal または KOLVETX_UI=desktop で、メッセージとファイル選択を出す場所を\n"
    "選べます。既定では、端末から起動していないときはデスクトップのダイアログです。\n"
    "終了ステータス: 0 完了、1 失敗、2 選択を取り消した。\n";

const char* Usage() { return UserLanguage() == Language::Japanese ? kUsageJapanese : kUsage; }

// A command line that is refused: why, then the usage.
void RefuseArgument(const std::string& shown) {
    if (UserLanguage() == Language::Japanese) {
        std::fprintf(stderr, "kolvetx: 不明な引数です: '%s'\n%s", shown.c_str(), Usage());
    } else {
        std::fprintf(stderr, "kolvetx: unknown argument '%s'\n%s", shown.c_str(), Usage());
    }
}
void RefusePrefixWithoutFolder() {
    std::fprintf(stderr,
                 UserLanguage() == Language::Japanese
                     ? "kolvetx: '--prefix' の後にフォルダーを指定してください\n%s"
                     : "kolvetx: '--prefix' needs a folder after it\n%s",
                 Usage());
}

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

// How long a server with no program of the player's left is waited for:
// Wine keeps one about 3 seconds after its last program has ended.
constexpr auto kLingeringServerWait = std::chrono::seconds(5);

// What runs in prefix: the Windows programs, each with its process id, or
// none seen in a server this run cannot look into (unseen).
struct RunningInPrefix {
    std::string programs;
    bool unseen = false;
};

// A Windows program running in prefix, one that may be the game, which would
// save its own state over the patch later; nothing when none does.
std::optional<RunningInPrefix> WhatRunsIn(const std::string& prefix) {
    // KOLVETX_NOT_THE_GAME: names of Windows programs, ":" between them, that
    // run in the prefix and are known not to be the game (a launcher's helper, say).
    std::vector<std::string> notTheGame;
    for (std::string_view names = IsSet("KOLVETX_NOT_THE_GAME") ? std::getenv("KOLVETX_NOT_THE_GAME") : "";
         !names.empty();) {
        const auto colon = names.find(':');
        if (colon != 0) notTheGame.emplace_back(names.substr(0, colon));
        names.remove_prefix(colon == std::string_view::npos ? names.size() : colon + 1);
    }
    PrefixPrograms found = ProgramsInPrefix(prefix, notTheGame);
    const auto deadline = std::chrono::steady_clock::now() + kLingeringServerWait;
    while (found.serverUp && !found.serverStays && !found.notTheGameRunning && found.programs.empty() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        found = ProgramsInPrefix(prefix, notTheGame);
    }
    if (!found.programs.empty()) {
        RunningInPrefix running;
        for (const auto& program : found.programs)
            running.programs += (running.programs.empty() ? "" : "; ") + program.name + ", PID " +
                                std::to_string(program.pid);
        return running;
    }
    if (found.serverUp && found.clientsUnknown) return RunningInPrefix{{}, true};
    return std::nullopt;
}

// The message that refuses the run while a Windows program runs in prefix;
// a restore puts no patch in place for the game to save over.
std::optional<std::string> ProgramRunningIn(const std::string& prefix, Language language, bool restore) {
    const auto running = WhatRunsIn(prefix);
    if (!running) return std::nullopt;
    if (running->unseen) return MessageText(MessageId::WineServerRunning, language, {prefix});
    return MessageText(restore ? MessageId::GameRunningRestore : MessageId::GameRunning, language,
                       {running->programs, prefix});
}

// The prefixes the game may run in: the one whose registry names the save,
// and the one a named save lies in. A save named with no prefix given may be
// the save of a game on any drive of the player's prefixes: each prefix the
// search finds whose drives lead to it.
std::vector<std::string> PrefixesOfTheRun(const RunRequest& request) {
    std::vector<std::string> prefixes;
    // When no prefix holds the game, the registry boxes tell so.
    if (request.save.empty() && request.placesLookedIn.empty()) prefixes.push_back(WinePrefixFolder());
    if (!request.save.empty() && !IsSet("WINEPREFIX")) return PrefixesOfANamedSave(request.save);
    if (!request.save.empty()) {
        if (const std::string holding = PrefixHolding(request.save); !holding.empty())
            prefixes.push_back(holding);
        if (prefixes.empty() || prefixes.front() != WinePrefixFolder())
            prefixes.push_back(WinePrefixFolder());
    }
    return prefixes;
}

// The argument that makes the command line wrong, or nothing when it is sound.
std::optional<std::string_view> WrongArgument(int argc, char** argv) {
    const std::string_view first = argv[1];
    if (first == "--help" || first == "-h" || first == "--version") {
        if (argc > 2) return argv[2];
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

bool IsRestoreOrCheck(std::string_view argument) { return argument == "--restore" || argument == "--check"; }

// The command line of a restore or a check: the option, and in any order
// --prefix DIR and SAVE, each at most once, as a run takes them.
struct ActionLine {
    std::string_view action;
    std::optional<std::string_view> prefix;
    std::optional<std::string_view> save;
    std::optional<std::string_view> wrong;  // the argument that makes it wrong
    bool prefixWithoutFolder = false;
};

// Nothing when the command line is no restore or check.
std::optional<ActionLine> ReadActionLine(int argc, char** argv) {
    if (!IsRestoreOrCheck(argv[1]) &&
        !(std::string_view(argv[1]) == "--prefix" && argc > 3 && IsRestoreOrCheck(argv[3])))
        return std::nullopt;
    ActionLine line;
    for (int i = 1; i < argc && !line.wrong; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--prefix") {
            if (i + 1 >= argc || *argv[i + 1] == '\0') {
                line.wrong = argument;
                line.prefixWithoutFolder = true;
            } else if (line.prefix) {
                line.wrong = argument;
            } else {
                line.prefix = argv[++i];
            }
        } else if (IsRestoreOrCheck(argument)) {
            if (line.action.empty()) {
                line.action = argument;
            } else {
                line.wrong = argument;
            }
        } else if (argument.empty() || argument.starts_with('-') || line.save) {
            line.wrong = argument;
        } else {
            line.save = argument;
        }
    }
    return line;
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

// On the desktop, the hint (where the last box did not hold it), then a folder choice for the prefix in place
// of a command to type; the folder chosen is taken as --prefix takes one.
bool ChoosePrefixFolder(const std::string& note, bool restore) {
    Ui& ui = CurrentUi();
    const Language language = UserLanguage();
    if (!note.empty()) ui.Note(note);
    const char* home = std::getenv("HOME");
    const UiResult chosen = ui.ChooseFolder(MessageText(MessageId::PrefixFolderChoiceTitle, language, {}),
                                            home != nullptr ? home : "/");
    // A dialog tool that fails or is killed is no cancel: the player hears why the run stops.
    if (chosen.end == UiEnd::Failed)
        ShowMessage(MessageText(MessageId::FolderDialogFailed, language, {chosen.why}));
    if (chosen.end != UiEnd::Answered) return false;
    const std::string folder = FromCurrentFolder(chosen.answer);
    if (const auto problem = PrefixFolderProblem(folder, language)) {
        ShowMessage(*problem);
        return false;
    }
    // As for any prefix of a run: not while a Windows program runs in it.
    if (const auto running = ProgramRunningIn(folder, language, restore)) {
        ShowMessage(*running);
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
        if (const auto line = ReadActionLine(argc, argv)) {
            if (line->wrong) {
                if (line->prefixWithoutFolder) {
                    RefusePrefixWithoutFolder();
                } else {
                    RefuseArgument(Visible(*line->wrong));
                }
                return 1;
            }
            std::string save;
            if (line->save) {
                const auto named = SaveArgument(*line->save);
                if (!named) return 1;
                save = *named;
            }
            if (line->prefix) {
                const std::string folder = FromCurrentFolder(*line->prefix);
                if (const auto problem = PrefixFolderProblem(folder, UserLanguage())) {
                    ShowMessage(*problem);
                    return 1;
                }
                setenv("WINEPREFIX", folder.c_str(), 1);
            }
            if (line->action == "--check") {
                // Only what runs: the check itself refuses nothing.
                return RunCheck(save, [&save]() -> std::optional<std::string> {
                    RunRequest looked;
                    looked.save = save;
                    const std::vector<std::string> prefixes = PrefixesOfTheRun(looked);
                    // "none running" would claim a look that was never taken.
                    if (prefixes.empty())
                        return MessageText(MessageId::CheckProgramsNoPrefix, UserLanguage(), {});
                    for (const std::string& prefix : prefixes) {
                        const auto running = WhatRunsIn(prefix);
                        if (!running) continue;
                        if (running->unseen)
                            return MessageText(MessageId::CheckProgramsUnseen, UserLanguage(), {prefix});
                        return MessageText(MessageId::CheckProgramsRunning, UserLanguage(),
                                           {running->programs});
                    }
                    return std::nullopt;
                });
            }
            request.action = Action::Restore;
            request.save = save;
        } else if (const auto wrong = WrongArgument(argc, argv)) {
            const std::string shown = Visible(*wrong);
            if (option == "--prefix" && wrong->data() == argv[1]) {
                RefusePrefixWithoutFolder();
            } else {
                RefuseArgument(shown);
            }
            return 1;
        } else if (option == "--help" || option == "-h") {
            std::fputs(Usage(), stdout);
            return 0;
        } else if (option == "--version") {
            std::puts("kolvetx " KOLVETX_VERSION);
            return 0;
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
    // A run whose every message and choice would go nowhere changes nothing.
    std::string toolSaid;
    if (const auto nowhere = WhyNothingCanBeShown(&toolSaid)) {
        const char* display = std::getenv("WAYLAND_DISPLAY");
        if (display == nullptr || *display == '\0') display = std::getenv("DISPLAY");
        const MessageId id = *nowhere == Unseen::NoDialogTool           ? MessageId::NothingCanBeShown
                             : *nowhere == Unseen::DisplayDoesNotAnswer ? MessageId::DisplayDoesNotAnswer
                                                                        : MessageId::ToolCannotOpenDisplay;
        const std::string text =
            MessageText(id, UserLanguage(), {Visible(display != nullptr ? display : ""), Visible(toolSaid)});
        SayOnStandardError(text);
        NotifyDesktop(text);
        return 1;
    }
    // A file-size limit must fail the write (and keep the save), not kill us.
    std::signal(SIGXFSZ, SIG_IGN);
    RemoveNewFilesOnInterrupt();
    if (request.save.empty() && !IsSet("WINEPREFIX")) {
        if (const auto status = FindGamePrefix(request)) return *status;
    }
    for (const std::string& prefix : PrefixesOfTheRun(request)) {
        if (const auto running =
                ProgramRunningIn(prefix, UserLanguage(), request.action == Action::Restore)) {
            ShowMessage(*running);
            return 1;
        }
    }
    if (CurrentUi().ChoosesFolders()) {
        request.choosePrefix = [restore = request.action == Action::Restore](const std::string& note) {
            return ChoosePrefixFolder(note, restore);
        };
    }
    return RunKolvetX(request);
}
