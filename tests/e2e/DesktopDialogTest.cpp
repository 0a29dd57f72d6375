// The desktop's dialogs: a stand-in for zenity or kdialog on PATH records
// the arguments of each call and answers as told; then the real zenity on a
// virtual display, driven by xdotool.
#include "ChildProcess.h"
#include "ScratchRegistry.h"
#include "TempFolder.h"
#include "TempWinePrefix.h"
#include "VirtualDisplay.h"
#include "WineFixtures.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr const char* kGameKey = "Software\\Pelquin\\KOLVET";

// Each call: its arguments, NUL after each, into callN; its answer is line N
// of "answers": ok, pick PATH, cancel, nodisplay, crash or status N.
constexpr const char* kStandIn = R"(#!/bin/sh
here=${0%/*}
# The look at the display before a run changes anything: no dialog, not counted.
if [ "$1" = --version ]; then
    [ -f "$here/version" ] && { read -r status < "$here/version"; exit "$status"; }
    echo 4.0.0
    exit 0
fi
n=0
[ -f "$here/count" ] && read -r n < "$here/count"
n=$((n + 1))
echo "$n" > "$here/count"
printf '%s\0' "$@" > "$here/call$n"
answer=ok
i=0
while IFS= read -r line; do
    i=$((i + 1))
    [ "$i" -eq "$n" ] && answer=$line
done < "$here/answers"
case $answer in
    ok) exit 0 ;;
    pick\ *) printf '%s\n' "${answer#pick }"; exit 0 ;;
    cancel) exit 1 ;;
    nodisplay) echo "(zenity:1): Gtk-WARNING **: 10:00:00.000: cannot open display: :9" >&2; exit 1 ;;
    crash) kill -SEGV $$ ;;
    status\ *) exit "${answer#status }" ;;
esac
exit 99
)";

fs::path Program() {
    const char* program = std::getenv("KOLVETX_LINUX_PROGRAM");
    return program != nullptr ? fs::path(program) : fs::path();
}

// The save as the program should leave it: bytes 608 to 991, 384 in all, become 0xFF and the rest
// stays. The input needs at least 992 bytes; it is taken by value, so the caller's original can
// still be compared afterwards.
std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> bytes) {
    std::fill(bytes.begin() + 608, bytes.begin() + 992, std::uint8_t{0xFF});
    return bytes;
}

std::vector<std::string> ReadCall(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> arguments;
    for (std::string argument; std::getline(in, argument, '\0');) arguments.push_back(argument);
    return arguments;
}

enum class Tool { Zenity, Kdialog, None };

struct DesktopCase {
    const char* name;
    Tool tool;
    bool saveInPlace;                  // else the dialog is offered
    std::vector<std::string> answers;  // "pick" picks the other file
    int exitStatus;
    bool patched;                                 // the save or the picked file
    std::vector<std::vector<std::string>> calls;  // expected; "{cwd}" and "{pick}" stand for those paths
    // Searched for as a part of standard error; the empty default is found in any text, so such
    // rows check nothing here.
    const char* err = "";                         // expected in standard error
};

const std::string kZenityFilter = "--file-filter=セーブファイル(sav0100.bin) | [sS][aA][vV]0100.[bB][iI][nN]";
const std::string kKdialogFilter = "sav0100.bin|セーブファイル(sav0100.bin)";
// The box's text, then the note below it in the same dialog: "{note}" stands for it.
const std::vector<std::string> kZenityFinished = {
    "--info",        "--title=KolvetX", "--text=終了しました。\n\n{note}", "--no-markup", "--modal",
    "--ok-label=OK", "--icon-name="};
// The dialog's title says why it asks: "{registry}" stands for the path the registry gives.
const std::string kDialogTitle =
    "KolvetX: The save is not at \"{registry}\", where the registry points; choose the file sav0100.bin.";
const std::vector<std::string> kZenityDialog = {"--file-selection", "--title=" + kDialogTitle, "--modal",
                                                "--filename={cwd}/", kZenityFilter};
const std::vector<std::string> kKdialogDialog = {"--title", kDialogTitle, "--getopenfilename", "{cwd}/",
                                                 kKdialogFilter};
const std::vector<std::string> kKdialogFinished = {"--title", "KolvetX", "--msgbox",
                                                   "<qt>終了しました。<br><br>{qtnote}</qt>"};

// A home below folder whose ~/.wine is the run's prefix (WINEPREFIX), so that
// a plain restore in a new shell reaches the registry's save.
std::string HomeWithThePrefix(const fs::path& folder) {
    const fs::path home = folder / "home";
    fs::create_directories(home);
    if (!fs::exists(home / ".wine")) fs::create_directory_symlink(std::getenv("WINEPREFIX"), home / ".wine");
    return home.string();
}

// The program as the undo command names it where "kolvetx" on PATH is not it
// (a PATH of stand-in tools alone): by its full path, quoted.
std::string ByFullPath() { return "'" + fs::canonical(Program()).string() + "'"; }

// The note after "finished" for save as a dialog shows it, the undo command on
// a line of its own; the registry's save needs no name in the undo command.
// prefix: the one a restore of save alone would not check, named in the command too.
std::string FinishedNote(const fs::path& save, bool registrySave, const std::string& prefix = "",
                         const std::string& program = "kolvetx") {
    const std::string undo = registrySave ? program + " --restore"
                             : prefix.empty()
                                 ? program + " --restore '" + save.string() + "'"
                                 : program + " --restore --prefix '" + prefix + "' '" + save.string() + "'";
    return "Patched \"" + save.string() + "\"; the original is in \"" + save.string() + ".bak\". To undo:\n" +
           undo;
}

// As Qt is given text to show verbatim.
std::string QtEscaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else if (c == '\n')
            out += "<br>";
        else
            out += c;
    }
    return out;
}
// The box after a dialog that could not be shown: the tool is tried again.
const std::vector<std::string> kZenityDialogFailed = {
    "--info",      "--title=KolvetX", "--text=The file choice dialog failed (CommDlgExtendedError 0xFFFF).",
    "--no-markup", "--modal",         "--ok-label=OK",
    "--icon-name="};
const std::vector<std::string> kKdialogDialogFailed = {
    "--title", "KolvetX", "--msgbox",
    "<qt>The file choice dialog failed (CommDlgExtendedError 0xFFFF).</qt>"};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DesktopCase. Without it a failing row would be printed as raw bytes instead of its name.
void PrintTo(const DesktopCase& row, std::ostream* out) { *out << row.name; }

class DesktopDialogs : public testing::TestWithParam<DesktopCase> {};

TEST_P(DesktopDialogs, OutcomeOfEachAnswer) {
    const DesktopCase& row = GetParam();
    ScratchRegistry registry;
    TempFolder root;
    // A folder name that is markup to Pango and Qt, and a shell's business too.
    const fs::path start = root.path() / "R&D <old> $(x)";
    const fs::path game = root.path() / "Game";
    const fs::path tools = root.path() / "tools";
    fs::create_directories(start);
    fs::create_directories(tools);
    const fs::path save = game / "sav" / "sav0100.bin";
    // In the start folder: a Linux path may hold what a Windows path may not.
    const fs::path picked = start / "SAV0100.BIN";
    const auto original = PatternBytes(2048);
    if (row.saveInPlace) {
        fs::create_directories(save.parent_path());
        WriteFileBytes(save, original);
    }
    WriteFileBytes(picked, original);
    registry.PutText(kGameKey, "FOLDER", game.string());

    if (row.tool != Tool::None) {
        const fs::path tool = tools / (row.tool == Tool::Zenity ? "zenity" : "kdialog");
        std::ofstream(tool) << kStandIn;
        fs::permissions(tool, fs::perms::owner_all);
    }
    std::string answers;
    for (std::string answer : row.answers) {
        if (answer == "pick") answer = "pick " + picked.string();
        if (answer == "pick missing") answer = "pick " + (start / "nothere.bin").string();
        answers += answer + "\n";
    }
    std::ofstream(tools / "answers") << answers;

    ChildSpec spec;
    spec.argv = {Program().string()};
    spec.workingFolder = start;
    spec.environment = {{"KOLVETX_UI", "desktop"},
                        {"PATH", tools.string()},
                        {"LC_ALL", "C.UTF-8"},
                        {"XDG_CURRENT_DESKTOP", ""},
                        {"HOME", HomeWithThePrefix(root.path())}};
    const ChildResult result = RunChild(spec);

    EXPECT_EQ(result.exitStatus, row.exitStatus) << result.err;
    const fs::path target = row.saveInPlace ? save : picked;
    EXPECT_EQ(ReadFileBytes(target), row.patched ? Patched(original) : original);
    if (!row.saveInPlace) {
        EXPECT_FALSE(fs::exists(save));
    }
    EXPECT_NE(result.err.find(row.err), std::string::npos) << result.err;

    // The test's prefix has no drives: a restore of the picked file alone would not check it.
    const std::string note = FinishedNote(target, row.saveInPlace, std::getenv("WINEPREFIX"), ByFullPath());
    for (std::size_t i = 0; i < row.calls.size(); ++i) {
        std::vector<std::string> expected;
        for (std::string argument : row.calls[i]) {
            for (const auto& [mark, value] :
                 {std::pair{std::string("{cwd}"), start.string()},
                  std::pair{std::string("{pick}"), picked.string()},
                  std::pair{std::string("{registry}"), game.string() + "\\sav\\sav0100.bin"},
                  std::pair{std::string("{note}"), note},
                  std::pair{std::string("{qtnote}"), QtEscaped(note)}}) {
                if (const auto at = argument.find(mark); at != std::string::npos)
                    argument.replace(at, mark.size(), value);
            }
            expected.push_back(argument);
        }
        EXPECT_EQ(ReadCall(tools / ("call" + std::to_string(i + 1))), expected) << "call " << i + 1;
    }
    EXPECT_FALSE(fs::exists(tools / ("call" + std::to_string(row.calls.size() + 1))))
        << "more calls than expected";
}

// In these rows exit status 0 means the save was patched, 2 that the user cancelled, and 1 that
// the choice could not be made. A box that fails after the patch leaves the status at 0, and its
// text goes to standard error instead. Where the file dialog fails, a second answer is listed for
// the message box that follows. The row's name becomes the end of the test's name, so it must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    StandIns, DesktopDialogs,
    testing::Values(
        DesktopCase{"ZenityFinished", Tool::Zenity, true, {"ok"}, 0, true, {kZenityFinished}},
        // Closing the box by its window frame ends it as OK does.
        DesktopCase{"ZenityFinishedBoxClosed", Tool::Zenity, true, {"cancel"}, 0, true, {kZenityFinished}},
        DesktopCase{
            "ZenityPick", Tool::Zenity, false, {"pick", "ok"}, 0, true, {kZenityDialog, kZenityFinished}},
        DesktopCase{"ZenityCancel", Tool::Zenity, false, {"cancel"}, 2, false, {kZenityDialog}},
        // Only an existing file is taken: a name typed in that is not there is asked for again.
        DesktopCase{"ZenityPicksAMissingFileThenTheSave",
                    Tool::Zenity,
                    false,
                    {"pick missing", "pick", "ok"},
                    0,
                    true,
                    {kZenityDialog, kZenityDialog, kZenityFinished}},
        // OK without a file is a broken dialog, not a cancel.
        DesktopCase{"ZenityAnswersOkWithNothing",
                    Tool::Zenity,
                    false,
                    {"ok", "ok"},
                    1,
                    false,
                    {kZenityDialog, kZenityDialogFailed},
                    "the dialog answered OK without a file"},
        DesktopCase{
            "ZenityNoDisplay",
            Tool::Zenity,
            false,
            {"nodisplay", "nodisplay"},
            1,
            false,
            {kZenityDialog, kZenityDialogFailed},
            "cannot open display: :9\nKolvetX: The file choice dialog failed (CommDlgExtendedError 0xFFFF)."},
        DesktopCase{"ZenityCrashes",
                    Tool::Zenity,
                    false,
                    {"crash", "crash"},
                    1,
                    false,
                    {kZenityDialog, kZenityDialogFailed},
                    "kolvetx: cannot show the desktop dialog: zenity was stopped by signal 11"},
        DesktopCase{"ZenityCrashesOnTheLastBox",
                    Tool::Zenity,
                    true,
                    {"crash"},
                    0,
                    true,
                    {kZenityFinished},
                    "zenity was stopped by signal 11\nKolvetX: 終了しました。"},
        DesktopCase{"ZenityFails",
                    Tool::Zenity,
                    false,
                    {"status 255", "status 255"},
                    1,
                    false,
                    {kZenityDialog, kZenityDialogFailed},
                    "zenity ended with status 255"},
        DesktopCase{
            "KdialogPick", Tool::Kdialog, false, {"pick", "ok"}, 0, true, {kKdialogDialog, kKdialogFinished}},
        DesktopCase{"KdialogCancel", Tool::Kdialog, false, {"cancel"}, 2, false, {kKdialogDialog}},
        DesktopCase{"KdialogFails",
                    Tool::Kdialog,
                    false,
                    {"status 254", "status 254"},
                    1,
                    false,
                    {kKdialogDialog, kKdialogDialogFailed},
                    "kdialog ended with status 254"},
        DesktopCase{"NoToolInstalled",
                    Tool::None,
                    false,
                    {},
                    1,
                    false,
                    {},
                    "neither zenity nor kdialog is installed"}),
    [](const auto& row) { return std::string(row.param.name); });

// The unexpected-error box is the one with the error icon.
TEST(DesktopDialogsErrorBox, ShowsTheErrorIcon) {
    ScratchRegistry registry;
    TempFolder root;
    const fs::path tools = root.path() / "tools";
    fs::create_directories(tools);
    std::ofstream(tools / "zenity") << kStandIn;
    fs::permissions(tools / "zenity", fs::perms::owner_all);
    std::ofstream(tools / "answers") << "ok\n";
    // The last part of this folder holds "|", which Windows file names may not contain. It leads
    // to the error box and exit status 1 rather than to the file dialog, which is what a folder
    // merely without a save would bring.
    registry.PutText(kGameKey, "FOLDER", root.text() + "\\bad|name");
    ChildSpec spec;
    spec.argv = {Program().string()};
    spec.workingFolder = root.path();
    spec.environment = {{"KOLVETX_UI", "desktop"}, {"PATH", tools.string()}, {"LC_ALL", "C.UTF-8"}};
    const ChildResult result = RunChild(spec);
    EXPECT_EQ(result.exitStatus, 1);
    const auto call = ReadCall(tools / "call1");
    // Ends the test here if the tool was not called or got too few arguments; the lines below
    // would otherwise read past the end of the list.
    ASSERT_GE(call.size(), 3u);
    EXPECT_EQ(call[0], "--error");
    EXPECT_TRUE(call[2].starts_with("--text=予期しないエラー # 123が発生しました。")) << call[2];
    // An --icon-name= option, even an empty one, would take the place of the icon that --error
    // brings, so there must be none.
    EXPECT_EQ(std::count(call.begin(), call.end(), "--icon-name="), 0);
}

// The undo command starts a line of its own in the finished dialog, in each of
// its forms: the plain one and the printf one that spells an odd name.
struct UndoLineCase {
    const char* name;
    const char* folder;      // of the save, named on the command line
    const char* startsWith;  // the command's line; {program} the program's full path, quoted
};

void PrintTo(const UndoLineCase& row, std::ostream* out) { *out << row.name; }

class DesktopUndoLine : public testing::TestWithParam<UndoLineCase> {};

TEST_P(DesktopUndoLine, StartsALineOfItsOwn) {
    const UndoLineCase& row = GetParam();
    TempFolder root;
    const fs::path tools = root.path() / "tools";
    fs::create_directories(tools);
    std::ofstream(tools / "zenity") << kStandIn;
    fs::permissions(tools / "zenity", fs::perms::owner_all);
    std::ofstream(tools / "answers") << "ok\n";
    const fs::path save = root.path() / row.folder / "sav0100.bin";
    fs::create_directories(save.parent_path());
    WriteFileBytes(save, PatternBytes(1024));
    ChildSpec spec;
    spec.argv = {Program().string(), save.string()};
    spec.workingFolder = root.path();
    spec.environment = {{"KOLVETX_UI", "desktop"},
                        {"PATH", tools.string()},
                        {"LC_ALL", "C.UTF-8"},
                        {"WINEPREFIX", ""},
                        {"HOME", (root.path() / "home").string()}};
    const ChildResult result = RunChild(spec);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const auto call = ReadCall(tools / "call1");
    const auto text =
        std::find_if(call.begin(), call.end(), [](const auto& a) { return a.starts_with("--text="); });
    ASSERT_NE(text, call.end());
    const auto at = text->find("To undo:\n");
    ASSERT_NE(at, std::string::npos) << *text;
    const std::string line = text->substr(at + 9);
    std::string starts = row.startsWith;
    if (const auto program = starts.find("{program}"); program != std::string::npos)
        starts.replace(program, 9, ByFullPath());
    EXPECT_TRUE(line.starts_with(starts)) << line;
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
}

INSTANTIATE_TEST_SUITE_P(Forms, DesktopUndoLine,
                         testing::Values(UndoLineCase{"Plain", "Game: one", "{program} --restore '"},
                                         UndoLineCase{"Control", "a\x1b[31mb: c", "save=$(printf '"},
                                         UndoLineCase{"NotUtf8", "g\xff\xfeh", "save=$(printf '"}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- No prefix holds the game: a folder choice, not a command to type ---------------------

struct FolderChoiceCase {
    const char* name;
    Tool tool;
    const char* answer;  // to the folder choice: "pick" picks the prefix with the game
    int exitStatus;
    bool patched;
    const char* told = nullptr;  // the box after a folder choice the tool could not show
};

void PrintTo(const FolderChoiceCase& row, std::ostream* out) { *out << row.name; }

class PrefixFolderChoice : public testing::TestWithParam<FolderChoiceCase> {};

// The registry's two boxes, the last with the hint that says a dialog comes
// next below its text, the folder dialog; a folder chosen is then run as
// --prefix runs it; a dialog the tool cannot show is told, not taken as a cancel.
TEST_P(PrefixFolderChoice, FollowsTheHint) {
    const FolderChoiceCase& row = GetParam();
    ScratchRegistry registry;  // holds no game: WINEPREFIX names it
    TempFolder root;
    const fs::path tools = root.path() / "tools";
    fs::create_directories(tools);
    const fs::path other = root.path() / "home" / "Other Prefix";
    const fs::path save = MakePrefix(other, true);
    const auto original = ReadFileBytes(save);
    const fs::path tool = tools / (row.tool == Tool::Zenity ? "zenity" : "kdialog");
    std::ofstream(tool) << kStandIn;
    fs::permissions(tool, fs::perms::owner_all);
    const std::string answer = std::string(row.answer) == "pick" ? "pick " + other.string() : row.answer;
    std::ofstream(tools / "answers") << "ok\nok\n" << answer << "\nok\n";

    ChildSpec spec;
    spec.argv = {Program().string()};
    spec.workingFolder = root.path();
    spec.environment = {{"KOLVETX_UI", "desktop"},
                        {"PATH", tools.string()},
                        {"LC_ALL", "C.UTF-8"},
                        {"XDG_CURRENT_DESKTOP", ""},
                        {"HOME", (root.path() / "home").string()}};
    const ChildResult result = RunChild(spec);
    EXPECT_EQ(result.exitStatus, row.exitStatus) << result.err;
    EXPECT_EQ(ReadFileBytes(save), row.patched ? Patched(original) : original);

    const std::string systemReg = std::string(std::getenv("WINEPREFIX")) + "/system.reg";
    const std::string hint =
        "The game was looked for in the registry file \"" + systemReg +
        "\". If the game is installed in another Wine prefix, choose that prefix's folder in "
        "the next dialog.";
    const std::string title = "KolvetX: the Wine prefix the game is installed in";
    const std::string home = (root.path() / "home").string() + "/";
    std::vector<std::vector<std::string>> calls;
    if (row.tool == Tool::Zenity) {
        calls = {{"--info", "--title=KolvetX", "--text=2", "--no-markup", "--modal", "--ok-label=OK",
                  "--icon-name="},
                 {"--info", "--title=KolvetX", "--text=レジストリのオープンに失敗しました。\n\n" + hint,
                  "--no-markup", "--modal", "--ok-label=OK", "--icon-name="},
                 {"--file-selection", "--directory", "--title=" + title, "--modal", "--filename=" + home}};
        if (row.told != nullptr)
            calls.push_back({"--info", "--title=KolvetX", std::string("--text=") + row.told, "--no-markup",
                             "--modal", "--ok-label=OK", "--icon-name="});
    } else {
        calls = {{"--title", "KolvetX", "--msgbox", "<qt>2</qt>"},
                 {"--title", "KolvetX", "--msgbox",
                  "<qt>レジストリのオープンに失敗しました。<br><br>" + QtEscaped(hint) + "</qt>"},
                 {"--title", title, "--getexistingdirectory", home}};
        if (row.told != nullptr)
            calls.push_back({"--title", "KolvetX", "--msgbox", "<qt>" + QtEscaped(row.told) + "</qt>"});
    }
    for (std::size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(ReadCall(tools / ("call" + std::to_string(i + 1))), calls[i]) << "call " << i + 1;
    // Once chosen, the run in that prefix ends with its one dialog, the note in it.
    EXPECT_EQ(fs::exists(tools / "call4"), row.patched || row.told != nullptr);
    if (row.patched) {
        std::string last;
        for (const auto& argument : ReadCall(tools / "call4")) last += argument + "\n";
        const std::string note = row.tool == Tool::Zenity
                                     ? FinishedNote(save, true, "", ByFullPath())
                                     : QtEscaped(FinishedNote(save, true, "", ByFullPath()));
        EXPECT_TRUE(last.find(note) != std::string::npos) << last;
    }
    EXPECT_FALSE(fs::exists(tools / "call5")) << "more calls than expected";
    if (row.told != nullptr) {
        EXPECT_TRUE(result.err.find("kolvetx: cannot show the desktop dialog: ") != std::string::npos)
            << result.err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    StandIns, PrefixFolderChoice,
    testing::Values(FolderChoiceCase{"ZenityChosen", Tool::Zenity, "pick", 0, true},
                    FolderChoiceCase{"ZenityCancelled", Tool::Zenity, "cancel", 1, false},
                    FolderChoiceCase{"KdialogChosen", Tool::Kdialog, "pick", 0, true},
                    FolderChoiceCase{"ZenityKilled", Tool::Zenity, "crash", 1, false,
                                     "The folder choice dialog could not be shown (zenity "
                                     "was stopped by signal 11), so no Wine prefix was "
                                     "chosen; nothing was changed."},
                    FolderChoiceCase{"KdialogFails", Tool::Kdialog, "status 255", 1, false,
                                     "The folder choice dialog could not be shown (kdialog "
                                     "ended with status 255), so no Wine prefix was "
                                     "chosen; nothing was changed."}),
    [](const auto& row) { return std::string(row.param.name); });

// A folder chosen that holds no Wine prefix: the next round's note says so
// (not a registry file that is not there), and the choice is offered again.
TEST(PrefixFolderChoiceOfNoPrefix, SaysSoAndAsksAgain) {
    ScratchRegistry registry;  // holds no game: WINEPREFIX names it
    TempFolder root;
    const fs::path tools = root.path() / "tools";
    fs::create_directories(tools);
    const fs::path prefix = root.path() / "home" / "Other Prefix";
    const fs::path save = MakePrefix(prefix, true);
    const auto original = ReadFileBytes(save);
    const fs::path empty = root.path() / "home" / "Documents";
    fs::create_directories(empty);
    std::ofstream(tools / "zenity") << kStandIn;
    fs::permissions(tools / "zenity", fs::perms::owner_all);
    std::ofstream(tools / "answers") << "ok\nok\npick " << empty.string() << "\nok\nok\npick "
                                     << prefix.string() << "\nok\n";
    ChildSpec spec;
    spec.argv = {Program().string()};
    spec.workingFolder = root.path();
    for (const auto& [language, note] :
         {std::pair<std::string, std::string>{
              "C.UTF-8",
              "The folder \"" + empty.string() +
                  "\" holds no Wine prefix: there is no registry file system.reg in it. Choose the "
                  "folder of the Wine prefix the game is installed in (the one that holds system.reg "
                  "and drive_c) in the next dialog."},
          {"ja_JP.UTF-8",
           "フォルダー「" + empty.string() +
               "」には Wine プレフィックスがありません (レジストリファイル system.reg がありません)。"
               "次のダイアログで、ゲームをインストールした Wine プレフィックスのフォルダー "
               "(system.reg と drive_c があるフォルダー) を選んでください。"}}) {
        fs::remove(tools / "count");
        WriteFileBytes(save, original);
        fs::remove(save.string() + ".bak");
        spec.environment = {{"KOLVETX_UI", "desktop"},
                            {"PATH", tools.string()},
                            {"LC_ALL", language},
                            {"XDG_CURRENT_DESKTOP", ""},
                            {"HOME", (root.path() / "home").string()}};
        const ChildResult result = RunChild(spec);
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(ReadFileBytes(save), Patched(original));
        EXPECT_EQ(ReadCall(tools / "call3")[1], "--directory");
        EXPECT_EQ(ReadCall(tools / "call4")[2], "--text=2");
        const auto again = ReadCall(tools / "call5");
        ASSERT_GE(again.size(), 3u);
        EXPECT_EQ(again[2], "--text=レジストリのオープンに失敗しました。\n\n" + note);
        EXPECT_EQ(again[2].find("system.reg\""), std::string::npos) << again[2];
        EXPECT_EQ(ReadCall(tools / "call6")[1], "--directory");
    }
}

// ---- The list of prefixes that hold the game -----------------------------------------------

constexpr const char* kChoiceText =
    "The game is installed in more than one Wine prefix. Choose the one whose save is to be patched.";

// Two prefixes with the game: a bottle and a folder in ~/Games, listed in that order.
struct TwoPrefixHome {
    // The members are initialised in the order they are declared, and each path is built from
    // those above it. Moving one up would make it read a member that does not exist yet.
    TempFolder root;
    fs::path home = root.path() / "home";
    fs::path bottle = home / ".local/share/bottles/bottles/Mein Spiel";
    // The space in one folder name and the non-ASCII quotes in the other must reach the dialog's
    // arguments unchanged.
    fs::path games = home / "Games" / "KOLVET «1»";
    fs::path bottleSave = MakePrefix(bottle, true);
    fs::path gamesSave = MakePrefix(games, true);
    // Read from one save but used as the original of both, so it relies on MakePrefix writing the
    // same bytes into each prefix.
    std::vector<std::uint8_t> original = ReadFileBytes(gamesSave);

    // HOME points into the scratch folder, and the empty values cover whatever the tester's own
    // session has set, so that the tester's real prefixes stay out of the list. Returned by value:
    // each test adds its own variables to its own copy.
    std::map<std::string, std::string> Environment() const {
        return {{"HOME", home.string()},
                {"WINEPREFIX", ""},
                {"XDG_DATA_HOME", ""},
                {"XDG_CONFIG_HOME", ""},
                {"LC_ALL", "C.UTF-8"}};
    }
};

// As DesktopCase, but with two saves, so patched tells which of them may change.
struct ListCase {
    const char* name;
    Tool tool;
    std::vector<std::string> answers;
    int exitStatus;
    int patched;                                  // 0 none, 1 the bottle, 2 the folder in ~/Games
    std::vector<std::vector<std::string>> calls;  // "{bottle}" and "{games}" stand for those folders
    const char* err = "";
};

void PrintTo(const ListCase& row, std::ostream* out) { *out << row.name; }

// After the options come the cells, three for each row to match the three columns. The first
// column is hidden and is also the one printed, so the answer is a row number rather than a path:
// "2" stands for {games}.
const std::vector<std::string> kZenityList = {"--list",
                                              "--title=KolvetX",
                                              std::string("--text=") + kChoiceText,
                                              "--modal",
                                              "--width=900",
                                              "--height=400",
                                              "--hide-column=1",
                                              "--print-column=1",
                                              "--column=#",
                                              "--column=Wine prefix",
                                              "--column=Launcher",
                                              "1",
                                              "{bottle}",
                                              "Bottles",
                                              "2",
                                              "{games}",
                                              "~/Games"};
// The menu takes pairs of a tag and one label, so folder and launcher are joined in a single text.
// The tag is what comes back, the same numbers as in the zenity list.
const std::vector<std::string> kKdialogMenu = {
    "--title", "KolvetX", "--menu", kChoiceText, "1", "{bottle}  —  Bottles", "2", "{games}  —  ~/Games"};

class PrefixList : public testing::TestWithParam<ListCase> {};

TEST_P(PrefixList, OutcomeOfEachAnswer) {
    const ListCase& row = GetParam();
    const TwoPrefixHome home;
    const fs::path tools = home.root.path() / "tools";
    fs::create_directories(tools);
    const fs::path tool = tools / (row.tool == Tool::Zenity ? "zenity" : "kdialog");
    std::ofstream(tool) << kStandIn;
    fs::permissions(tool, fs::perms::owner_all);
    std::string answers;
    for (const auto& answer : row.answers) answers += answer + "\n";
    std::ofstream(tools / "answers") << answers;

    ChildSpec spec;
    spec.argv = {Program().string()};
    spec.workingFolder = home.root.path();
    spec.environment = home.Environment();
    spec.environment["KOLVETX_UI"] = "desktop";
    spec.environment["PATH"] = tools.string();
    spec.environment["XDG_CURRENT_DESKTOP"] = "";
    const ChildResult result = RunChild(spec);

    EXPECT_EQ(result.exitStatus, row.exitStatus) << result.err;
    EXPECT_EQ(ReadFileBytes(home.bottleSave), row.patched == 1 ? Patched(home.original) : home.original);
    EXPECT_EQ(ReadFileBytes(home.gamesSave), row.patched == 2 ? Patched(home.original) : home.original);
    EXPECT_NE(result.err.find(row.err), std::string::npos) << result.err;
    // On the desktop the prefix is shown in the list, never said on standard error.
    EXPECT_EQ(result.err.find("Using the Wine prefix"), std::string::npos) << result.err;
    // A prefix picked from several is not what a plain restore finds: the undo names the save.
    const std::string note =
        FinishedNote(row.patched == 1 ? home.bottleSave : home.gamesSave, false, "", ByFullPath());
    for (std::size_t i = 0; i < row.calls.size(); ++i) {
        std::vector<std::string> expected;
        for (std::string argument : row.calls[i]) {
            for (const auto& [mark, value] : {std::pair{std::string("{bottle}"), home.bottle.string()},
                                              std::pair{std::string("{games}"), home.games.string()},
                                              std::pair{std::string("{note}"), note},
                                              std::pair{std::string("{qtnote}"), QtEscaped(note)}}) {
                if (const auto at = argument.find(mark); at != std::string::npos)
                    argument.replace(at, mark.size(), value);
            }
            expected.push_back(argument);
        }
        EXPECT_EQ(ReadCall(tools / ("call" + std::to_string(i + 1))), expected) << "call " << i + 1;
    }
    EXPECT_FALSE(fs::exists(tools / ("call" + std::to_string(row.calls.size() + 1))))
        << "more calls than expected";
}

// An answer that names no row is asked for again, but not without end. In ZenityNeverARow the
// three answers are empty, 3 in a list of two rows, and empty again; after the third the program
// gives up with status 1 and quotes that last empty answer. A crash is not asked again and, unlike
// one in the file dialog, brings no further box: one call is all that is expected.
INSTANTIATE_TEST_SUITE_P(
    StandIns, PrefixList,
    testing::Values(
        ListCase{
            "ZenityPicksTheSecond", Tool::Zenity, {"pick 2", "ok"}, 0, 2, {kZenityList, kZenityFinished}},
        ListCase{"ZenityCancel", Tool::Zenity, {"cancel"}, 2, 0, {kZenityList}},
        // OK with no row picked asks again, and a tool that keeps doing so is broken.
        ListCase{"ZenityNoRowThenTheFirst",
                 Tool::Zenity,
                 {"ok", "pick 1", "ok"},
                 0,
                 1,
                 {kZenityList, kZenityList, kZenityFinished}},
        ListCase{"ZenityNeverARow",
                 Tool::Zenity,
                 {"ok", "pick 3", "ok"},
                 1,
                 0,
                 {kZenityList, kZenityList, kZenityList},
                 "cannot show the desktop dialog: the list answered no row it showed: \"\""},
        ListCase{"ZenityCrashes",
                 Tool::Zenity,
                 {"crash"},
                 1,
                 0,
                 {kZenityList},
                 "cannot show the desktop dialog: zenity was stopped by signal 11"},
        ListCase{
            "KdialogPicksTheFirst", Tool::Kdialog, {"pick 1", "ok"}, 0, 1, {kKdialogMenu, kKdialogFinished}},
        ListCase{"KdialogCancel", Tool::Kdialog, {"cancel"}, 2, 0, {kKdialogMenu}}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- A desktop with no dialog tool and no terminal ----------------------------------------

// Records its arguments, NUL after each, as a notification service would show them.
constexpr const char* kNotifySendStandIn = R"(#!/bin/sh
printf '%s\0' "$@" > "${0%/*}/notified"
)";

enum class Notifier { None, NotifySend, RealXmessage };

struct NothingShownCase {
    const char* name;
    bool saveInPlace;  // else the file dialog would be next
    Notifier notifier;
    const char* language;
    const char* err;
};

void PrintTo(const NothingShownCase& row, std::ostream* out) { *out << row.name; }

class NothingShown : public testing::TestWithParam<NothingShownCase> {};

const char* const kNothingShownEnglish =
    "kolvetx: Cannot show anything: there is a display, but neither zenity nor kdialog is installed and no "
    "terminal is attached, so nothing was changed. Install zenity (or kdialog on KDE), or run kolvetx from a "
    "terminal.\n";
const char* const kNothingShownJapanese =
    "kolvetx: 何も表示できません: 画面はありますが zenity も kdialog "
    "もインストールされておらず、端末もないため、"
    "何も変更していません。zenity (KDE では kdialog) をインストールするか、端末から kolvetx "
    "を実行してください。\n";

// A display, and neither zenity nor kdialog on PATH, started from no terminal:
// nothing a run says could be seen, so it changes nothing, and says why on
// standard error and as a notification where it can.
TEST_P(NothingShown, ChangesNothingAndSaysWhy) {
    const NothingShownCase& row = GetParam();
    VirtualDisplay display;
    ScratchRegistry registry;
    TempFolder root;
    const fs::path tools = root.path() / "tools";
    fs::create_directories(tools);
    const fs::path save = root.path() / "Game" / "sav" / "sav0100.bin";
    fs::create_directories(save.parent_path());
    const auto original = PatternBytes(2048);
    if (row.saveInPlace) WriteFileBytes(save, original);
    registry.PutText(kGameKey, "FOLDER", (root.path() / "Game").string());
    if (row.notifier == Notifier::NotifySend) {
        std::ofstream(tools / "notify-send") << kNotifySendStandIn;
        fs::permissions(tools / "notify-send", fs::perms::owner_all);
    }
    if (row.notifier == Notifier::RealXmessage) fs::create_symlink("/usr/bin/xmessage", tools / "xmessage");

    ChildSpec spec;
    spec.argv = {Program().string()};
    spec.workingFolder = root.path();
    spec.environment = {
        {"DISPLAY", display.name()}, {"KOLVETX_UI", ""}, {"PATH", tools.string()}, {"LC_ALL", row.language}};
    const ChildResult result = RunChild(spec);

    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.err, row.err);
    EXPECT_EQ(result.out, "");
    std::vector<fs::path> beside;
    for (const auto& entry : fs::directory_iterator(save.parent_path())) beside.push_back(entry.path());
    if (row.saveInPlace) {
        EXPECT_EQ(ReadFileBytes(save), original);
        EXPECT_EQ(beside, std::vector<fs::path>{save});
    } else {
        EXPECT_TRUE(beside.empty());
    }
    std::string text = row.err;
    text = text.substr(std::string("kolvetx: ").size());
    text.pop_back();
    if (row.notifier == Notifier::NotifySend) {
        EXPECT_EQ(ReadCall(tools / "notified"),
                  (std::vector<std::string>{"--app-name=KolvetX", "--urgency=critical", "KolvetX", text}));
    }
    if (row.notifier == Notifier::RealXmessage) {
        // xmessage's window stays after the run, until it is closed (or the display ends).
        std::string window;
        for (int tries = 0; tries < 100 && window.empty(); ++tries) {
            if (FILE* pipe = popen(("DISPLAY=" + display.name() +
                                    " xdotool search --onlyvisible --name '^KolvetX$' 2>/dev/null")
                                       .c_str(),
                                   "r")) {
                char line[64];
                if (std::fgets(line, sizeof line, pipe) != nullptr) window = line;
                pclose(pipe);
            }
            if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_FALSE(window.empty()) << "no xmessage window titled KolvetX";
        // It neither wraps nor reads UTF-8 by itself: one line of the text ran
        // off the screen, and its bytes drawn one by one were three times as wide.
        // Lines of 70 columns draw in about 500 pixels.
        int width = 0;
        int height = 0;
        if (FILE* pipe =
                popen(("DISPLAY=" + display.name() + " xdotool getwindowgeometry --shell " + window).c_str(),
                      "r")) {
            char line[64];
            while (std::fgets(line, sizeof line, pipe) != nullptr) {
                std::sscanf(line, "WIDTH=%d", &width);
                std::sscanf(line, "HEIGHT=%d", &height);
            }
            pclose(pipe);
        }
        EXPECT_GT(width, 300);
        EXPECT_LT(width, 600);
        EXPECT_GT(height, 80) << "fewer than three lines";
        // What it was given: the text in lines, nothing else changed.
        std::string shown;
        for (const auto& process : fs::directory_iterator("/proc")) {
            std::ifstream file(process.path() / "cmdline", std::ios::binary);
            std::vector<std::string> arguments;
            for (std::string argument; std::getline(file, argument, '\0');) arguments.push_back(argument);
            if (!arguments.empty() && arguments.front() == (tools / "xmessage").string())
                shown = arguments.back();
        }
        const auto bare = [](std::string chars) {
            std::erase_if(chars, [](char c) { return c == ' ' || c == '\n'; });
            return chars;
        };
        EXPECT_EQ(bare(shown), bare(text));
        EXPECT_GE(std::count(shown.begin(), shown.end(), '\n'), 2) << shown;
        std::istringstream lines(shown);
        for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 3u * 70) << line;
    }
}

INSTANTIATE_TEST_SUITE_P(
    NoDialogTool, NothingShown,
    testing::Values(
        NothingShownCase{"SaveInPlace", true, Notifier::None, "C.UTF-8", kNothingShownEnglish},
        // Once the dialog had failed with "CommDlgExtendedError 0xFFFF" on a standard error nobody sees.
        NothingShownCase{"SaveMissing", false, Notifier::None, "C.UTF-8", kNothingShownEnglish},
        NothingShownCase{"Japanese", true, Notifier::None, "ja_JP.UTF-8", kNothingShownJapanese},
        NothingShownCase{"NotifySend", true, Notifier::NotifySend, "C.UTF-8", kNothingShownEnglish},
        NothingShownCase{"Xmessage", false, Notifier::RealXmessage, "C.UTF-8", kNothingShownEnglish},
        // Once mojibake: xmessage read the UTF-8 bytes as Latin-1.
        NothingShownCase{"XmessageJapanese", false, Notifier::RealXmessage, "ja_JP.UTF-8",
                         kNothingShownJapanese}),
    [](const auto& row) { return std::string(row.param.name); });

// A dialog tool, but the display the environment names does not answer
// (its server is gone): the tool could show nothing, so the run changes nothing.
struct DeadDisplayCase {
    const char* name;
    bool wayland;
};

void PrintTo(const DeadDisplayCase& row, std::ostream* out) { *out << row.name; }

class DeadDisplay : public testing::TestWithParam<DeadDisplayCase> {};

TEST_P(DeadDisplay, ChangesNothingAndSaysWhy) {
    ScratchRegistry registry;
    TempFolder root;
    const fs::path tools = root.path() / "tools";
    fs::create_directories(tools);
    std::ofstream(tools / "zenity") << kStandIn;
    fs::permissions(tools / "zenity", fs::perms::owner_all);
    std::ofstream(tools / "answers") << "ok\n";
    const fs::path save = root.path() / "Game" / "sav" / "sav0100.bin";
    fs::create_directories(save.parent_path());
    const auto original = PatternBytes(2048);
    WriteFileBytes(save, original);
    registry.PutText(kGameKey, "FOLDER", (root.path() / "Game").string());
    // A display number no server listens at.
    int number = 150;
    while (fs::exists("/tmp/.X11-unix/X" + std::to_string(number))) ++number;
    const std::string display = ":" + std::to_string(number);

    ChildSpec spec;
    spec.argv = {Program().string()};
    spec.workingFolder = root.path();
    spec.environment = {{"KOLVETX_UI", ""}, {"PATH", tools.string()}, {"LC_ALL", "C.UTF-8"}};
    if (GetParam().wayland) {
        spec.environment["WAYLAND_DISPLAY"] = "wayland-gone";
        spec.environment["XDG_RUNTIME_DIR"] = root.text();
        spec.environment["DISPLAY"] = "";
    } else {
        spec.environment["DISPLAY"] = display;
        spec.environment["WAYLAND_DISPLAY"] = "";
    }
    const ChildResult result = RunChild(spec);

    EXPECT_EQ(result.exitStatus, 1);
    const std::string shown = GetParam().wayland ? "wayland-gone" : display;
    EXPECT_EQ(result.err, "kolvetx: Cannot show anything: the display \"" + shown +
                              "\" does not answer and no terminal is attached, so nothing was changed. Run "
                              "kolvetx on the desktop it was started from, or from a terminal.\n");
    EXPECT_EQ(ReadFileBytes(save), original);
    std::vector<fs::path> beside;
    for (const auto& entry : fs::directory_iterator(save.parent_path())) beside.push_back(entry.path());
    EXPECT_EQ(beside, std::vector<fs::path>{save});
    EXPECT_FALSE(fs::exists(tools / "call1")) << "the dialog tool was started";
}

INSTANTIATE_TEST_SUITE_P(Gone, DeadDisplay,
                         testing::Values(DeadDisplayCase{"X", false}, DeadDisplayCase{"Wayland", true}),
                         [](const auto& row) { return std::string(row.param.name); });

// A display that answers but refuses the dialog tool (no cookie for a server
// started with -auth; a tool that fails to start): checked before anything
// changes, so the run changes nothing and says why.
struct RefusedDisplayCase {
    const char* name;
    bool realZenity;       // the real zenity on a server that wants a cookie; else the stand-in
    const char* toolSaid;  // part of the tool's words the message quotes
};

void PrintTo(const RefusedDisplayCase& row, std::ostream* out) { *out << row.name; }

class RefusedDisplay : public testing::TestWithParam<RefusedDisplayCase> {};

// An Xauthority file with one cookie (any address, any display) that no client is given.
void WriteCookieFile(const fs::path& file) {
    std::string entry;
    const auto field = [&](const std::string& bytes) {
        entry += static_cast<char>(bytes.size() >> 8);
        entry += static_cast<char>(bytes.size() & 0xff);
        entry += bytes;
    };
    entry += "\xff\xff";  // FamilyWild
    field("");
    field("");
    field("MIT-MAGIC-COOKIE-1");
    field("0123456789abcdef");
    std::ofstream(file, std::ios::binary) << entry;
}

TEST_P(RefusedDisplay, ChangesNothingAndSaysWhy) {
    ScratchRegistry registry;
    TempFolder root;
    const fs::path tools = root.path() / "tools";
    fs::create_directories(tools);
    if (GetParam().realZenity) {
        fs::create_symlink("/usr/bin/zenity", tools / "zenity");
    } else {
        std::ofstream(tools / "zenity") << kStandIn;
        fs::permissions(tools / "zenity", fs::perms::owner_all);
        std::ofstream(tools / "version") << "255\n";
    }
    std::ofstream(tools / "answers") << "ok\n";
    const fs::path cookies = root.path() / "cookies";
    WriteCookieFile(cookies);
    VirtualDisplay display("1024x768x24", GetParam().realZenity ? cookies.string() : std::string());
    const fs::path save = root.path() / "Game" / "sav" / "sav0100.bin";
    fs::create_directories(save.parent_path());
    const auto original = PatternBytes(2048);
    WriteFileBytes(save, original);
    registry.PutText(kGameKey, "FOLDER", (root.path() / "Game").string());

    ChildSpec spec;
    spec.argv = {Program().string()};
    spec.workingFolder = root.path();
    spec.environment = {{"KOLVETX_UI", ""},          {"PATH", tools.string()}, {"LC_ALL", "C.UTF-8"},
                        {"DISPLAY", display.name()}, {"WAYLAND_DISPLAY", ""},  {"XAUTHORITY", ""},
                        {"HOME", root.text()}};
    const ChildResult result = RunChild(spec);

    EXPECT_EQ(result.exitStatus, 1);
    const std::string start = "kolvetx: Cannot show anything: the dialog tool could not open the display \"" +
                              display.name() + "\" (zenity ended with status ";
    EXPECT_TRUE(result.err.starts_with(start)) << result.err;
    EXPECT_TRUE(
        result.err.ends_with(") and no terminal is attached, so nothing was changed. Run kolvetx on the "
                             "desktop it was started from, or from a terminal.\n"))
        << result.err;
    EXPECT_NE(result.err.find(GetParam().toolSaid), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_EQ(ReadFileBytes(save), original);
    std::vector<fs::path> beside;
    for (const auto& entry : fs::directory_iterator(save.parent_path())) beside.push_back(entry.path());
    EXPECT_EQ(beside, std::vector<fs::path>{save});
    EXPECT_FALSE(fs::exists(tools / "call1")) << "a dialog was started";
}

INSTANTIATE_TEST_SUITE_P(Refused, RefusedDisplay,
                         testing::Values(RefusedDisplayCase{"NoCookie", true, "cannot open display"},
                                         RefusedDisplayCase{"ToolFails", false, "status 255)"}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- The real zenity ----------------------------------------------------------------------

// Runs a command line of test tools (no user text in it) and gives its output.
std::string Output(const std::string& command) {
    // Empty both when the command could not be started and when it printed nothing; its exit
    // status is not looked at. Callers take an empty result as "not found". Newlines at the end
    // are dropped so that a window id can go straight into the next command.
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        pclose(pipe);
    }
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

class RealZenity : public testing::Test {
protected:
    VirtualDisplay display{"1280x1024x24"};
    ScratchRegistry registry;
    TempFolder root;
    // With the variable set the pictures land in the folder it names; otherwise they go under
    // root, which must therefore be declared first.
    const fs::path shots = std::getenv("KOLVETX_SCREENSHOTS") ? fs::path(std::getenv("KOLVETX_SCREENSHOTS"))
                                                              : root.path() / "shots";

    void SetUp() override { fs::create_directories(shots); }

    std::string X(const std::string& command) const {
        return Output("DISPLAY=" + display.name() + " timeout 30 " + command + " 2>/dev/null");
    }
    // The newest window titled KolvetX, once it is drawn, with the keyboard
    // on it: GTK ignores keys sent to a window, so they go as typed ones.
    std::string WaitForWindow() const {
        const std::string window = X("xdotool search --sync --onlyvisible --name '^KolvetX' | tail -n 1");
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        if (!window.empty()) {
            X("xdotool windowfocus --sync " + window);
            shown_.insert(X("xdotool getwindowpid " + window));
        }
        return window;
    }
    // The newest window titled KolvetX of a process not seen before: the box
    // an answer leads to, never a dialog still closing (on a loaded machine
    // an earlier box can linger behind the last), however long the box takes
    // to come (a window's id may be used again).
    std::string WaitForWindowAfter(const std::string& previous) const {
        shown_.insert(X("xdotool getwindowpid " + previous));
        for (int tries = 0; tries < 240; ++tries) {
            std::istringstream windows(X("xdotool search --onlyvisible --name '^KolvetX'"));
            std::string window;
            std::string newest;
            std::string newestProcess;
            while (std::getline(windows, window)) {
                if (window.empty()) continue;
                const std::string process = X("xdotool getwindowpid " + window);
                if (!shown_.contains(process)) {
                    newest = window;
                    newestProcess = process;
                }
            }
            if (!newest.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
                X("xdotool windowfocus --sync " + newest);
                shown_.insert(newestProcess);
                return newest;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return {};
    }
    // The processes whose windows a test has seen already.
    mutable std::set<std::string> shown_;
    void Screenshot(const std::string& name) const {
        X("import -window root '" + (shots / "full.png").string() + "'");
        // The dialog sits in the middle of the screen, with no window manager to frame it.
        Output("convert '" + (shots / "full.png").string() +
               "' -trim +repage -bordercolor '#303030' -border 12 '" + (shots / name).string() + "'");
        fs::remove(shots / "full.png");
    }

    ChildResult RunProgram(const fs::path& folder) const {
        ChildSpec spec;
        spec.argv = {Program().string()};
        spec.workingFolder = folder;
        spec.environment = {{"DISPLAY", display.name()},
                            {"KOLVETX_UI", ""},
                            {"LC_ALL", "C.UTF-8"},
                            {"HOME", HomeWithThePrefix(root.path())}};
        spec.timeout = std::chrono::seconds(90);
        return RunChild(spec);
    }
};

TEST_F(RealZenity, MessageBoxIsReadAndAnswered) {
    const fs::path save = root.path() / "Game" / "sav" / "sav0100.bin";
    fs::create_directories(save.parent_path());
    const auto original = PatternBytes(1024);
    WriteFileBytes(save, original);
    registry.PutText(kGameKey, "FOLDER", (root.path() / "Game").string());

    auto run = std::async(std::launch::async, [&] { return RunProgram(root.path()); });
    const std::string window = WaitForWindow();
    ASSERT_FALSE(window.empty()) << "no window titled KolvetX";
    EXPECT_EQ(X("xdotool getwindowname " + window), "KolvetX");
    Screenshot("linux-finished.png");
    // The box's text, copied out of its selectable label.
    X("xdotool key shift+Tab ctrl+a ctrl+c");
    const std::string text = X("xclip -o -selection clipboard");
    // Back to the OK button, and press it.
    X("xdotool key Tab Return");
    const ChildResult result = run.get();
    EXPECT_EQ(text, "終了しました。\n\n" + FinishedNote(save, true));
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(ReadFileBytes(save), Patched(original));
}

// Whether a process runs (a zombie's window is gone: it has ended).
bool Running(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

// The process that started pid: the run, for its dialog.
pid_t ParentOf(const std::string& pid) {
    std::ifstream stat("/proc/" + pid + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 2));
    char state = 0;
    pid_t parent = -1;
    rest >> state >> parent;
    return parent;
}

// A signal that ends the run while its finished dialog is shown ends the
// dialog with it: none stays on the screen after the run.
class RealZenityInterrupted : public RealZenity, public testing::WithParamInterface<int> {};

TEST_P(RealZenityInterrupted, EndsTheDialogWithTheRun) {
    const fs::path save = root.path() / "Game" / "sav" / "sav0100.bin";
    fs::create_directories(save.parent_path());
    const auto original = PatternBytes(1024);
    WriteFileBytes(save, original);
    registry.PutText(kGameKey, "FOLDER", (root.path() / "Game").string());

    auto run = std::async(std::launch::async, [&] { return RunProgram(root.path()); });
    const std::string window = WaitForWindow();
    ASSERT_FALSE(window.empty()) << "no window titled KolvetX";
    const std::string dialog = X("xdotool getwindowpid " + window);
    ASSERT_TRUE(Running(dialog)) << dialog;
    const pid_t program = ParentOf(dialog);
    ASSERT_GT(program, 1);
    ASSERT_EQ(kill(program, GetParam()), 0);
    const ChildResult result = run.get();
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_EQ(ReadFileBytes(save), Patched(original));
    bool gone = false;
    for (int tries = 0; tries < 40 && !gone; ++tries) {
        gone = !Running(dialog) && X("xdotool search --onlyvisible --name '^KolvetX$'").empty();
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    EXPECT_TRUE(gone) << "the dialog " << dialog << " outlived the run";
}

INSTANTIATE_TEST_SUITE_P(Signals, RealZenityInterrupted, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& row) { return std::string(sigabbrev_np(row.param)); });

// The refusal's box with its note below, in the one dialog.
TEST_F(RealZenity, RefusalShowsWhyInTheSameDialog) {
    const fs::path save = root.path() / "Game" / "sav" / "sav0100.bin";
    fs::create_directories(save.parent_path());
    const auto original = PatternBytes(1024);
    WriteFileBytes(save, original);
    fs::permissions(save, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    registry.PutText(kGameKey, "FOLDER", (root.path() / "Game").string());

    auto run = std::async(std::launch::async, [&] { return RunProgram(root.path()); });
    const std::string window = WaitForWindow();
    ASSERT_FALSE(window.empty()) << "no window titled KolvetX";
    Screenshot("linux-delete-failed.png");
    X("xdotool key shift+Tab ctrl+a ctrl+c");
    const std::string text = X("xclip -o -selection clipboard");
    X("xdotool key Tab Return");
    const ChildResult result = run.get();
    EXPECT_EQ(text,
              "ファイルの削除に失敗しました。\n\nThe save is a read-only file (no write permission); make it "
              "writable, then run again. Nothing was changed.");
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_EQ(ReadFileBytes(save), original);
}

TEST_F(RealZenity, FileIsPickedAndPatched) {
    registry.PutText(kGameKey, "FOLDER", (root.path() / "Game").string());  // no save there
    // The dialog opens here and shows the name as it is; the files are seen
    // through the filter, which matches regardless of case.
    const fs::path start = root.path() / "R&D <old>";
    fs::create_directories(start);
    const auto original = PatternBytes(2048);
    WriteFileBytes(start / "SAV0100.BIN", original);
    WriteFileBytes(start / "other.bin", original);
    // Picked elsewhere: a Windows path cannot hold "<" or ">".
    const fs::path picked = root.path() / "picked" / "Sav0100.bin";
    fs::create_directories(picked.parent_path());
    WriteFileBytes(picked, original);

    auto run = std::async(std::launch::async, [&] { return RunProgram(start); });
    std::string window = WaitForWindow();
    ASSERT_FALSE(window.empty()) << "no file dialog";
    EXPECT_EQ(X("xdotool getwindowname " + window),
              "KolvetX: The save is not at \"" + (root.path() / "Game").string() +
                  "\\sav\\sav0100.bin\", where the registry points; choose the file sav0100.bin.");
    Screenshot("linux-open-dialog.png");
    // Type the file's path into the dialog's location field.
    X("xdotool key ctrl+l");
    X("xdotool type --delay 20 '" + picked.string() + "'");
    X("xdotool key Return");
    window = WaitForWindowAfter(window);
    ASSERT_FALSE(window.empty()) << "no box after the file dialog";
    X("xdotool key Return");
    const ChildResult result = run.get();
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(ReadFileBytes(picked), Patched(original));
    EXPECT_EQ(ReadFileBytes(picked.string() + ".bak"), original);
}

TEST_F(RealZenity, PrefixIsChosenFromTheList) {
    const TwoPrefixHome home;
    ChildSpec spec;
    spec.argv = {Program().string()};
    spec.workingFolder = home.root.path();
    spec.environment = home.Environment();
    spec.environment["DISPLAY"] = display.name();
    spec.environment["KOLVETX_UI"] = "";
    spec.timeout = std::chrono::seconds(90);

    // The lambda holds spec by reference, so spec must not be changed from here until run.get()
    // has returned.
    auto run = std::async(std::launch::async, [&] { return RunChild(spec); });
    std::string window = WaitForWindow();
    ASSERT_FALSE(window.empty()) << "no list of prefixes";
    // The last row, the folder in ~/Games, picked by the keyboard.
    X("xdotool key End");
    // Lets the list redraw with the new row selected before the picture is taken and Return
    // accepts it.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Screenshot("linux-prefix-list.png");
    X("xdotool key Return");
    window = WaitForWindowAfter(window);
    ASSERT_FALSE(window.empty()) << "no box after the list";
    X("xdotool key Return");
    const ChildResult result = run.get();
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(ReadFileBytes(home.gamesSave), Patched(home.original));
    EXPECT_EQ(ReadFileBytes(home.bottleSave), home.original);
}

// No prefix holds the game: the registry's last box holds the hint below its
// text; the folder choice, killed, is told in a box of its own, and nothing changes.
TEST_F(RealZenity, NoPrefixHintInTheLastBoxAndAKilledChoiceIsTold) {
    const fs::path home = root.path() / "home";
    fs::create_directories(home);
    ChildSpec spec;
    spec.argv = {Program().string()};
    spec.workingFolder = root.path();
    spec.environment = {{"DISPLAY", display.name()},
                        {"KOLVETX_UI", ""},
                        {"LC_ALL", "C.UTF-8"},
                        {"HOME", home.string()},
                        {"XDG_CURRENT_DESKTOP", ""}};
    spec.timeout = std::chrono::seconds(120);
    auto run = std::async(std::launch::async, [&] { return RunChild(spec); });

    const std::string code = WaitForWindow();
    ASSERT_FALSE(code.empty()) << "no window titled KolvetX";
    X("xdotool key shift+Tab ctrl+a ctrl+c");
    const std::string codeText = X("xclip -o -selection clipboard");
    X("xdotool key Tab Return");
    const std::string registryBox = WaitForWindowAfter(code);
    ASSERT_FALSE(registryBox.empty()) << "no second box";
    Screenshot("linux-registry-error.png");
    X("xdotool key shift+Tab ctrl+a ctrl+c");
    const std::string registryText = X("xclip -o -selection clipboard");
    X("xdotool key Tab Return");
    const std::string choice = WaitForWindowAfter(registryBox);
    ASSERT_FALSE(choice.empty()) << "no folder choice";
    const std::string choiceTitle = X("xdotool getwindowname " + choice);
    Output("kill -KILL " + X("xdotool getwindowpid " + choice));
    const std::string told = WaitForWindowAfter(choice);
    ASSERT_FALSE(told.empty()) << "the killed choice was not told";
    X("xdotool key shift+Tab ctrl+a ctrl+c");
    const std::string toldText = X("xclip -o -selection clipboard");
    X("xdotool key Tab Return");
    const ChildResult result = run.get();

    const std::string systemReg = std::string(std::getenv("WINEPREFIX")) + "/system.reg";
    EXPECT_EQ(codeText, "2");
    EXPECT_EQ(registryText,
              "レジストリのオープンに失敗しました。\n\nThe game was looked for in the registry file \"" +
                  systemReg +
                  "\". If the game is installed in another Wine prefix, choose that prefix's folder "
                  "in the next dialog.");
    EXPECT_EQ(choiceTitle, "KolvetX: the Wine prefix the game is installed in");
    EXPECT_EQ(
        toldText,
        "The folder choice dialog could not be shown (zenity was stopped by signal 9), so no Wine prefix "
        "was chosen; nothing was changed.");
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_TRUE(result.err.find("cannot show the desktop dialog: zenity was stopped by signal 9") !=
                std::string::npos)
        << result.err;
}

}  // namespace
