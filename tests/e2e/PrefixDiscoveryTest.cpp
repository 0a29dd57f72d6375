// The Linux program without WINEPREFIX, in a home laid out as the launchers
// lay it out: the game's prefix found, asked for or missed, and named; the
// prefix or a save given on the command line.
#include "ChildProcess.h"
#include "TempFolder.h"
#include "WineFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// An unset variable gives an empty path, because building a path from a null pointer is undefined.
fs::path Program() {
    const char* program = std::getenv("KOLVETX_LINUX_PROGRAM");
    return program != nullptr ? fs::path(program) : fs::path();
}

// Takes its own copy, so the caller's original bytes stay available for later comparisons. The
// range is half-open: bytes 608 to 991, 384 in all, become 0xFF and the rest keep their values.
// The input must hold at least 992 bytes; the saves here have 2048 or 4096.
std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> bytes) {
    std::fill(bytes.begin() + 608, bytes.begin() + 992, std::uint8_t{0xFF});
    return bytes;
}

// An empty part is found in any text, so a table row that expects "" leaves standard error
// unchecked.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Makes missing parent folders first, since opening the stream would not. The unnamed stream is
// closed at the end of the statement, so the text is on disk before a child process is started.
void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// The values index folders and saves, and give the order of the expected bool lists. That is not
// the order in which the program lists prefixes: it shows Steam, Lutris, Bottles. A new prefix
// goes before PrefixCount, which sizes the arrays.
enum Prefix { SteamLibrary, Bottle, Lutris, PrefixCount };

// ~/.wine without the game, a Steam library on another disk, a bottle and a
// Lutris prefix outside the home, and a Flatpak Steam's broken library list.
class LauncherHome {
public:
    // Stays the first member: home, folders and brokenList are initialised from it, and members
    // are initialised in the order they are declared.
    TempFolder root;
    fs::path home = root.path() / "home";
    // Blanks and letters outside ASCII are in these names on purpose, so a path that is split or
    // converted wrongly on its way makes a test fail. The entries follow the order of Prefix.
    fs::path folders[PrefixCount] = {
        root.path() / "Spiele Bibliothek ü" / "SteamLibrary" / "steamapps/compatdata/2002/pfx",
        home / ".local/share/bottles/bottles/Mein Spiel",
        root.path() / "Wine Präfixe" / "kolvet",
    };
    // The paths MakePrefix returned, indexed by Prefix. For a prefix without the game the file
    // need not exist, so readers check that first.
    fs::path saves[PrefixCount];
    fs::path brokenList =
        home / ".var/app/com.valvesoftware.Steam/.local/share/Steam/steamapps/libraryfolders.vdf";
    // Has to equal the bytes MakePrefix puts in a save when no size is passed, because
    // PatchedSaves and the undo test compare the files with it.
    const std::vector<std::uint8_t> original = PatternBytes(2048);

    // Builds the same launcher files whichever prefixes get the game. ~/.wine and the Steam prefix
    // 1001 never hold it, so a search that stops at the first prefix it meets would fail the
    // tests.
    explicit LauncherHome(const std::vector<Prefix>& withGame) {
        MakePrefix(home / ".wine", false);
        const fs::path steam = home / ".local/share/Steam";
        MakePrefix(steam / "steamapps/compatdata/1001/pfx", false);
        // Four steps up from steamapps/compatdata/2002/pfx: past pfx, 2002, compatdata and
        // steamapps, to the SteamLibrary folder that the library list has to name.
        const fs::path library =
            folders[SteamLibrary].parent_path().parent_path().parent_path().parent_path();
        // Entry 0 is Steam's own folder and entry 1 the library on the other disk. The second
        // entry is the link from the home to prefix 2002, which lies outside it.
        Write(steam / "steamapps/libraryfolders.vdf",
              "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam.string() +
                  "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + library.string() + "\"\n\t}\n}\n");
        // Stops inside a quoted text. The program is expected to report this file and still carry
        // on with the other places.
        Write(brokenList, "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/mnt");
        // The Lutris prefix lies outside the home, and this game file is what leads there. It is
        // written even if the game is not installed in that prefix.
        Write(home / ".config/lutris/games/kolvet-1700000000.yml",
              "game:\n  exe: " + (folders[Lutris] / "drive_c/Games/KOLVET/kolvet.exe").string() +
                  "\n  prefix: " + folders[Lutris].string() + "\nwine:\n  version: lutris-7.2\n");
        // The three folders become prefixes in any case, so a test also shows that a prefix
        // without the game is passed over.
        for (int i = 0; i < PrefixCount; ++i) {
            const bool game = std::find(withGame.begin(), withGame.end(), i) != withGame.end();
            saves[i] = MakePrefix(folders[i], game);
        }
    }

