// The Linux program as a user starts it: its command line, its words in the
// user's language, the registry hint, and the desktop's dialogs, through
// stand-in dialog tools that record their arguments and through the real
// zenity on a virtual display.
#include "ChildProcess.h"
#include "ScratchRegistry.h"
#include "TempFolder.h"
#include "TempWinePrefix.h"
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Each test builds an Install, a game folder with one save and a registry whose FOLDER names it,
// runs the Linux program on it as a child process, and checks the exit status, the output or the
// save's bytes. Install::Run chooses the terminal interface and the C.UTF-8 locale unless a test
// says otherwise, so messages can be compared as text on standard error. Tables of rows cover
// command lines and the choice of language, and single tests cover a plain run and the registry
// hint. A test that needs another registry changes it between building the Install and calling
// Run.
constexpr const char* kGameKey = "Software\\Pelquin\\KOLVET";

fs::path Program() {
    const char* program = std::getenv("KOLVETX_LINUX_PROGRAM");
    return program != nullptr ? fs::path(program) : fs::path();
}

// Works on its own copy of the bytes, so the caller's original stays for comparison. Fills 608 up
// to but not including 992, 384 bytes, so the input must hold at least 992; Install's save has
// 4096.
std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> bytes) {
    std::fill(bytes.begin() + 608, bytes.begin() + 992, std::uint8_t{0xFF});
    return bytes;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A game install with its save, and the registry that names it.
class Install {
public:
    // Members are built in this order, and game needs root as save needs game, so they cannot be
    // reordered freely.
    ScratchRegistry registry;
    TempFolder root;
    fs::path game = root.path() / "Game";
    fs::path save = game / "sav" / "sav0100.bin";
    std::vector<std::uint8_t> original = PatternBytes(4096);

    Install() {
        fs::create_directories(save.parent_path());
        WriteFileBytes(save, original);
        registry.PutText(kGameKey, "FOLDER", game.string());
    }

    ChildResult Run(std::vector<std::string> arguments = {},
                    std::map<std::string, std::string> environment = {}, const fs::path& folder = {},
                    const std::string& input = {}) const {
        ChildSpec spec;
        spec.argv = {Program().string()};
        spec.argv.insert(spec.argv.end(), arguments.begin(), arguments.end());
        spec.workingFolder = folder.empty() ? root.path() : folder;
        spec.environment = {{"KOLVETX_UI", "terminal"}, {"LC_ALL", "C.UTF-8"}};
        for (auto& [name, value] : environment) spec.environment[name] = value;
        spec.timeout = std::chrono::seconds(60);
        spec.input = input;
        return RunChild(spec);
    }

    bool Untouched() const { return ReadFileBytes(save) == original && !fs::exists(save.string() + ".bak"); }
};

// ---- Command line -------------------------------------------------------------------------

struct CommandLineCase {
    const char* name;
    std::vector<std::string> arguments;
    int exitStatus;
    const char* out;  // expected in standard output
    const char* err;  // expected in standard error
};

void PrintTo(const CommandLineCase& row, std::ostream* out) { *out << row.name; }

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, AnswersAndTouchesNothing) {
    const auto& row = GetParam();
    Install install;
    const ChildResult result = install.Run(row.arguments);
    EXPECT_EQ(result.exitStatus, row.exitStatus) << result.err;
    EXPECT_TRUE(Contains(result.out, row.out)) << result.out;
    EXPECT_TRUE(Contains(result.err, row.err)) << result.err;
    EXPECT_TRUE(install.Untouched());
    std::vector<fs::path> beside;
    // Lists the whole folder, so a temporary file or a copy under another name fails the test as
    // well, which Untouched would miss.
    for (const auto& entry : fs::directory_iterator(install.save.parent_path()))
        beside.push_back(entry.path());
    EXPECT_EQ(beside, std::vector<fs::path>{install.save});
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    testing::Values(
        CommandLineCase{
            "Help",
            {"--help"},
            0,
            "Usage: kolvetx [--help | --version | --prefix DIR | SAVE | --restore [SAVE] | --check [SAVE]]",
            ""},
        CommandLineCase{"ShortHelp", {"-h"}, 0, "  -h, --help        show this help and exit\n", ""},
        CommandLineCase{"Version", {"--version"}, 0, "kolvetx 1.0.0\n", ""},
        CommandLineCase{"ShortHelpWithMore", {"-h", "x"}, 1, "", "unknown argument 'x'\nUsage: kolvetx"},
        CommandLineCase{"Unknown", {"--force"}, 1, "", "unknown argument '--force'\nUsage: kolvetx"},
        // The argument named is the one that is wrong, not the first.
        CommandLineCase{"HelpWithMore", {"--help", "x"}, 1, "", "unknown argument 'x'\nUsage: kolvetx"},
        CommandLineCase{
            "VersionWithMore", {"--version", "--help"}, 1, "", "unknown argument '--help'\nUsage: kolvetx"},
        CommandLineCase{"SaveWithAnOption",
                        {"Game/sav/sav0100.bin", "--force"},
                        1,
                        "",
                        "unknown argument '--force'\nUsage: kolvetx"},
        CommandLineCase{"PrefixWithMore",
                        {"--prefix", "Game", "Spiel ü"},
                        1,
                        "",
                        "unknown argument 'Spiel ü'\nUsage: kolvetx"},
        // A line break in an argument cannot forge a line of the answer.
        CommandLineCase{"UnknownWithALineBreak", {"--fo\nrce"}, 1, "", "unknown argument '--fo\\nrce'\n"},
        // A slash at the end names a folder, which the dialog would not take as the file.
        CommandLineCase{"SaveAsAFolder",
                        {"Game/sav/sav0100.bin/"},
                        1,
                        "",
                        "\"Game/sav/sav0100.bin/\" names a folder, not a save file; nothing was changed."},
        CommandLineCase{"SaveAsAFolderDot", {"Game/sav/sav0100.bin/."}, 1, "", "names a folder"},
        CommandLineCase{"SaveFolder", {"Game/sav/"}, 1, "", "names a folder"},
        CommandLineCase{"SaveParentFolder", {"Game/sav/.."}, 1, "", "names a folder"},
        // Read as Windows reads it, the name would lead to another file.
        CommandLineCase{"BackslashInAName", {"sav\\sav0100.bin"}, 1, "", "has a backslash in it"},
        // One path is a save to patch (PrefixArgument); more are not understood.
        CommandLineCase{"PathsGiven", {"sav0100.bin", "sav0100.bin"}, 1, "", "Usage: kolvetx"}),
    [](const auto& row) { return std::string(row.param.name); });

