// The search for Wine prefixes in a home laid out as each launcher lays it
// out, made by the test: which folders are found, once each, what is skipped
// and named, and that nothing is written.
#include "TempFolder.h"
#include "WineFixtures.h"
#include "prefix_search.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

namespace fs = std::filesystem;

namespace {

// Builds a small home directory on disk with real Wine prefixes and launcher settings files, runs
// the prefix search over it, and compares the folders found, the files skipped and the places
// named. The FakeHome fixture lays out the same tree for each of its tests; a test then adds or
// overwrites files before it calls SearchWinePrefixes, and some pass the result on to
// PrefixesHoldingKey with this registry key. The tree holds one broken file from the start, the
// Flatpak Steam library list, so the fixture's checks of skipped files have to count it in.
// LauncherFile reuses the fixture with a table of whole, cut and malformed files.
constexpr const char* kGameKey = "Software\\Pelquin\\KOLVET";

// Opening the stream truncates, so a test can call this again on a file SetUp wrote and replace it
// whole. The text goes out by its length, not up to a NUL, which the binary.yml case needs.
void Write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// A home with a prefix in each launcher's place; those named in gameIn hold the game.
class FakeHome : public testing::Test {
protected:
    // Stays the first member: the paths below are built from it in declaration order, and it is
    // destroyed after them.
    TempFolder root;
    fs::path home = root.path() / "home" / "spieler";
    // A second disk's Steam library, named with a space and a non-ASCII letter.
    fs::path library = root.path() / "Spiele Bibliothek ü" / "SteamLibrary";
    HomeFolders folders{home.string(), (home / ".local/share").string(), (home / ".config").string()};

    fs::path steam = home / ".local/share/Steam";
    fs::path flatpakSteam = home / ".var/app/com.valvesoftware.Steam/.local/share/Steam";
    fs::path lutrisPrefix = home / "Games" / "kolvet";
    // The space, the umlaut and the single quotes are there to make a launcher file quote and
    // escape this path. It lies outside the home, so the Lutris file that names it is what leads
    // the search here.
    fs::path lutrisElsewhere = root.path() / "Wine Präfixe" / "kolvet 'gold'";
    fs::path bottle = home / ".local/share/bottles/bottles/Mein Spiel";
    fs::path flatpakBottle = home / ".var/app/com.usebottles.bottles/data/bottles/bottles/KOLVET";
    fs::path heroic = home / "Games/Heroic/Prefixes/default/KOLVET Deluxe";
    fs::path heroicElsewhere = root.path() / "heroic prefixes" / "kolvet";
    fs::path playOnLinux = home / ".PlayOnLinux/wineprefix/KOLVET";