    // Runs the program in this home. Empty input means the program finds no answer at all, unlike
    // "\n", which is an empty answer. An empty folder selects the root as the working folder.
    ChildResult Run(std::vector<std::string> arguments, const std::string& input = "",
                    std::map<std::string, std::string> environment = {}, const fs::path& folder = {}) const {
        ChildSpec spec;
        spec.argv = {Program().string()};
        spec.argv.insert(spec.argv.end(), arguments.begin(), arguments.end());
        spec.workingFolder = folder.empty() ? root.path() : folder;
        // An empty value serves as "not set": with WINEPREFIX empty the program searches, and with
        // the two XDG variables empty the places the tests expect are the default ones below HOME.
        spec.environment = {{"KOLVETX_UI", "terminal"}, {"LC_ALL", "C.UTF-8"}, {"HOME", home.string()},
                            {"WINEPREFIX", ""},         {"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", ""}};
        // Assigned after the defaults, so a test's value replaces the one above.
        // NotDoneWhenWineprefixIsSet relies on this to set WINEPREFIX.
        for (auto& [name, value] : environment) spec.environment[name] = value;
        spec.input = input;
        spec.timeout = std::chrono::seconds(60);
        return RunChild(spec);
    }

    // Which of the prefixes' saves are patched, each with its backup.
    std::vector<bool> PatchedSaves() const {
        std::vector<bool> patched;
        for (const auto& save : saves) {
            // True needs the exact patched bytes. A save damaged in some other way gives false,
            // like an untouched one.
            const bool changed = fs::exists(save) && ReadFileBytes(save) == Patched(original);
            // Ties the backup to the patch in both directions: a patched save without its .bak
            // fails, and so does a .bak beside a save that is not patched. EXPECT is needed here,
            // since the ASSERT macros do not compile in a function that returns a value.
            EXPECT_EQ(changed, fs::exists(save.string() + ".bak")) << save;
            patched.push_back(changed);
        }
        return patched;
    }

    // Everything but the patched save's folder, which a run may write.
    TreeState Tree() const {
        TreeState state = SnapshotTree(root.path());
        // Matches by part of the path, so the sav folder, the save and its .bak drop out in each
        // prefix, not just the chosen one. PatchedSaves covers those files instead.
        std::erase_if(state, [](const auto& entry) { return Contains(entry.first, "/KOLVET/sav"); });
        return state;
    }
};

// The line begins with a small-letter "kolvetx: ", unlike the boxes' "KolvetX: ". The folder goes
// in as it is, so this suits names without characters the program escapes.
std::string UsingLine(const fs::path& folder, const std::string& launcher) {
    return "kolvetx: Using the Wine prefix \"" + folder.string() + "\" (" + launcher + ").\n";
}

struct DiscoveryCase {
    // Also becomes the test's name, so it must be unique in its table and hold just letters,
    // digits and underscores.
    const char* name;
    std::vector<Prefix> withGame;
    // What the program reads from standard input, one answer per line.
    std::string input;
    int exitStatus;
    // In the order of Prefix: Steam library, bottle, Lutris.
    std::vector<bool> patched;
};

// GoogleTest finds this overload through the type's namespace. Without it a failing row would be
// shown as raw bytes.
void PrintTo(const DiscoveryCase& row, std::ostream* out) { *out << row.name; }

class PrefixDiscovery : public testing::TestWithParam<DiscoveryCase> {};

TEST_P(PrefixDiscovery, PatchesTheSaveOfThePrefixFoundOrChosen) {
    const auto& row = GetParam();
    const LauncherHome home(row.withGame);
    // Taken once the home is complete and before the run, so a difference later can come from the
    // program alone.
    const TreeState before = home.Tree();
    const ChildResult result = home.Run({}, row.input);
    EXPECT_EQ(result.exitStatus, row.exitStatus) << result.err;
    EXPECT_EQ(home.PatchedSaves(), row.patched) << result.err;
    // The search wrote nothing anywhere: no prefix, no launcher's file.
    EXPECT_EQ(home.Tree(), before);
    // The broken file is named first, whatever follows.
    EXPECT_TRUE(result.err.starts_with("kolvetx: Skipped \"" + home.brokenList.string() +
                                       "\": a quoted text does not end\n"))
        << result.err;
}