// The system's reason in a Japanese message is in Japanese too.
TEST(CommandLineJapanese, SystemReasonIsInJapanese) {
    Install install;
    const ChildResult result = install.Run({"Game/sav/nothere.bin"}, {{"LC_ALL", "ja_JP.UTF-8"}});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(Contains(result.err, "nothere.bin」を開けません: ファイルが見つかりません。 (error 2)"))
        << result.err;
    EXPECT_FALSE(Contains(result.err, "cannot be found")) << result.err;
    EXPECT_TRUE(install.Untouched());
}

// A refused SAVE is told in the user's language, as every other message.
TEST(CommandLineJapanese, RefusedSaveIsToldInJapanese) {
    Install install;
    const ChildResult result = install.Run({"Game/sav/"}, {{"LC_ALL", "ja_JP.UTF-8"}});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(Contains(result.err, "「Game/sav/」はセーブファイルではなく、フォルダーを指しています。"))
        << result.err;
    EXPECT_TRUE(install.Untouched());
}

// The help in the user's language, from either spelling.
TEST(CommandLineJapanese, HelpIsInJapanese) {
    Install install;
    for (const char* option : {"--help", "-h"}) {
        const ChildResult result = install.Run({option}, {{"LC_ALL", ""}, {"LANG", "ja_JP.UTF-8"}});
        EXPECT_EQ(result.exitStatus, 0) << option;
        EXPECT_TRUE(
            result.out.starts_with("使い方: kolvetx [--help | --version | --prefix DIR | SAVE | --restore "
                                   "[SAVE] | --check [SAVE]]\n"))
            << result.out;
        EXPECT_TRUE(Contains(result.out, "  -h, --help        この説明を表示して終わります\n")) << result.out;
        EXPECT_TRUE(install.Untouched());
    }
    const ChildResult wrong = install.Run({"--force"}, {{"LC_ALL", "ja_JP.UTF-8"}});
    EXPECT_TRUE(Contains(wrong.err, "不明な引数です: '--force'\n使い方: kolvetx")) << wrong.err;
}

