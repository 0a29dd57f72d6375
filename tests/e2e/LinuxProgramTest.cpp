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

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr const char* kGameKey = "Software\\Pelquin\\KOLVET";

fs::path Program() {
    const char* program = std::getenv("KOLVETX_LINUX_PROGRAM");
    return program != nullptr ? fs::path(program) : fs::path();
}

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
                    std::map<std::string, std::string> environment = {}, const fs::path& folder = {}) const {
        ChildSpec spec;
        spec.argv = {Program().string()};
        spec.argv.insert(spec.argv.end(), arguments.begin(), arguments.end());
        spec.workingFolder = folder.empty() ? root.path() : folder;
        spec.environment = {{"KOLVETX_UI", "terminal"}, {"LC_ALL", "C.UTF-8"}};
        for (auto& [name, value] : environment) spec.environment[name] = value;
        spec.timeout = std::chrono::seconds(60);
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
        CommandLineCase{"Version", {"--version"}, 0, "kolvetx 1.0.0\n", ""},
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

// A refused SAVE is told in the user's language, as every other message.
TEST(CommandLineJapanese, RefusedSaveIsToldInJapanese) {
    Install install;
    const ChildResult result = install.Run({"Game/sav/"}, {{"LC_ALL", "ja_JP.UTF-8"}});
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(Contains(result.err, "「Game/sav/」はセーブファイルではなく、フォルダーを指しています。"))
        << result.err;
    EXPECT_TRUE(install.Untouched());
}

TEST(CommandLineNone, RunsAsBefore) {
    Install install;
    const ChildResult result = install.Run();
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "KolvetX: 終了しました。\nPatched \"" + install.save.string() +
                              "\"; the original is in \"" + install.save.string() +
                              ".bak\". To undo: kolvetx --restore\n");
    EXPECT_EQ(ReadFileBytes(install.save), Patched(install.original));
}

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
}

TEST(LostPrefixHint, FollowsAMissingValueToo) {
    Install install;
    install.registry.RemoveKey(kGameKey);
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

}  // namespace