// The numbers typed follow the program's list, not withGame. In TwoAskedUntilANumberFits the list
// is 1 Lutris, 2 Bottles: "0", "3" and "two" are turned down and asked again, then "1" picks
// Lutris, hence {false, false, true}. In TwoTheSecondChosen it is 1 Steam, 2 Bottles, so "2"
// patches the bottle. No choice made, by an empty line or by the end of input, gives exit status 2
// and no patch.
INSTANTIATE_TEST_SUITE_P(
    Homes, PrefixDiscovery,
    testing::Values(
        DiscoveryCase{"OneInASteamLibrary", {SteamLibrary}, "", 0, {true, false, false}},
        DiscoveryCase{"OneInALutrisGame", {Lutris}, "", 0, {false, false, true}},
        DiscoveryCase{"TwoTheSecondChosen", {SteamLibrary, Bottle}, "2\n", 0, {false, true, false}},
        DiscoveryCase{
            "TwoAskedUntilANumberFits", {Bottle, Lutris}, "0\n3\ntwo\n1\n", 0, {false, false, true}},
        DiscoveryCase{"TwoCancelledByAnEmptyLine", {SteamLibrary, Lutris}, "\n", 2, {false, false, false}},
        DiscoveryCase{"ThreeAndNoAnswer", {SteamLibrary, Bottle, Lutris}, "", 2, {false, false, false}}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(PrefixDiscoveryWords, OnePrefixIsNamedBeforeTheRun) {
    const LauncherHome home({SteamLibrary});
    const ChildResult result = home.Run({});
    // The box, then the note on a line of its own.
    EXPECT_TRUE(Contains(
        result.err, UsingLine(home.folders[SteamLibrary], "Steam") + "KolvetX: 終了しました。\nPatched \""))
        << result.err;
}

TEST(PrefixDiscoveryWords, SeveralAreListedWithTheirLaunchers) {
    const LauncherHome home({SteamLibrary, Bottle, Lutris});
    // The empty line ends the run once the list is out. The expected text ends in "> " without a
    // line break, as the prompt waits on that line.
    const ChildResult result = home.Run({}, "\n");
    EXPECT_TRUE(
        Contains(result.err,
                 "The game is installed in more than one Wine prefix. Choose the one whose save is to be "
                 "patched.\n  1  " +
                     home.folders[SteamLibrary].string() + " (Steam)\n  2  " + home.folders[Lutris].string() +
                     " (Lutris)\n  3  " + home.folders[Bottle].string() +
                     " (Bottles)\nType a number from 1 to 3, or an empty line to cancel.\n> "))
        << result.err;
}

TEST(PrefixDiscoveryWords, NoneGivesTheTwoBoxesThenThePlacesAndTheSkippedFile) {
    const LauncherHome home({});
    const fs::path& h = home.home;
    const ChildResult result = home.Run({});
    EXPECT_EQ(result.exitStatus, 1);
    const std::string library = home.folders[SteamLibrary].parent_path().parent_path().string();
    // Compared whole, so the order of the places counts, and the skipped file must appear once,
    // after the places. Here it has no "kolvetx: " in front, unlike when a prefix is found.
    EXPECT_EQ(
        result.err,
        "KolvetX: 2\nKolvetX: レジストリのオープンに失敗しました。\n"
        "The game was looked for in the Wine prefixes in these places, and none of them holds it:\n"
        "  " +
            (h / ".wine").string() +
            "\n"
            "  " +
            (h / ".local/share/Steam/steamapps/compatdata/*/pfx").string() +
            "\n"
            "  " +
            library +
            "/*/pfx\n"
            "  " +
            (h / ".config/lutris/games/*.yml").string() +
            "\n"
            "  " +
            (h / ".local/share/bottles/bottles/*").string() +
            "\n"
            "Skipped \"" +
            home.brokenList.string() +
            "\": a quoted text does not end\n"
            "If the game is installed in another Wine prefix, start KolvetX with that prefix's folder, for "
            "example: kolvetx --prefix ~/.wine-kolvet\n");
    // LC_ALL outranks LANG, so it has to be emptied for the Japanese setting to take effect.
    const ChildResult japanese = home.Run({}, "", {{"LC_ALL", ""}, {"LANG", "ja_JP.UTF-8"}});
    EXPECT_TRUE(
        Contains(japanese.err,
                 "レジストリのオープンに失敗しました。\n次の場所の Wine プレフィックスでゲームを探しました"))
        << japanese.err;
}

// A HOME the search cannot look into ends as a home without prefixes does:
// the two boxes, then the place looked in and how to name the prefix.
enum class HomeKind { Missing, RegularFile, FolderWithoutRights };

struct UnusableHomeCase {
    const char* name;
    HomeKind kind;
    const char* code;  // the first box: how the fallback's registry failed to open
};

void PrintTo(const UnusableHomeCase& row, std::ostream* out) { *out << row.name; }

class UnusableHome : public testing::TestWithParam<UnusableHomeCase> {};

TEST_P(UnusableHome, GivesTheNoteNamingThePlaces) {
    const auto& row = GetParam();
    if (row.kind == HomeKind::FolderWithoutRights && geteuid() == 0) {
        // Permission bits do not hold root back, so the case cannot be set up for that user.
        GTEST_SKIP() << "root reads a folder without rights";
    }
    // LauncherHome is not used, because it would fill the home. For HomeKind::Missing nothing is
    // created and HOME names a path that does not exist.
    TempFolder root;
    const fs::path home = root.path() / "home";
    if (row.kind == HomeKind::RegularFile) Write(home, "not a folder\n");
    if (row.kind == HomeKind::FolderWithoutRights) {
        fs::create_directory(home);
        fs::permissions(home, fs::perms::none);
    }
    ChildSpec spec;
    spec.argv = {Program().string()};
    spec.workingFolder = root.path();
    spec.environment = {{"KOLVETX_UI", "terminal"}, {"LC_ALL", "C.UTF-8"}, {"HOME", home.string()},
                        {"WINEPREFIX", ""},         {"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", ""}};
    const ChildResult result = RunChild(spec);
    // Given back straight after the run, so no folder that cannot be opened is left in the
    // temporary tree.
    if (row.kind == HomeKind::FolderWithoutRights) fs::permissions(home, fs::perms::owner_all);
    EXPECT_EQ(result.exitStatus, 1);
    // The full text is compared: ~/.wine is the one place listed, with no launcher's folder and no
    // skipped file.
    EXPECT_EQ(result.err,
              "KolvetX: " + std::string(row.code) +
                  "\nKolvetX: レジストリのオープンに失敗しました。\n"
                  "The game was looked for in the Wine prefixes in these places, and none of them "
                  "holds it:\n  " +
                  (home / ".wine").string() +
                  "\nIf the game is installed in another Wine prefix, start KolvetX with that "
                  "prefix's folder, for example: kolvetx --prefix ~/.wine-kolvet\n");
}

// The rows differ in the first box alone; the exit status and the rest of the text are the same
// for the three kinds.
INSTANTIATE_TEST_SUITE_P(Homes, UnusableHome,
                         testing::Values(UnusableHomeCase{"Missing", HomeKind::Missing, "2"},
                                         UnusableHomeCase{"RegularFile", HomeKind::RegularFile, "3"},
                                         UnusableHomeCase{"FolderWithoutRights",
                                                          HomeKind::FolderWithoutRights, "5"}),
                         [](const auto& row) { return std::string(row.param.name); });

// WINEPREFIX names the prefix as before: nothing else is looked at.
TEST(PrefixDiscoveryWords, NotDoneWhenWineprefixIsSet) {
    // The bottle holds the game, so a search would find and patch it. WINEPREFIX points to
    // ~/.wine, which does not, and the run has to fail there.
    const LauncherHome home({Bottle});
    const ChildResult result = home.Run({}, "", {{"WINEPREFIX", (home.home / ".wine").string()}});
    EXPECT_EQ(result.exitStatus, 1);
    // The whole text again: a note on the broken library list would show that the launchers' files
    // had been read after all.
    EXPECT_EQ(result.err,
              "KolvetX: 2\nKolvetX: レジストリのオープンに失敗しました。\nThe game was looked for in the "
              "registry file \"" +
                  (home.home / ".wine/system.reg").string() +
                  "\". If the game is installed in another Wine prefix, start KolvetX with WINEPREFIX set "
                  "to that prefix's folder, for example: WINEPREFIX=~/.wine-kolvet kolvetx\n");
    EXPECT_EQ(home.PatchedSaves(), (std::vector<bool>{false, false, false}));
}

// ---- The command line: --prefix DIR and SAVE -------------------------------------------------

struct ArgumentCase {
    const char* name;
    std::vector<std::string> arguments;  // "{bottle}" and "{lutris}" stand for those prefixes' folders
    const char* folder;                  // the working folder below the root
    int exitStatus;
    std::vector<bool> patched;
    // An empty text accepts whatever the program wrote.
    const char* err;  // expected in standard error
};

void PrintTo(const ArgumentCase& row, std::ostream* out) { *out << row.name; }

class PrefixArgument : public testing::TestWithParam<ArgumentCase> {};

TEST_P(PrefixArgument, ChoosesWithoutAsking) {
    const auto& row = GetParam();
    // Two prefixes hold the game, so a run that ignored the argument would ask, get no answer and
    // end with 2. Exit status 0 therefore shows that the argument decided.
    const LauncherHome home({Bottle, Lutris});
    std::vector<std::string> arguments;
    // Copied, not bound by reference, because the placeholder is replaced here: the real folder's
    // name is known only once the temporary home exists.
    for (std::string argument : row.arguments) {
        if (argument == "{bottle}") argument = home.folders[Bottle].string();
        if (argument == "{lutris}") argument = home.folders[Lutris].string();
        arguments.push_back(argument);
    }
    // Joining an empty folder gives the root with a slash at its end. That is not an empty path,
    // so Run uses it as it stands, and it names the same folder.
    const ChildResult result = home.Run(arguments, "", {}, home.root.path() / row.folder);
    EXPECT_EQ(result.exitStatus, row.exitStatus) << result.err;
    EXPECT_EQ(home.PatchedSaves(), row.patched);
    EXPECT_TRUE(Contains(result.err, row.err)) << result.err;
}

// Relative arguments count from the working folder: in RelativePrefix "kolvet" below "Wine
// Präfixe" is the Lutris prefix, so the third save is the patched one. PrefixEmpty expects the
// same message as PrefixMissing: an empty name is no folder and does not fall back to the search.
INSTANTIATE_TEST_SUITE_P(
    Arguments, PrefixArgument,
    testing::Values(
        ArgumentCase{
            "Prefix", {"--prefix", "{bottle}"}, "", 0, {false, true, false}, "KolvetX: 終了しました。\n"},
        ArgumentCase{"RelativePrefix", {"--prefix", "kolvet"}, "Wine Präfixe", 0, {false, false, true}, ""},
        ArgumentCase{"PrefixWithoutTheGame",
                     {"--prefix", "home/.wine"},
                     "",
                     1,
                     {false, false, false},
                     "The game was looked for in the registry file"},
        ArgumentCase{"PrefixMissing",
                     {"--prefix"},
                     "",
                     1,
                     {false, false, false},
                     "'--prefix' needs a folder after it"},
        ArgumentCase{"PrefixEmpty",
                     {"--prefix", ""},
                     "",
                     1,
                     {false, false, false},
                     "'--prefix' needs a folder after it"},
        // A save named on the command line is patched whatever the registries hold.
        ArgumentCase{"Save",
                     {"drive_c/Games/KOLVET/sav/sav0100.bin"},
                     "Wine Präfixe/kolvet",
                     0,
                     {false, false, true},
                     "KolvetX: 終了しました。\n"},
        ArgumentCase{"SaveMissing", {"nothere.bin"}, "", 1, {false, false, false}, "nothere.bin"},
        // The first is a save; the second is the argument too many.
        ArgumentCase{
            "TwoSaves", {"a.bin", "b.bin"}, "", 1, {false, false, false}, "unknown argument 'b.bin'"}),
    [](const auto& row) { return std::string(row.param.name); });

// A prefix given with --prefix is not the one a plain restore would find:
// the undo command names the save, and that command undoes this run alone.
TEST(PrefixArgumentUndo, NamesTheSaveAndPutsBackThatOne) {
    const LauncherHome home({Bottle, Lutris});
    const fs::path save = home.folders[Bottle] / "drive_c/Games/KOLVET/sav/sav0100.bin";
    const ChildResult patch = home.Run({"--prefix", home.folders[Bottle].string()});
    // ASSERT, because undoing a patch that did not happen would prove nothing.
    ASSERT_EQ(patch.exitStatus, 0) << patch.err;
    EXPECT_TRUE(Contains(patch.err, "To undo: kolvetx --restore '" + save.string() + "'")) << patch.err;
    EXPECT_EQ(home.PatchedSaves(), (std::vector<bool>{false, true, false}));
    // Runs without --prefix, so the save's path alone has to identify what is restored.
    const ChildResult undo = home.Run({"--restore", save.string()});
    EXPECT_EQ(undo.exitStatus, 0) << undo.err;
    // Goes over the other saves too: the Lutris save must still hold its original bytes. The Steam
    // prefix has no game here, so its save is skipped if it is not there.
    for (const auto& each : home.saves) {
        if (!fs::exists(each)) continue;
        EXPECT_EQ(ReadFileBytes(each), home.original) << each;
    }
}

// A "\\" in the prefix folder's Linux name is a byte of that name: a run, its
// --check and its --restore find and keep the save there, whether the prefix
// comes from WINEPREFIX or from --prefix.
class PrefixFolderWithBackslash : public testing::TestWithParam<bool> {};

// The parameter is true for --prefix and false for WINEPREFIX. One save goes through check, patch,
// check and restore, so each step depends on the state the step before left behind.
TEST_P(PrefixFolderWithBackslash, IsPatchedCheckedAndRestored) {
    const bool argument = GetParam();
    TempFolder root;
    // The folder is a single name with one backslash in it, pback\c; the doubling belongs to the
    // C++ literal.
    const fs::path prefix = root.path() / "pback\\c";
    const fs::path save = MakePrefix(prefix, true, 4096);
    const auto original = ReadFileBytes(save);
    // The same names with the "\\" read as a separator: no run may touch them.
    const fs::path decoy = MakePrefix(root.path() / "pback" / "c", true, 4096);
    const auto run = [&](std::vector<std::string> arguments) {
        ChildSpec spec;
        spec.argv = {Program().string()};
        // Goes in front, so run({"--check"}) becomes "--prefix DIR --check". WINEPREFIX is then
        // left empty below, so that each variant tests one way of naming the prefix.
        if (argument) arguments.insert(arguments.begin(), {"--prefix", prefix.string()});
        spec.argv.insert(spec.argv.end(), arguments.begin(), arguments.end());
        spec.workingFolder = root.path();
        spec.environment = {{"KOLVETX_UI", "terminal"},
                            {"LC_ALL", "C.UTF-8"},
                            {"HOME", (root.path() / "home").string()},
                            {"WINEPREFIX", argument ? "" : prefix.string()}};
        spec.timeout = std::chrono::seconds(60);
        return RunChild(spec);
    };
    // The --check report prints the path escaped, with the backslash doubled as in pback\\c. The
    // note after a patch prints the name as it is, which is why the checks on it use
    // save.string().
    const std::string shownSave = (root.path() / "pback\\\\c/drive_c/Games/KOLVET/sav/sav0100.bin").string();
    const ChildResult before = run({"--check"});
    EXPECT_EQ(before.exitStatus, 0) << before.err;
    // The report of --check is read from standard output; the boxes and the patch note come on
    // standard error.
    EXPECT_TRUE(Contains(before.out, "Save: " + shownSave + "\nPatch: not yet in the save\n")) << before.out;

    const ChildResult patch = run({});
    ASSERT_EQ(patch.exitStatus, 0) << patch.err;
    EXPECT_TRUE(patch.err.starts_with("KolvetX: 終了しました。\nPatched \"" + save.string() + "\""))
        << patch.err;
    EXPECT_EQ(ReadFileBytes(save), Patched(original));
    EXPECT_EQ(ReadFileBytes(save.string() + ".bak"), original);

    const ChildResult after = run({"--check"});
    EXPECT_EQ(after.exitStatus, 0) << after.err;
    EXPECT_TRUE(Contains(
        after.out, "Patch: the save holds it already\nBackup: \"" + shownSave + ".bak\" holds the original"))
        << after.out;

    const ChildResult undo = run({"--restore"});
    EXPECT_EQ(undo.exitStatus, 0) << undo.err;
    EXPECT_EQ(ReadFileBytes(save), original);
    // The look-alike prefix also holds a save that could be patched, so a wrongly split path would
    // succeed silently. Its bytes and the missing backup show that it was not touched.
    EXPECT_EQ(ReadFileBytes(decoy), PatternBytes(4096));
    EXPECT_FALSE(fs::exists(decoy.string() + ".bak"));

    // The note's undo, run as printed in a new shell (no WINEPREFIX there), puts
    // this save back: the save's own name, refused as SAVE, is not in it.
    for (const char* shell : {"/bin/bash", "/bin/dash"}) {
        // The save is in its original state at this point, through the restore above or the
        // previous shell's command, so each shell undoes a fresh patch.
        const ChildResult again = run({});
        ASSERT_EQ(again.exitStatus, 0) << again.err;
        ASSERT_EQ(ReadFileBytes(save), Patched(original));
        const auto at = again.err.find("To undo: ");
        ASSERT_NE(at, std::string::npos) << again.err;
        // Skips the 9 characters of "To undo: " and drops the final line break, 10 in all. With
        // "X. To undo: abc\n", at is 3 and the size 16, so 16 - 3 - 10 = 3 characters remain:
        // "abc". This needs the command to be the last thing in the output.
        const std::string command = again.err.substr(at + 9, again.err.size() - at - 10);
        // Expected in the WINEPREFIX variant as well, since the shell it is pasted into lacks that
        // variable. Inside single quotes a shell leaves the backslash alone, so the name is
        // printed with just one.
        EXPECT_EQ(command, "kolvetx --restore --prefix '" + prefix.string() + "'");
        ChildSpec spec;
        spec.argv = {shell, "-c", command};
        // Away from the temporary folder, so a command that depended on the working folder would
        // fail.
        spec.workingFolder = "/";
        spec.environment = {{"KOLVETX_UI", "terminal"},
                            {"LC_ALL", "C.UTF-8"},
                            {"HOME", (root.path() / "home").string()},
                            {"WINEPREFIX", ""}};
        spec.timeout = std::chrono::seconds(60);
        const ChildResult pasted = RunChild(spec);
        EXPECT_EQ(pasted.exitStatus, 0) << shell << ": " << pasted.err;
        EXPECT_EQ(ReadFileBytes(save), original) << shell;
        EXPECT_EQ(ReadFileBytes(decoy), PatternBytes(4096));
    }
}

// testing::Bool() yields false and true, and the names say which source each one stands for.
INSTANTIATE_TEST_SUITE_P(Given, PrefixFolderWithBackslash, testing::Bool(),
                         [](const auto& row) { return row.param ? "ByPrefixArgument" : "ByWineprefix"; });

// Where no command the program takes reaches the save (its prefix's name
// needs the printf spelling, and holds a "\\" too), the note says in words
// what to do, and prints no command that would be refused.
TEST(PrefixFolderWithBackslashAndControl, UndoIsSaidInWords) {
    TempFolder root;
    // One name with both a backslash and the control byte 0x01.
    const fs::path prefix = root.path() / "pback\\c\x01";
    const fs::path save = MakePrefix(prefix, true, 4096);
    for (const auto& [language, words] :
         {std::pair<std::string, std::string>{"C.UTF-8", "To undo: close the game, then copy \""},
          {"ja_JP.UTF-8", "元に戻すには: ゲームを終了してから、「"}}) {
        ChildSpec spec;
        spec.argv = {Program().string()};
        spec.workingFolder = root.path();
        spec.environment = {{"KOLVETX_UI", "terminal"},
                            {"LC_ALL", language},
                            {"HOME", (root.path() / "home").string()},
                            {"WINEPREFIX", prefix.string()}};
        spec.timeout = std::chrono::seconds(60);
        const ChildResult patch = RunChild(spec);
        ASSERT_EQ(patch.exitStatus, 0) << patch.err;
        EXPECT_TRUE(Contains(patch.err, words)) << patch.err;
        EXPECT_FALSE(Contains(patch.err, "--restore")) << patch.err;
        // Does by hand what the note advises and copies the backup over the save. It also lets the
        // second language start from an unpatched save.
        fs::copy_file(save.string() + ".bak", save, fs::copy_options::overwrite_existing);
    }
}

// --prefix naming no folder says so, and nothing else: no registry boxes.
TEST(PrefixArgumentFolder, ThatIsNoFolderIsNamedAndNothingChanges) {
    const LauncherHome home({Bottle, Lutris});
    const fs::path& root = home.root.path();
    // The link's target is never created, so the link itself exists while the folder behind it
    // does not.
    fs::create_directory_symlink(root / "weg", root / "dangling link");
    // Each argument is paired with its message, which shows the absolute path even where the
    // argument is relative to the root. A regular file is reported as not being a folder, but a
    // path below that file, system.reg/x, as not existing.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"nicht da ü", "The Wine prefix folder \"" + (root / "nicht da ü").string() +
                           "\" does not exist; nothing was changed."},
        {(root / "nicht da ü/Präfix").string(), "The Wine prefix folder \"" +
                                                    (root / "nicht da ü/Präfix").string() +
                                                    "\" does not exist; nothing was changed."},
        {"dangling link", "The Wine prefix folder \"" + (root / "dangling link").string() +
                              "\" does not exist; nothing was changed."},
        {"home/.wine/system.reg", "\"" + (root / "home/.wine/system.reg").string() +
                                      "\" is not a folder, so it is no Wine prefix; nothing was changed."},
        {"home/.wine/system.reg/x", "The Wine prefix folder \"" +
                                        (root / "home/.wine/system.reg/x").string() +
                                        "\" does not exist; nothing was changed."},
    };
    // The whole tree is recorded, with the save folders that LauncherHome::Tree leaves out,
    // because these runs may write nothing at all. It comes after the link is made, so the link is
    // in both snapshots.
    const TreeState before = SnapshotTree(root);
    for (const auto& [folder, message] : cases) {
        const ChildResult result = home.Run({"--prefix", folder});
        EXPECT_EQ(result.exitStatus, 1) << folder;
        // Equality rules out a skipped-file note, a "Using" line and the registry boxes.
        EXPECT_EQ(result.err, "KolvetX: " + message + "\n") << folder;
    }
    const ChildResult japanese =
        home.Run({"--prefix", "nicht da ü"}, "", {{"LC_ALL", ""}, {"LANG", "ja_JP.UTF-8"}});
    EXPECT_EQ(japanese.err, "KolvetX: Wine プレフィックスのフォルダー「" + (root / "nicht da ü").string() +
                                "」がありません。何も変更していません。\n");
    EXPECT_EQ(SnapshotTree(root), before);
}