TEST(CommandLineNone, RunsAsBefore) {
    Install install;
    const ChildResult result = install.Run();
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // WINEPREFIX names a prefix a new shell's plain restore would not find, nor a restore of the
    // save alone check for the game: the undo names both.
    EXPECT_EQ(result.err, "KolvetX: 終了しました。\nPatched \"" + install.save.string() +
                              "\"; the original is in \"" + install.save.string() +
                              ".bak\". To undo: kolvetx --restore --prefix '" + std::getenv("WINEPREFIX") +
                              "' '" + install.save.string() + "'\n");
    EXPECT_EQ(ReadFileBytes(install.save), Patched(install.original));
}

// ---- At a terminal -------------------------------------------------------------------------

// The program on a terminal of its own (a pseudo-terminal on its standard
// input, output and error): Enter is typed each time the output ends in
// `prompt`. Answers what it wrote, as the terminal shows it ("\r\n" ends a line).
struct TerminalRun {
    int exitStatus = -1;
    std::string screen;
};

TerminalRun RunAtTerminal(const Install& install, const std::map<std::string, std::string>& environment,
                          const std::string& prompt) {
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0) throw std::runtime_error("forkpty failed");
    if (child == 0) {
        if (chdir(install.root.path().c_str()) != 0) _exit(126);
        setenv("KOLVETX_UI", "terminal", 1);
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        execl(Program().c_str(), Program().c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    TerminalRun run;
    std::size_t answered = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;  // the terminal's far end is closed: the program has ended
        run.screen.append(buffer, static_cast<std::size_t>(got));
        if (run.screen.ends_with(prompt) && run.screen.size() > answered) {
            answered = run.screen.size();
            if (write(master, "\n", 1) != 1) break;
        }
    }
    close(master);
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == 0) kill(child, SIGKILL);
    waitpid(child, &status, 0);
    if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
    return run;
}

struct PressEnterCase {
    const char* name;
    const char* locale;
    const char* prompt;
    const char* note;  // "{save}" stands for the save's path
};

void PrintTo(const PressEnterCase& row, std::ostream* out) { *out << row.name; }

class PressEnter : public testing::TestWithParam<PressEnterCase> {};

// A box that waits for Enter at a terminal says so, after its own line,
// which stays exactly as it was, and after the note, which is read first.
TEST_P(PressEnter, TheBoxSaysItWaits) {
    Install install;
    const TerminalRun run = RunAtTerminal(install, {{"LC_ALL", GetParam().locale}}, GetParam().prompt);
    EXPECT_EQ(run.exitStatus, 0) << run.screen;
    std::string note = GetParam().note;
    for (auto at = note.find("{save}"); at != std::string::npos; at = note.find("{save}"))
        note.replace(at, 6, install.save.string());
    if (const auto at = note.find("{prefix}"); at != std::string::npos)
        note.replace(at, 8, std::getenv("WINEPREFIX"));
    EXPECT_EQ(run.screen, "KolvetX: 終了しました。\r\n" + note + "\r\n" + GetParam().prompt + "\r\n");
    EXPECT_EQ(ReadFileBytes(install.save), Patched(install.original));
}

INSTANTIATE_TEST_SUITE_P(
    Languages, PressEnter,
    testing::Values(PressEnterCase{"English", "C.UTF-8", "[Press Enter] ",
                                   "Patched \"{save}\"; the original is in \"{save}.bak\". To undo: kolvetx "
                                   "--restore --prefix '{prefix}' '{save}'"},
                    PressEnterCase{"Japanese", "ja_JP.UTF-8", "[Enter キーを押してください] ",
                                   "「{save}」にパッチを当てました。元のデータは「{save}.bak」にあります。"
                                   "元に戻すには: kolvetx --restore --prefix '{prefix}' '{save}'"}),
    [](const auto& row) { return std::string(row.param.name); });