    // The second argument of MakePrefix decides whether the prefix holds the game. Only the Steam
    // library's 2002 and lutrisElsewhere get true here, and KeepsThosePrefixesThatHoldTheGame
    // expects just these two; changing a flag means changing that test and the holder counts in
    // the others.
    void SetUp() override {
        MakePrefix(home / ".wine", false);
        // Steam as Debian installs it: ~/.steam/steam leads to the real folder.
        fs::create_directories(home / ".steam");
        // The link is made before its target exists, which a symbolic link allows; the next line
        // creates the real folder. Prefix 1001 can then be reached through ~/.steam/steam and
        // through ~/.local/share/Steam, and must be reported once, under the first of these.
        fs::create_directory_symlink(steam, home / ".steam" / "steam");
        MakePrefix(steam / "steamapps/compatdata/1001/pfx", false);
        MakePrefix(library / "steamapps/compatdata/2002/pfx", true);
        fs::create_directories(library / "steamapps/compatdata/2003");  // a game never started: no pfx
        // Entry "0" names the Steam folder itself, one more way to prefix 1001. Entry "1" is what
        // makes the second library known: when SkipsHostileFilesAndNamesThem breaks this file,
        // prefix 2002 is no longer found.
        Write(
            steam / "steamapps/libraryfolders.vdf",
            "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + steam.string() +
                "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"1001\"\t\t\"123\"\n\t\t}\n\t}\n"
                "\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" +
                library.string() +
                "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"2002\"\t\t\"456\"\n\t\t}\n\t}\n}\n");
        MakePrefix(flatpakSteam / "steamapps/compatdata/3003/pfx", false);
        // Cut off in the middle, as a full disk leaves it.
        Write(flatpakSteam / "steamapps/libraryfolders.vdf",
              "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"/mnt");

        MakePrefix(lutrisPrefix, false);
        // This prefix also lies directly under ~/Games, which is searched as a place of its own,
        // so it can be reached twice and must still appear once.
        Write(home / ".config/lutris/games/kolvet-1700000000.yml",
              "game:\n  exe: " + (lutrisPrefix / "drive_c/Games/KOLVET/kolvet.exe").string() +
                  "\n  prefix: " + lutrisPrefix.string() + "\nsystem: {}\nwine:\n  version: lutris-7.2\n");
        MakePrefix(lutrisElsewhere, true);
        // In a single-quoted YAML text two quotes stand for one, so kolvet ''gold''' reads as
        // kolvet 'gold' and the last quote closes the text. The comment after it must not become
        // part of the path.
        Write(home / ".local/share/lutris/games/kolvet-gold-1700000001.yml",
              "game:\n  prefix: '" + root.text() + "/Wine Präfixe/kolvet ''gold'''  # moved\n");
        MakePrefix(bottle, false);
        MakePrefix(flatpakBottle, false);
        MakePrefix(heroic, false);
        MakePrefix(heroicElsewhere, false);
        // The prefix named here is outside the home and outside Heroic's default folder, so it is
        // found only if this JSON is read.
        Write(home / ".config/heroic/GamesConfig/Kx9.json",
              "{\n  \"Kx9\": {\n    \"winePrefix\": \"" + root.text() +
                  "/heroic prefixes/kolvet\",\n    \"wineVersion\": {\"name\": \"Wine\"}\n  }\n}\n");
        MakePrefix(playOnLinux, false);
    }

    // Keeps the search's order and any duplicates, so comparing the result with a list checks
    // order, count and launcher names together.
    std::vector<std::pair<std::string, std::string>> Found(const PrefixSearch& search) const {
        std::vector<std::pair<std::string, std::string>> found;
        for (const auto& prefix : search.prefixes) found.emplace_back(prefix.folder, prefix.launcher);
        return found;
    }
};

TEST_F(FakeHome, FindsEachLaunchersPrefixOnce) {
    const PrefixSearch search = SearchWinePrefixes(folders);
    const std::vector<std::pair<std::string, std::string>> expected = {
        {(home / ".wine").string(), "Wine"},
        {(home / ".steam/steam/steamapps/compatdata/1001/pfx").string(), "Steam"},
        {(library / "steamapps/compatdata/2002/pfx").string(), "Steam"},
        {(flatpakSteam / "steamapps/compatdata/3003/pfx").string(), "Steam (Flatpak)"},
        {lutrisPrefix.string(), "Lutris"},
        {lutrisElsewhere.string(), "Lutris"},
        {bottle.string(), "Bottles"},
        {flatpakBottle.string(), "Bottles (Flatpak)"},
        {heroic.string(), "Heroic"},
        {playOnLinux.string(), "PlayOnLinux"},
        {heroicElsewhere.string(), "Heroic"},
    };
    EXPECT_EQ(Found(search), expected);
    ASSERT_EQ(search.skipped.size(), 1u);
    EXPECT_EQ(search.skipped[0].file, (flatpakSteam / "steamapps/libraryfolders.vdf").string());
    EXPECT_EQ(search.skipped[0].why, "a quoted text does not end");
    // The places are patterns, not folders that were found. The one for the second library can be
    // listed only after libraryfolders.vdf has been read.
    for (const auto& place : {(home / ".wine").string(), (library / "steamapps/compatdata/*/pfx").string(),
                              (home / ".config/lutris/games/*.yml").string(), (home / "Games/*").string(),
                              (home / ".PlayOnLinux/wineprefix/*").string()}) {
        EXPECT_NE(std::find(search.places.begin(), search.places.end(), place), search.places.end()) << place;
    }
}

TEST_F(FakeHome, KeepsThosePrefixesThatHoldTheGame) {
    PrefixSearch search = SearchWinePrefixes(folders);
    const auto holding = PrefixesHoldingKey(search, kGameKey);
    // Stops the test here on a wrong count, since the lines below index both entries. They also
    // check that the order of the search is kept.
    ASSERT_EQ(holding.size(), 2u);
    EXPECT_EQ(holding[0].folder, (library / "steamapps/compatdata/2002/pfx").string());
    EXPECT_EQ(holding[1].folder, lutrisElsewhere.string());
}

TEST_F(FakeHome, WritesNothing) {
    // Taken of the whole temporary root, not just the home, so the second library and the prefixes
    // outside the home are watched too.
    const TreeState before = SnapshotTree(root.path());
    PrefixSearch search = SearchWinePrefixes(folders);
    // The result is dropped on purpose: the call is here for what it might write while it reads
    // the registries.
    PrefixesHoldingKey(search, kGameKey);
    EXPECT_EQ(SnapshotTree(root.path()), before);
}

// Files a launcher never wrote, and folders that lead nowhere or in circles.
TEST_F(FakeHome, SkipsHostileFilesAndNamesThem) {
    const fs::path games = home / ".config/lutris/games";
    // 2 << 20 is 2,097,152 bytes of '#', a plain YAML comment. The last line has no line end
    // either, but the size is the reason expected.
    Write(games / "huge.yml", "game:\n  prefix: /x\n" + std::string(2 << 20, '#'));
    // The length is given because the text holds a NUL: 10 characters of "prefix: /x", the NUL and
    // the byte 1 make 12. Without it the string would stop at 10 and look like a short text file.
    Write(games / "binary.yml", std::string("prefix: /x\0\x01", 12));
    fs::create_directories(games / "folder.yml");
    // Opening a FIFO to read normally waits for a writer, and none ever comes. A search that
    // opened it like a regular file would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((games / "fifo.yml").c_str(), 0600), 0);
    // Taken from the home, Games/kolvet would be a real prefix, the one in lutrisPrefix. So the
    // file is refused for the relative path itself, not because the folder is missing.
    Write(games / "relative.yml", "game:\n  prefix: Games/kolvet\n");
    // Well-formed JSON whose value has the wrong type, so the reason must name the key and not a
    // parse error.
    Write(home / ".config/heroic/GamesConfig/odd.json", "{\"winePrefix\": 42}");
    // A link that leads to itself, and a second way to a prefix already found.
    fs::create_symlink("loop", home / "Games" / "loop");
    // Another name for the same folder, inside a searched place. The count further down wants
    // exactly one of the two names.
    fs::create_directory_symlink(bottle, home / "Games" / "same bottle");
    // A folder name that is no UTF-8.
    const fs::path latin1 = home / "Games" / "kolvet \xE9t\xE9";
    // The prefix holds the game, so it has to come through both the search and the registry check
    // with its bytes unchanged: latin1.string() is compared as it stands.
    MakePrefix(latin1, true);
    // Replaces the good list from SetUp with one that opens one block and closes two.
    Write(steam / "steamapps/libraryfolders.vdf", "\"libraryfolders\"\n{\n}\n}\n");

    PrefixSearch search = SearchWinePrefixes(folders);
    std::map<std::string, std::string> skipped;
    // Keyed by file, so the order in which files are skipped does not matter to this comparison.
    for (const auto& file : search.skipped) skipped[file.file] = file.why;
    const std::map<std::string, std::string> expected = {
        {(flatpakSteam / "steamapps/libraryfolders.vdf").string(), "a quoted text does not end"},
        {(home / ".steam/steam/steamapps/libraryfolders.vdf").string(), "the blocks do not match"},
        {(games / "huge.yml").string(), "larger than any launcher writes"},
        {(games / "binary.yml").string(), "not a text file"},
        {(games / "folder.yml").string(), "not a regular file"},
        {(games / "fifo.yml").string(), "not a regular file"},
        {(games / "relative.yml").string(), "the prefix \"Games/kolvet\" is not an absolute path"},
        {(home / ".config/heroic/GamesConfig/odd.json").string(), "\"winePrefix\" is not a text"},
    };
    EXPECT_EQ(skipped, expected);
    const auto found = Found(search);
    EXPECT_EQ(std::count_if(found.begin(), found.end(),
                            [](const auto& f) {
                                return Contains(f.first, "Mein Spiel") || Contains(f.first, "same bottle");
                            }),
              1);
    // Prefix 2002 held the game too, but its library was known only from the list broken above.
    // That leaves lutrisElsewhere and the Latin-1 folder.
    const auto holding = PrefixesHoldingKey(search, kGameKey);
    std::vector<std::string> holders;
    for (const auto& prefix : holding) holders.push_back(prefix.folder);
    // The library the broken file listed is no longer known; the rest still are.
    EXPECT_EQ(holders, (std::vector<std::string>{lutrisElsewhere.string(), latin1.string()}));
}

// ---- Launcher files read whole, or not at all ----------------------------------------------

enum class Where { HeroicConfig, LutrisGame, Bottle };

struct LauncherFileCase {
    const char* name;
    Where where;
    std::string text;  // "{root}" stands for the temporary root
    std::string why;   // why the file is skipped; empty when it is read
    bool prefixFound;  // whether the prefix the file names (or the bottle) is found
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LauncherFileCase. It prints the row's name in place of its long text.
void PrintTo(const LauncherFileCase& row, std::ostream* out) { *out << row.name; }

// FakeHome already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class LauncherFile : public FakeHome, public testing::WithParamInterface<LauncherFileCase> {};

// A file cut off after it named the prefix gives nothing of its own, and is named.
TEST_P(LauncherFile, IsUsedOnlyWhenItParsesToItsEnd) {
    const auto& row = GetParam();
    fs::path file;
    fs::path prefix;
    // The Heroic and Lutris files are the ones SetUp wrote, and each alone names its prefix, so a
    // refused file means a prefix not found. The bottle is found by its folder, so it stays found
    // even when bottle.yml is refused.
    switch (row.where) {
        case Where::HeroicConfig:
            file = home / ".config/heroic/GamesConfig/Kx9.json";
            prefix = heroicElsewhere;
            break;
        case Where::LutrisGame:
            file = home / ".local/share/lutris/games/kolvet-gold-1700000001.yml";
            prefix = lutrisElsewhere;
            break;
        case Where::Bottle:
            file = bottle / "bottle.yml";
            prefix = bottle;
            break;
    }
    std::string text = row.text;
    // The rows are built before any fixture has its temporary folder, so the path is filled in
    // here. 6 is the length of "{root}"; the loop runs until none is left, as a text may name the
    // root more than once.
    for (std::size_t at; (at = text.find("{root}")) != std::string::npos;) text.replace(at, 6, root.text());
    Write(file, text);

    const PrefixSearch search = SearchWinePrefixes(folders);
    std::map<std::string, std::string> skipped;
    for (const auto& entry : search.skipped) skipped[entry.file] = entry.why;
    std::map<std::string, std::string> expected = {
        {(flatpakSteam / "steamapps/libraryfolders.vdf").string(), "a quoted text does not end"}};
    // An empty reason means the file must not be named at all, since the whole map is compared.
    if (!row.why.empty()) expected[file.string()] = row.why;
    EXPECT_EQ(skipped, expected);
    const auto found = Found(search);
    const bool prefixFound =
        std::any_of(found.begin(), found.end(), [&](const auto& f) { return f.first == prefix.string(); });
    // Compared with the row's value rather than just required, so a prefix taken from a refused
    // file fails as well.
    EXPECT_EQ(prefixFound, row.prefixFound);
}

const std::string kHeroic =
    "{\n  \"Kx9\": {\n    \"winePrefix\": \"{root}/heroic prefixes/kolvet\",\n"
    "    \"wineVersion\": {\"name\": \"Wine \\u00fc \\ud83c\\udfae\", \"bin\": null},\n"
    "    \"enviromentOptions\": [], \"nice\": -1.5e+2\n  },\n  \"version\": \"v0\"\n}\n";
// Full of quotes and brackets that open nothing: the apostrophe in Don't, the quoted "[", and the
// block text under notes. A check that merely counted them would refuse this whole file. Dropping
// the last 3 characters leaves "wine: ", which is still valid YAML, so only the missing line end
// shows that cut.
const std::string kLutris =
    "game:\n  exe: \"{root}/Wine Pr\\xE4fixe/kolvet 'gold'/drive_c/k.exe\"\n"
    "  prefix: '{root}/Wine Präfixe/kolvet ''gold'''\n"
    "name: Don't Starve  # a quote inside a name\nsystem:\n  env: {A: '1', B: \"[\"}\n"
    "notes: |\n  it's \"cut\n  [ off\nwine: {}\n";
// Cut before "ming" it ends in "Environment: Ga", valid YAML but without a line end. Cut before
// the last ']' and given a line end, it leaves the list open instead.
const std::string kBottle =
    "Name: Mein Spiel\nPath: Mein Spiel\nCustom_Path: false\nEnvironment: Gaming\n"
    "Parameters:\n  dxvk: true\nDLL_Overrides: {}\nInstalled_Dependencies: [a, b]\n";

// Byte positions in the reasons count from 0: in {"x": 1}} the first closing brace is byte 7 and
// the stray one byte 8. The faults lie before any "{root}", so the length of the temporary path
// does not shift them. In the folded prefix, the line break and the indent after it become one
// space, giving kolvet 'gold'. The last argument turns each row's name into the test's name, so
// names must be unique and hold only letters and digits.
INSTANTIATE_TEST_SUITE_P(
    CutOff, LauncherFile,
    testing::Values(
        LauncherFileCase{"HeroicWhole", Where::HeroicConfig, kHeroic, "", true},
        // Cut off after "winePrefix" was read: the prefix is not used.
        LauncherFileCase{"HeroicCutInAString", Where::HeroicConfig,
                         kHeroic.substr(0, kHeroic.find("Wine \\u")), "cut off: the JSON ends early", false},
        LauncherFileCase{"HeroicCutBeforeItsLastBrace", Where::HeroicConfig,
                         kHeroic.substr(0, kHeroic.rfind('}')), "cut off: the JSON ends early", false},
        LauncherFileCase{"HeroicCutInANumber", Where::HeroicConfig, kHeroic.substr(0, kHeroic.find("+2")),
                         "cut off: the JSON ends early", false},
        LauncherFileCase{"HeroicCutInAWord", Where::HeroicConfig, kHeroic.substr(0, kHeroic.find("ull}")),
                         "cut off: the JSON ends early", false},
        LauncherFileCase{"HeroicEmpty", Where::HeroicConfig, "", "cut off: the JSON ends early", false},
        // Text a substring search would have taken the prefix from.
        LauncherFileCase{"HeroicTwoDocuments", Where::HeroicConfig,
                         "{\"x\": 1}} {\"winePrefix\": \"{root}/heroic prefixes/kolvet\"}\n",
                         "not JSON: wrong at byte 8", false},
        LauncherFileCase{"HeroicNoColon", Where::HeroicConfig,
                         "{\"y\" 1, \"winePrefix\": \"{root}/heroic prefixes/kolvet\"}\n",
                         "not JSON: wrong at byte 5", false},
        LauncherFileCase{"HeroicAfterAByteOrderMark", Where::HeroicConfig, "\xEF\xBB\xBF" + kHeroic,
                         "not JSON: it starts with a byte-order mark", false},
        LauncherFileCase{"HeroicStrayCharacter", Where::HeroicConfig, "{\"a\": x}",
                         "not JSON: wrong at byte 6", false},
        LauncherFileCase{"LutrisWhole", Where::LutrisGame, kLutris, "", true},
        // Cut off inside the quoted prefix, just before its closing quote.
        LauncherFileCase{"LutrisCutInTheQuotedPrefix", Where::LutrisGame,
                         kLutris.substr(0, kLutris.find("'\nname:")), "cut off: its last line does not end",
                         false},
        LauncherFileCase{"LutrisCutAtALineEndInAQuote", Where::LutrisGame,
                         "game:\n  prefix: '{root}/Wine Präfixe/kolvet ''gold''\n",
                         "cut off: a quoted text does not end", false},
        LauncherFileCase{"LutrisCutInAFlowMapping", Where::LutrisGame,
                         kLutris.substr(0, kLutris.find("B: ")) + "\n", "cut off: a [ or { is not closed",
                         false},
        LauncherFileCase{"LutrisCutMidLine", Where::LutrisGame, kLutris.substr(0, kLutris.size() - 3),
                         "cut off: its last line does not end", false},
        // A quoted prefix folded over two lines, as YAML writers wrap long ones.
        LauncherFileCase{"LutrisFoldedPrefix", Where::LutrisGame,
                         "game:\n  prefix: \"{root}/Wine Präfixe/kolvet\n    'gold'\"\n", "", true},
        // "prefix:" in a block text is text, not the game's prefix; a null prefix is none.
        LauncherFileCase{"LutrisPrefixLineInANote", Where::LutrisGame,
                         "game:\n  notes: |\n    prefix: '{root}/Wine Präfixe/kolvet ''gold'''\n", "", false},
        LauncherFileCase{"LutrisNullPrefix", Where::LutrisGame, "game:\n  prefix: ~\n  exe: null\n", "",
                         false},
        LauncherFileCase{"LutrisNotYaml", Where::LutrisGame,
                         "game:\n\tprefix: '{root}/Wine Präfixe/kolvet ''gold'''\nwine: {}\n",
                         "not YAML: found character that cannot start any token at line 2", false},
        // libyaml slows with each level: a file of nothing but [ would hold the search for minutes.
        LauncherFileCase{"LutrisNestedTooDeeply", Where::LutrisGame,
                         "game:\n  prefix: '{root}/Wine Präfixe/kolvet ''gold'''\n  x: " +
                             std::string(300, '[') + std::string(300, ']') + "\n",
                         "not YAML a launcher writes: nested more than 256 deep", false},
        LauncherFileCase{"BottleWhole", Where::Bottle, kBottle, "", true},
        // The bottle is still a prefix by its registry; its settings file is named.
        LauncherFileCase{"BottleCutMidLine", Where::Bottle, kBottle.substr(0, kBottle.find("ming")),
                         "cut off: its last line does not end", true},
        LauncherFileCase{"BottleCutInAFlowSequence", Where::Bottle,
                         kBottle.substr(0, kBottle.rfind(']')) + "\n", "cut off: a [ or { is not closed",
                         true}),
    [](const auto& row) { return std::string(row.param.name); });

// A registry that cannot be read is named, and the search goes on.
TEST_F(FakeHome, NamesAnUnreadableRegistry) {
    // mkfifo fails if the name is already taken, so the registry file has to go first.
    fs::remove(bottle / "system.reg");
    ASSERT_EQ(mkfifo((bottle / "system.reg").c_str(), 0600), 0);
    PrefixSearch search = SearchWinePrefixes(folders);
    const auto holding = PrefixesHoldingKey(search, kGameKey);
    EXPECT_EQ(holding.size(), 2u);
    // Entry 0 is the cut Flatpak library list from SetUp, and the registry comes after it. The
    // assertion guards the index below.
    ASSERT_EQ(search.skipped.size(), 2u);
    EXPECT_EQ(search.skipped[1].file, (bottle / "system.reg").string());
    EXPECT_EQ(search.skipped[1].why, "not a regular file");
}

// Uses a bare temporary folder instead of FakeHome; the data and config folders passed in do not
// exist. The missing folders must not count as skipped files, and ~/.wine is the one place listed,
// though it is not there either.
TEST(EmptyHome, FindsNothingAndStillNamesWine) {
    TempFolder home;
    const PrefixSearch search =
        SearchWinePrefixes({home.text(), home.text() + "/.local/share", home.text() + "/.config"});
    EXPECT_TRUE(search.prefixes.empty());
    EXPECT_TRUE(search.skipped.empty());
    EXPECT_EQ(search.places, std::vector<std::string>{home.text() + "/.wine"});
}

}  // namespace