// Folder and file names are shown escaped: a line break in one cannot forge
// a row of the list, the line naming the prefix used, or a skipped file's note.
TEST(PrefixDiscoveryWords, NamesWithControlCharactersAreEscaped) {
    const LauncherHome home({SteamLibrary});
    // Printed raw, this folder name would put a second row "2  fake (Steam)" into the list and
    // send a terminal control sequence after it.
    const fs::path forged = home.home / "Games" / "evil\n  2  fake (Steam)\x1b[2K";
    MakePrefix(forged, true);
    const fs::path cutOff = home.home / ".config/lutris/games/kolvet\nSkipped \"x.yml";
    // The text has no line break at its end, which is the reason the skipped note gives.
    Write(cutOff, "game:\n  prefix: '/nirgends");
    const ChildResult result = home.Run({}, "\n");
    EXPECT_EQ(result.exitStatus, 2) << result.err;
    // Each control character becomes visible text: the line break a backslash and n, the byte 0x1B
    // the four characters \x1B. The blanks stay as they are.
    const std::string shownFolder = (home.home / "Games").string() + "/evil\\n  2  fake (Steam)\\x1B[2K";
    EXPECT_TRUE(Contains(result.err, "\n  1  " + home.folders[SteamLibrary].string() + " (Steam)\n  2  " +
                                         shownFolder + " (~/Games)\nType a number"))
        << result.err;
    EXPECT_TRUE(
        Contains(result.err, "kolvetx: Skipped \"" + (home.home / ".config/lutris/games").string() +
                                 "/kolvet\\nSkipped \"x.yml\": cut off: its last line does not end\n"))
        << result.err;
    // The line break is part of the search: the same words inside the escaped name are fine, but
    // not at the start of a line.
    EXPECT_FALSE(Contains(result.err, "\n  2  fake")) << result.err;
    EXPECT_FALSE(Contains(result.err, "\x1b")) << result.err;

    // The one prefix used, named on its line.
    fs::remove_all(home.folders[SteamLibrary].parent_path());
    // With the Steam prefix removed, the oddly named one is the only one left with the game, so
    // the program takes it without asking and names it on its "Using" line.
    const ChildResult one = home.Run({});
    EXPECT_EQ(one.exitStatus, 0) << one.err;
    EXPECT_TRUE(Contains(one.err, "kolvetx: Using the Wine prefix \"" + shownFolder + "\" (~/Games).\n"))
        << one.err;
}