struct TildeCase {
    const char* name;
    const char* typed;    // then an empty line, which cancels
    const char* patched;  // the file patched, from the run's folder; empty: none
};

void PrintTo(const TildeCase& row, std::ostream* out) { *out << row.name; }

class TildeAtThePrompt : public testing::TestWithParam<TildeCase> {};

// "~" typed at the file prompt is read as the shell reads it: the home folder.
TEST_P(TildeAtThePrompt, IsReadAsTheShellReadsIt) {
    const TildeCase& row = GetParam();
    Install install;
    fs::remove(install.save);  // the prompt asks for the file
    const fs::path home = install.root.path() / "home";
    const std::vector<fs::path> candidates = {home / "x.bin", install.root.path() / "~nobody-here" / "x.bin",
                                              install.root.path() / "~" / "x.bin"};
    for (const auto& file : candidates) {
        fs::create_directories(file.parent_path());
        WriteFileBytes(file, install.original);
    }
    const ChildResult result =
        install.Run({}, {{"HOME", home.string()}}, {}, std::string(row.typed) + "\n\n");
    EXPECT_EQ(result.exitStatus, *row.patched != '\0' ? 0 : 2) << result.err;
    for (const auto& file : candidates) {
        const bool patched = *row.patched != '\0' && file == install.root.path() / row.patched;
        EXPECT_EQ(ReadFileBytes(file), patched ? Patched(install.original) : install.original) << file;
        EXPECT_EQ(fs::exists(file.string() + ".bak"), patched) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Typed, TildeAtThePrompt,
    testing::Values(TildeCase{"HomeFile", "~/x.bin", "home/x.bin"},
                    // The home folder itself is no file: asked again, and the empty line cancels.
                    TildeCase{"HomeAlone", "~", ""},
                    // An account that does not exist leaves the name as it is, as the shell does.
                    TildeCase{"UnknownAccount", "~nobody-here/x.bin", "~nobody-here/x.bin"},
                    // Only a leading "~" is the home folder.
                    TildeCase{"NotLeading", "./~/x.bin", "~/x.bin"}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- The registry file hint ---------------------------------------------------------------

TEST(LostPrefixHint, NamesTheRegistryFileAndWineprefixAfterTheTwoBoxes) {
    Install install;
    install.registry.RemoveKey(kGameKey);
    const std::string systemReg = std::string(std::getenv("WINEPREFIX")) + "/system.reg";
    const ChildResult english = install.Run();
    EXPECT_EQ(english.exitStatus, 1);
    EXPECT_EQ(english.err,
              "KolvetX: 2\nKolvetX: レジストリのオープンに失敗しました。\n"
              "The game was looked for in the registry file \"" +
                  systemReg +
                  "\". If the game is installed in another Wine prefix, start KolvetX with "
                  "WINEPREFIX set to that prefix's folder, for example: "
                  "WINEPREFIX=~/.wine-kolvet kolvetx\n");
    const ChildResult japanese = install.Run({}, {{"LC_ALL", ""}, {"LANG", "ja_JP.UTF-8"}});
    EXPECT_TRUE(Contains(japanese.err, "レジストリのオープンに失敗しました。\nゲームをレジストリファイル「" +
                                           systemReg + "」で探しました。"))
        << japanese.err;
    // A prefix whose name holds bytes that are no UTF-8 is named with them escaped, as --check names it.
    const fs::path odd = install.root.path() / "pre\xff\xfe";
    fs::create_directories(odd);
    fs::copy_file(systemReg, odd / "system.reg");
    const ChildResult named = install.Run({}, {{"WINEPREFIX", odd.string()}});
    EXPECT_EQ(named.exitStatus, 1);
    EXPECT_TRUE(Contains(named.err, "The game was looked for in the registry file \"" +
                                        install.root.path().string() + "/pre\\xFF\\xFE/system.reg\"."))
        << named.err;
}

TEST(LostPrefixHint, FollowsAMissingValueToo) {
    Install install;
    install.registry.RemoveKey(kGameKey);
    // Making the key again leaves it without FOLDER, so opening it succeeds and reading the value
    // is what fails.
    install.registry.CreateKey(kGameKey);
    const ChildResult result = install.Run();
    EXPECT_TRUE(Contains(
        result.err,
        "KolvetX: レジストリの値の取得に失敗しました。\nThe game was looked for in the registry file"))
        << result.err;
}

// Denied access is no sign of the wrong prefix.
TEST(LostPrefixHint, NotGivenWhenTheKeyIsThere) {
    Install install;
    install.registry.DenyWriteAccess();
    const ChildResult result = install.Run();
    EXPECT_EQ(result.exitStatus, 1);
    // The whole text is compared, so a hint after the boxes would fail the test. 5 is the Win32
    // code for denied access, where a missing key gives 2.
    EXPECT_EQ(result.err, "KolvetX: 5\nKolvetX: レジストリのオープンに失敗しました。\n");
}

// ---- Unplanned failures in the user's language ------------------------------------------

struct LanguageCase {
    const char* name;
    std::map<std::string, std::string> environment;
    bool japanese;
};

void PrintTo(const LanguageCase& row, std::ostream* out) { *out << row.name; }

class FailureLanguage : public testing::TestWithParam<LanguageCase> {};

// FOLDER as a binary value of no bytes cannot be read as an array.
TEST_P(FailureLanguage, OfAnEmptyBinaryFolderValue) {
    Install install;
    install.registry.Put(kGameKey, "FOLDER", REG_BINARY, {});
    // All three variables start empty, so the row alone decides the language; the LC_ALL that Run
    // sets by default would outrank a row's LANG.
    std::map<std::string, std::string> environment = {{"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANG", ""}};
    for (const auto& [name, value] : GetParam().environment) environment[name] = value;
    const ChildResult result = install.Run({}, environment);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(
        result.err,
        GetParam().japanese
            ? "KolvetX: レジストリ「Software\\Pelquin\\KOLVET」の値「FOLDER」は 0 バイトのバイナリ値のため、"
              "配列として読み込めません。\n"
            : "KolvetX: The registry value \"FOLDER\" under \"Software\\Pelquin\\KOLVET\" is binary with "
              "no bytes, which cannot be read as an array.\n");
}

// The rows hold to the order LC_ALL, LC_MESSAGES, LANG: with LC_ALL=C and LC_MESSAGES=ja_JP.UTF-8
// the answer is English. The language part has to be ja as a whole, so jav_ID.UTF-8 is not taken
// for Japanese.
INSTANTIATE_TEST_SUITE_P(
    Locales, FailureLanguage,
    testing::Values(LanguageCase{"LangJapanese", {{"LANG", "ja_JP.UTF-8"}}, true},
                    LanguageCase{"LangEnglish", {{"LANG", "en_GB.UTF-8"}}, false},
                    LanguageCase{"NoneSet", {}, false},
                    LanguageCase{
                        "LcMessagesOverLang", {{"LC_MESSAGES", "ja_JP.UTF-8"}, {"LANG", "C.UTF-8"}}, true},
                    LanguageCase{"LcAllOverAll", {{"LC_ALL", "C"}, {"LC_MESSAGES", "ja_JP.UTF-8"}}, false},
                    LanguageCase{"BareJa", {{"LC_ALL", "ja"}}, true},
                    LanguageCase{"NotJava", {{"LANG", "jav_ID.UTF-8"}}, false}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- A save named with controls: the note shows them escaped, the undo pastes --------------

struct OddNameCase {
    const char* name;
    const char* folder;         // the save's folder, in the run's folder
    bool shownAsCheck = false;  // the note names the save as --check does (no control, no "\\" in it)
};

void PrintTo(const OddNameCase& row, std::ostream* out) { *out << row.name; }

class OddSaveName : public testing::TestWithParam<OddNameCase> {};

// What a shell prints for the undo command, with kolvetx a probe that prints
// the path it is given.
std::string AsTheShellReadsIt(const std::string& shell, const std::string& command) {
    ChildSpec spec;
    spec.argv = {shell, "-c", "kolvetx() { shift; printf '%s' \"$1\"; }; " + command};
    spec.workingFolder = "/";
    spec.timeout = std::chrono::seconds(30);
    const ChildResult result = RunChild(spec);
    EXPECT_EQ(result.exitStatus, 0) << shell << ": " << result.err;
    return result.out;
}

// The finished note names the save with no raw control or direction mark in it,
// and its undo command, pasted into bash or dash, names that very save.
TEST_P(OddSaveName, NoteIsOneSafeLineAndTheUndoPastes) {
    TempFolder root;
    const fs::path save = root.path() / GetParam().folder / "sav0100.bin";
    fs::create_directories(save.parent_path());
    const auto original = PatternBytes(4096);
    WriteFileBytes(save, original);
    ChildSpec spec;
    spec.argv = {Program().string(), save.string()};
    spec.workingFolder = root.path();
    spec.environment = {{"KOLVETX_UI", "terminal"}, {"LC_ALL", "C.UTF-8"}};
    const ChildResult result = RunChild(spec);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(ReadFileBytes(save), Patched(original));

    ASSERT_TRUE(result.err.starts_with("KolvetX: 終了しました。\n")) << result.err;
    const std::string note = result.err.substr(std::string("KolvetX: 終了しました。\n").size());
    ASSERT_TRUE(note.ends_with('\n'));
    const std::string line = note.substr(0, note.size() - 1);
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    for (const char* raw : {"\x1b", "\r", "\t", "\xd8\x9c", "\xe2\x80\x8e", "\xe2\x80\x8f", "\xe2\x80\xaa",
                            "\xe2\x80\xab", "\xe2\x80\xac", "\xe2\x80\xad", "\xe2\x80\xae", "\xe2\x81\xa6",
                            "\xe2\x81\xa7", "\xe2\x81\xa8", "\xe2\x81\xa9"})
        EXPECT_EQ(line.find(raw), std::string::npos) << line;
    const auto undo = line.find("To undo: ");
    ASSERT_NE(undo, std::string::npos) << line;
    const std::string command = line.substr(undo + 9);
    for (const char* shell : {"/bin/bash", "/bin/dash"})
        EXPECT_EQ(AsTheShellReadsIt(shell, command), save.string());
    // A byte that is no UTF-8 is never shown as U+FFFD, but escaped as --check escapes it.
    EXPECT_EQ(line.find("\xef\xbf\xbd"), std::string::npos) << line;
    if (GetParam().shownAsCheck) {
        spec.argv = {Program().string(), "--check", save.string()};
        const ChildResult check = RunChild(spec);
        const auto at = check.out.find("Save: ");
        ASSERT_NE(at, std::string::npos) << check.out;
        const std::string shown = check.out.substr(at + 6, check.out.find('\n', at) - at - 6);
        EXPECT_TRUE(line.starts_with("Patched \"" + shown + "\"; the original is in \"" + shown + ".bak\"."))
            << line << "\n"
            << shown;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, OddSaveName,
    testing::Values(OddNameCase{"Plain", "Game"}, OddNameCase{"Quote", "it's 100% \"game\" $HOME `x`"},
                    OddNameCase{"LineBreak", "a\nb"}, OddNameCase{"LineBreakLast", "a\n"},
                    OddNameCase{"NotUtf8", "g\xff\xfeh", true},
                    OddNameCase{"NotUtf8Mixed", "\xc3(\xe2\x80 caf\xc3\xa9 \xed\xa0\x80", true},
                    OddNameCase{"Escape", "a\x1b[31mb"},
                    OddNameCase{"RightToLeftOverride",
                                "a\xe2\x80\xae"
                                "nib.gpj"},
                    OddNameCase{"Marks",
                                "\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c"
                                "x"},
                    OddNameCase{"Embeddings",
                                "\xe2\x80\xaa\xe2\x80\xab\xe2\x80\xac\xe2\x80\xad"
                                "y"},
                    OddNameCase{"Isolates",
                                "\xe2\x81\xa6\xe2\x81\xa7\xe2\x81\xa8\xe2\x81\xa9"
                                "z"},
                    OddNameCase{"QuoteAndBreak", "'\n'%$(x)"}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- The program the undo command names -----------------------------------------------------

struct ProgramPlaceCase {
    const char* name;
    // PATH for the run and for the pasted command: {copy} the copy's folder,
    // {build} the built program's folder (another file), {bin} a folder with a link to the copy.
    const char* path;
    bool byName;  // "kolvetx" in the command; else the copy's full path, quoted
};

void PrintTo(const ProgramPlaceCase& row, std::ostream* out) { *out << row.name; }

class ProgramInTheUndo : public testing::TestWithParam<ProgramPlaceCase> {};

// A copy of the program run from its folder (as the portable archive is, "./kolvetx")
// is named by its full path unless "kolvetx" on PATH is that very file; the
// command pasted into a shell with that PATH puts the save back.
TEST_P(ProgramInTheUndo, IsTheOneTheShellFinds) {
    const ProgramPlaceCase& row = GetParam();
    TempFolder root;
    const fs::path folder = root.path() / "kolvetx 1.0 'portable'";
    fs::create_directories(folder);
    fs::copy_file(Program(), folder / "kolvetx");
    fs::create_directories(root.path() / "bin");
    fs::create_symlink(folder / "kolvetx", root.path() / "bin" / "kolvetx");
    std::string path = row.path;
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"{copy}", folder.string()},
                                      {"{build}", Program().parent_path().string()},
                                      {"{bin}", (root.path() / "bin").string()}})
        if (const auto at = path.find(name); at != std::string::npos) path.replace(at, name.size(), value);
    const fs::path save = root.path() / "Game" / "sav0100.bin";
    fs::create_directories(save.parent_path());
    const auto original = PatternBytes(4096);
    WriteFileBytes(save, original);
    const std::string program =
        row.byName ? "kolvetx"
                   : "'" + fs::canonical(root.path()).string() + "/kolvetx 1.0 '\\''portable'\\''/kolvetx'";
    for (const char* shell : {"/bin/bash", "/bin/dash"}) {
        ChildSpec spec;
        spec.argv = {"./kolvetx", save.string()};
        spec.workingFolder = folder;
        spec.environment = {{"KOLVETX_UI", "terminal"},
                            {"LC_ALL", "C.UTF-8"},
                            {"PATH", path},
                            {"WINEPREFIX", ""},
                            {"HOME", (root.path() / "home").string()}};
        const ChildResult patch = RunChild(spec);
        ASSERT_EQ(patch.exitStatus, 0) << patch.err;
        ASSERT_EQ(ReadFileBytes(save), Patched(original));
        const auto at = patch.err.find("To undo: ");
        ASSERT_NE(at, std::string::npos) << patch.err;
        const std::string command = patch.err.substr(at + 9, patch.err.size() - at - 10);
        EXPECT_EQ(command, program + " --restore '" + save.string() + "'");
        spec.argv = {shell, "-c", command};
        spec.workingFolder = "/";
        const ChildResult pasted = RunChild(spec);
        EXPECT_EQ(pasted.exitStatus, 0) << shell << ": " << pasted.err;
        EXPECT_EQ(ReadFileBytes(save), original) << shell;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Places, ProgramInTheUndo,
    testing::Values(ProgramPlaceCase{"NotOnPath", "/usr/bin:/bin", false},
                    ProgramPlaceCase{"AnotherKolvetxOnPath", "{build}:/usr/bin:/bin", false},
                    ProgramPlaceCase{"CurrentFolderOnPath", ".:/usr/bin:/bin", false},
                    ProgramPlaceCase{"EmptyPartOfPath", ":/usr/bin:/bin", false},
                    ProgramPlaceCase{"ItsFolderOnPath", "/usr/bin:{copy}:/bin", true},
                    ProgramPlaceCase{"LinkToItOnPath", "{bin}:{build}:/usr/bin:/bin", true}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- A save the file system's flags keep from changing --------------------------------------

// Sets (or, with 0, clears) the inode flags of path, as chattr does; false where
// this file system or this account cannot.
bool SetInodeFlags(const fs::path& path, int flags) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int now = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &now) == 0;
    if (done) {
        now = (now & ~(FS_IMMUTABLE_FL | FS_APPEND_FL)) | flags;
        done = ioctl(fd, FS_IOC_SETFLAGS, &now) == 0;
    }
    close(fd);
    return done;
}

// Takes the flag off again, so the temporary folder can go.
struct FlagSet {
    fs::path path;
    ~FlagSet() { SetInodeFlags(path, 0); }
};

struct BarrierCase {
    const char* name;
    bool onFolder;
    int flag;
    const char* locale;
    const char* reason;                                  // the note's first sentence
    const char* box = "ファイルの削除に失敗しました。";  // the box the reason follows
};

void PrintTo(const BarrierCase& row, std::ostream* out) { *out << row.name; }

class FlaggedSave : public testing::TestWithParam<BarrierCase> {};

// The refusal's note names the flag and how to take it off, not the rights.
TEST_P(FlaggedSave, RefusalGivesTheTrueReason) {
    const BarrierCase& row = GetParam();
    TempFolder root;
    const fs::path save = root.path() / "Game" / "sav0100.bin";
    fs::create_directories(save.parent_path());
    const auto original = PatternBytes(4096);
    WriteFileBytes(save, original);
    const FlagSet flagged{row.onFolder ? save.parent_path() : save};
    if (!SetInodeFlags(flagged.path, row.flag))
        GTEST_SKIP()
            << "cannot set chattr flags here (needs root and a file system that keeps them, e.g. ext4): "
            << std::strerror(errno);
    ChildSpec spec;
    spec.argv = {Program().string(), save.string()};
    spec.workingFolder = root.path();
    spec.environment = {{"KOLVETX_UI", "terminal"}, {"LC_ALL", row.locale}};
    const ChildResult result = RunChild(spec);
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_EQ(ReadFileBytes(save), original);
    if (std::string_view(row.box) == "ファイルの削除に失敗しました。") {
        EXPECT_TRUE(result.err.starts_with(std::string("KolvetX: ") + row.box + "\n" + row.reason))
            << result.err;
        EXPECT_FALSE(Contains(result.err, "writ")) << result.err;
    } else {
        EXPECT_TRUE(result.err.starts_with(std::string("KolvetX: ") + row.box)) << result.err;
        EXPECT_TRUE(Contains(result.err, row.reason)) << result.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Flags, FlaggedSave,
    testing::Values(
        BarrierCase{
            "ImmutableFile", false, FS_IMMUTABLE_FL, "C.UTF-8",
            "The save is marked immutable (chattr +i), so no program may replace it: remove the attribute "
            "with \"chattr -i\" on the save (as root), then run again."},
        BarrierCase{
            "AppendOnlyFile", false, FS_APPEND_FL, "C.UTF-8",
            "The save is marked append-only (chattr +a), so it may only grow, not be replaced: remove the "
            "attribute with \"chattr -a\" on the save (as root), then run again."},
        BarrierCase{
            "ImmutableFolder", true, FS_IMMUTABLE_FL, "C.UTF-8",
            "The save's folder is marked immutable (chattr +i), so no file in it may be added, removed or "
            "replaced: remove the attribute with \"chattr -i\" on the folder (as root), then run again."},
        // Files may be made in an append-only folder, but none renamed: the backup is what fails.
        BarrierCase{
            "AppendOnlyFolder", true, FS_APPEND_FL, "C.UTF-8",
            "The save's folder is marked append-only (chattr +a), so files may be added to it but none "
            "removed or replaced: remove the attribute with \"chattr -a\" on the folder (as root), then "
            "run again.",
            "Cannot keep the backup "},
        BarrierCase{"ImmutableFileJapanese", false, FS_IMMUTABLE_FL, "ja_JP.UTF-8",
                    "セーブに変更不可の属性 (chattr +i) が付いているため、置き換えられません。"
                    "root でセーブに「chattr -i」を実行して属性を外してから、もう一度実行してください。"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