// A save given in a home with no prefix at all: no registry is read.
TEST(SaveArgument, IsPatchedWithoutAnyPrefix) {
    TempFolder root;
    const fs::path save = root.path() / "Mes sauvegardes é" / "copy of sav0100.bin";
    fs::create_directories(save.parent_path());
    const auto original = PatternBytes(4096);
    WriteFileBytes(save, original);
    ChildSpec spec;
    // Given as a bare name with blanks, relative to the working folder below; the messages must
    // still show the full path.
    spec.argv = {Program().string(), "copy of sav0100.bin"};
    spec.workingFolder = save.parent_path();
    spec.environment = {{"KOLVETX_UI", "terminal"},
                        {"LC_ALL", "C.UTF-8"},
                        {"HOME", (root.path() / "empty").string()},
                        {"WINEPREFIX", ""}};
    const ChildResult result = RunChild(spec);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // A save named by the user is named in the undo command too.
    EXPECT_EQ(result.err, "KolvetX: 終了しました。\nPatched \"" + save.string() +
                              "\"; the original is in \"" + save.string() +
                              ".bak\". To undo: kolvetx --restore '" + save.string() + "'\n");
    EXPECT_EQ(ReadFileBytes(save), Patched(original));
    EXPECT_EQ(ReadFileBytes(save.string() + ".bak"), original);
}

}  // namespace
