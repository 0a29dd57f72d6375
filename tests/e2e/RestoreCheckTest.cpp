// The Linux program's words after a run, kolvetx --restore and kolvetx --check,
// as a player runs them: real files, a real prefix registry, both languages.
#include "ChildProcess.h"
#include "ScratchRegistry.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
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

const std::map<std::string, std::string> kEnglish = {{"LC_ALL", "C.UTF-8"}};
const std::map<std::string, std::string> kJapanese = {{"LC_ALL", "ja_JP.UTF-8"}};

// A game install with its save, and the registry that names it.
struct Install {
    ScratchRegistry registry;
    TempFolder root;
    fs::path game = root.path() / "Game";
    fs::path folder = game / "sav";
    fs::path save = folder / "sav0100.bin";
    fs::path backup = save.string() + ".bak";
    std::vector<std::uint8_t> original = PatternBytes(4096);

    Install() {
        fs::create_directories(folder);
        WriteFileBytes(save, original);
        registry.PutText(kGameKey, "FOLDER", game.string());
    }

    // program: whether arguments follow the program, or are the whole command.
    ChildResult Run(std::vector<std::string> arguments,
                    const std::map<std::string, std::string>& language = kEnglish,
                    bool program = true) const {
        ChildSpec spec;
        if (program) spec.argv = {Program().string()};
        spec.argv.insert(spec.argv.end(), arguments.begin(), arguments.end());
        spec.workingFolder = root.path();
        spec.environment = {{"KOLVETX_UI", "terminal"}};
        for (const auto& [name, value] : language) spec.environment[name] = value;
        spec.timeout = std::chrono::seconds(60);
        return RunChild(spec);
    }

    // Patched by a run of the program, the original then in .bak.
    void PatchedByARun() const {
        const ChildResult result = Run({});
        ASSERT_EQ(result.exitStatus, 0) << result.err;
        ASSERT_EQ(ReadFileBytes(backup), original);
    }

    std::vector<fs::path> Beside() const {
        std::vector<fs::path> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
};

struct Times {
    timespec access, modification, change;
    ino_t inode;
};

Times TimesOf(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(stat(file.c_str(), &info), 0) << file;
    return {info.st_atim, info.st_mtim, info.st_ctim, info.st_ino};
}

bool operator==(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

void ExpectSameTimes(const Times& before, const Times& after, const std::string& what) {
    EXPECT_TRUE(before.access == after.access) << what << ": access time moved";
    EXPECT_TRUE(before.modification == after.modification) << what << ": modification time moved";
    EXPECT_TRUE(before.change == after.change) << what << ": change time moved";
    EXPECT_EQ(before.inode, after.inode) << what << ": replaced";
}

// An access time a day before the modification time: any read the kernel
// times (strictatime, and relatime too, as the access is older) moves it.
void SetOldAccessTime(const fs::path& file) {
    struct stat info {};
    ASSERT_EQ(stat(file.c_str(), &info), 0);
    const timespec times[2] = {{info.st_mtim.tv_sec - 86400, 0}, {0, UTIME_OMIT}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// ---- The note after "finished" -----------------------------------------------------------

TEST(FinishedNote, NamesTheSaveItsBackupAndTheUndoInBothLanguages) {
    Install install;
    const std::string save = install.save.string();
    // A home whose ~/.wine is the run's prefix: a plain restore in a new shell reaches this save.
    const fs::path home = install.root.path() / "home";
    fs::create_directories(home);
    fs::create_directory_symlink(std::getenv("WINEPREFIX"), home / ".wine");
    std::map<std::string, std::string> english = kEnglish;
    std::map<std::string, std::string> japanese = kJapanese;
    english["HOME"] = japanese["HOME"] = home.string();
    const ChildResult first = install.Run({}, english);
    EXPECT_EQ(first.exitStatus, 0) << first.err;
    // The box's line exactly, then the note on a line of its own that does not start as a box.
    EXPECT_EQ(first.err, "KolvetX: 終了しました。\nPatched \"" + save + "\"; the original is in \"" + save +
                             ".bak\". To undo: kolvetx --restore\n");
    ASSERT_EQ(install.Run({"--restore"}, english).exitStatus, 0);
    const ChildResult second = install.Run({}, japanese);
    EXPECT_EQ(second.err, "KolvetX: 終了しました。\n「" + save + "」にパッチを当てました。元のデータは「" +
                              save + ".bak」にあります。元に戻すには: kolvetx --restore\n");
}

// WINEPREFIX lasts for this run only: where a new shell's plain restore would
// go to another prefix (~/.wine, holding the game too), the undo names the save.
TEST(FinishedNote, NamesTheSaveWhenAPlainRestoreWouldGoElsewhere) {
    Install install;
    const std::string save = install.save.string();
    const fs::path home = install.root.path() / "home";
    fs::create_directories(home / ".wine" / "drive_c");
    std::ofstream(home / ".wine" / "system.reg")
        << "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n\n"
           "[Software\\\\Wow6432Node\\\\Pelquin\\\\KOLVET] 1700000000\n#time=1da1393ac8f1e00\n"
           "\"FOLDER\"=\"C:\\\\Other\"\n";
    std::map<std::string, std::string> english = kEnglish;
    english["HOME"] = home.string();
    const ChildResult result = install.Run({}, english);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    // A restore of this save alone would not check the run's prefix for the game: it is named too.
    const std::string prefix = std::getenv("WINEPREFIX");
    EXPECT_EQ(result.err, "KolvetX: 終了しました。\nPatched \"" + save + "\"; the original is in \"" + save +
                              ".bak\". To undo: kolvetx --restore --prefix '" + prefix + "' '" + save +
                              "'\n");
    // That command, in a shell without WINEPREFIX, undoes this very save.
    english["WINEPREFIX"] = "";
    const ChildResult undo = install.Run({"--restore", "--prefix", prefix, save}, english);
    EXPECT_EQ(undo.exitStatus, 0) << undo.err;
    EXPECT_EQ(ReadFileBytes(install.save), install.original);
}

TEST(FinishedNote, SaysTheSaveHeldThePatchAlready) {
    Install install;
    WriteFileBytes(install.save, Patched(install.original));
    const std::string save = install.save.string();
    // No backup: a run over a patched save writes none.
    const ChildResult first = install.Run({});
    EXPECT_EQ(first.exitStatus, 0) << first.err;
    EXPECT_EQ(first.err,
              "KolvetX: 終了しました。\n\"" + save +
                  "\" held the patch already before this run, so no byte of it changed; there is no "
                  "backup \"" +
                  save + ".bak\".\n");
    EXPECT_FALSE(fs::exists(install.backup));
    // An older backup stays as it was, and is what --restore would put back.
    WriteFileBytes(install.backup, install.original);
    const ChildResult second = install.Run({}, kJapanese);
    EXPECT_EQ(second.exitStatus, 0) << second.err;
    EXPECT_EQ(second.err, "KolvetX: 終了しました。\n「" + save +
                              "」にはこの実行の前からパッチが当たっていたため、内容は変わっていません。「" +
                              save +
                              ".bak」もそのままです。そのファイルに戻すには: kolvetx --restore --prefix '" +
                              std::getenv("WINEPREFIX") + "' '" + save + "'\n");
    EXPECT_EQ(ReadFileBytes(install.backup), install.original);
    // A backup that holds the patch as well is no undo --restore would take.
    WriteFileBytes(install.backup, Patched(install.original));
    const ChildResult third = install.Run({});
    EXPECT_EQ(third.exitStatus, 0) << third.err;
    EXPECT_EQ(third.err,
              "KolvetX: 終了しました。\n\"" + save +
                  "\" held the patch already before this run, so no byte of it changed; its backup \"" +
                  save +
                  ".bak\" holds the patch too, so it is no original to go back to, and it was left "
                  "as it was.\n");
    EXPECT_EQ(ReadFileBytes(install.backup), Patched(install.original));
    EXPECT_NE(install.Run({"--restore"}).exitStatus, 0) << "the note offered no undo, and there is none";
    // Nor is one of another length.
    const std::string notUsable =
        "KolvetX: 終了しました。\n\"" + save +
        "\" held the patch already before this run, so no byte of it changed; \"" + save +
        ".bak\" is no backup of it that can be put back (kolvetx --check tells why), and "
        "it was left as it was.\n";
    WriteFileBytes(install.backup, std::vector<std::uint8_t>(100, 1));
    const ChildResult shorter = install.Run({});
    EXPECT_EQ(shorter.exitStatus, 0) << shorter.err;
    EXPECT_EQ(shorter.err, notUsable);
    // A link at the backup's name to elsewhere is no backup either, and is no "none".
    fs::remove(install.backup);
    fs::create_symlink(install.root.path() / "elsewhere.bin", install.backup);
    const ChildResult elsewhere = install.Run({});
    EXPECT_EQ(elsewhere.exitStatus, 0) << elsewhere.err;
    EXPECT_EQ(elsewhere.err, notUsable);
    // A link to the save, or a hard link of it, is the save itself, and no undo is offered.
    for (const bool hard : {false, true}) {
        fs::remove(install.backup);
        hard ? fs::create_hard_link(install.save, install.backup)
             : fs::create_symlink("sav0100.bin", install.backup);
        const ChildResult linked = install.Run({}, hard ? kJapanese : kEnglish);
        EXPECT_EQ(linked.exitStatus, 0) << linked.err;
        EXPECT_EQ(
            linked.err,
            hard ? "KolvetX: 終了しました。\n「" + save +
                       "」にはこの実行の前からパッチが当たっていたため、内容は変わっていません。「" + save +
                       ".bak」は戻すためのコピーではありません: この実行の前はセーブそのもの "
                       "(同じファイルへのリンク) でした。そのままにしてあります。\n"
                 : "KolvetX: 終了しました。\n\"" + save +
                       "\" held the patch already before this run, so no byte of it changed; \"" + save +
                       ".bak\" is no copy to go back to: before this run it was the save itself (a link to "
                       "the same file), and it was left as it was.\n");
        EXPECT_EQ(ReadFileBytes(install.save), Patched(install.original));
    }
}

// ---- The note with "ファイルの削除に失敗しました。" ---------------------------------------------

struct RefusedCase {
    const char* name;
    const char* english;  // the note, after the box's line
    const char* japanese;
};

void PrintTo(const RefusedCase& row, std::ostream* out) { *out << row.name; }

class DeleteFailedNote : public testing::TestWithParam<RefusedCase> {};

// Only the reason that applies, and "nothing was changed" as the write-back found it.
TEST_P(DeleteFailedNote, SaysWhyAndThatNothingChanged) {
    const RefusedCase& row = GetParam();
    Install install;
    const std::string name = row.name;
    std::optional<int> held;
    if (name == "ReadOnlyFile") {
        ASSERT_EQ(chmod(install.save.c_str(), 0444), 0);
    } else if (name == "GameHasItOpen") {
        // As the game holds its save: open for writing by another process (this one).
        held = open(install.save.c_str(), O_RDWR);
        ASSERT_GE(*held, 0);
    } else if (name == "ReadOnlyDrive") {
        if (mount("tmpfs", install.folder.c_str(), "tmpfs", 0, "size=1m") != 0)
            GTEST_SKIP() << "cannot mount a file system here: " << std::strerror(errno);
        WriteFileBytes(install.save, install.original);
        ASSERT_EQ(mount(nullptr, install.folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
            << std::strerror(errno);
    }
    for (const auto& [language, note] :
         {std::pair{kEnglish, row.english}, std::pair{kJapanese, row.japanese}}) {
        const ChildResult result = install.Run({}, language);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.err, std::string("KolvetX: ファイルの削除に失敗しました。\n") + note + "\n");
        EXPECT_EQ(ReadFileBytes(install.save), install.original);
        EXPECT_EQ(install.Beside(), std::vector<fs::path>{"sav0100.bin"});
    }
    if (held) close(*held);
    if (name == "ReadOnlyDrive") umount(install.folder.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, DeleteFailedNote,
    testing::Values(
        RefusedCase{
            "ReadOnlyFile",
            "The save is a read-only file (no write permission); make it writable, then run again. "
            "Nothing was changed.",
            "セーブは読み取り専用のファイルです (書き込みの許可がありません)。書き込めるようにしてから、"
            "もう一度実行してください。何も変更していません。"},
        RefusedCase{
            "GameHasItOpen",
            "Another program, such as the game, has the save open: close the game and run again. "
            "Nothing was changed.",
            "ゲームなど他のプログラムがセーブを開いています。ゲームを終了してから、もう一度実行してください。"
            "何も変更していません。"},
        RefusedCase{
            "ReadOnlyDrive",
            "The save is on a drive mounted read-only, where no file can change. Nothing was changed.",
            "セーブは読み取り専用でマウントされたドライブにあり、ファイルを変更できません。"
            "何も変更していません。"}),
    [](const auto& row) { return std::string(row.param.name); });

// An older backup beside the save is not "changed" by a refused run either.
TEST(DeleteFailedNoteBackup, AnOlderBackupStaysAndIsNotNamed) {
    Install install;
    WriteFileBytes(install.backup, PatternBytes(100));
    ASSERT_EQ(chmod(install.save.c_str(), 0444), 0);
    const ChildResult result = install.Run({});
    EXPECT_EQ(result.err,
              "KolvetX: ファイルの削除に失敗しました。\nThe save is a read-only file (no write permission); "
              "make it "
              "writable, then run again. Nothing was changed.\n");
    EXPECT_EQ(ReadFileBytes(install.backup), PatternBytes(100));
}

// ---- The file prompt says why it asks -----------------------------------------------------

TEST(FilePrompt, NamesThePathTheRegistryGivesInBothLanguages) {
    Install install;
    fs::remove(install.save);
    const std::string registryPath = install.game.string() + "\\sav\\sav0100.bin";
    // An empty line cancels.
    for (const auto& [language, why] :
         {std::pair{kEnglish,
                    "The save is not at \"" + registryPath +
                        "\", where the registry points; choose the file sav0100.bin.\nOpen a file: "},
          std::pair{kJapanese,
                    "セーブはレジストリが示す「" + registryPath +
                        "」にありません。ファイル sav0100.bin を選んでください。\nファイルを開く: "}}) {
        const ChildResult result = install.Run({}, language);
        EXPECT_EQ(result.exitStatus, 2);
        EXPECT_TRUE(result.err.starts_with(why)) << result.err;
    }
    EXPECT_TRUE(install.Beside().empty());
}

// An answer that is no file the program can open is named for what it is, and asked again.
TEST(FilePrompt, SaysWhatAnAnswerIsAndAsksAgain) {
    Install install;
    fs::remove(install.save);
    const fs::path loop = install.folder / "loop.bin";
    fs::create_symlink("loop.bin", loop);
    const fs::path locked = install.root.path() / "locked.bin";
    WriteFileBytes(locked, {1});
    ASSERT_EQ(chmod(locked.c_str(), 0), 0);
    struct Row {
        std::map<std::string, std::string> language;
        std::string typed;
        std::string said;
        bool asUser;
    };
    const std::string home = install.root.text();
    for (
        const Row& row : {
            Row{kEnglish, "~", home + ": is a folder, not a file. Try again, or an empty line cancels.\n",
                false},
            Row{kJapanese, "~/Game",
                home +
                    "/Game: ファイルではなくフォルダーです。もう一度入力するか、空行で取り消してください。\n",
                false},
            Row{kEnglish, loop.string(),
                loop.string() + ": cannot be read: Too many levels of symbolic links. Try again, or an empty "
                                "line cancels.\n",
                false},
            Row{kJapanese, loop.string(),
                loop.string() + ": 読み込めません: Too many levels of symbolic links。もう一度入力するか、"
                                "空行で取り消してください。\n",
                false},
            Row{kEnglish, "absent.bin",
                home + "/absent.bin: file not found. Try again, or an empty line cancels.\n", false},
            Row{kJapanese, "absent.bin",
                home +
                    "/absent.bin: ファイルが見つかりません。もう一度入力するか、空行で取り消してください。\n",
                false},
            // Root reads any file: the account that cannot.
            Row{kEnglish, locked.string(),
                locked.string() +
                    ": cannot be read: Permission denied. Try again, or an empty line cancels.\n",
                true},
        }) {
        ChildSpec spec;
        if (row.asUser) {
            // The account owns the registry it opens for writing, and nothing else.
            for (const auto& entry : fs::recursive_directory_iterator(std::getenv("WINEPREFIX")))
                ASSERT_EQ(lchown(entry.path().c_str(), 1234, 1234), 0);
            ASSERT_EQ(chown(std::getenv("WINEPREFIX"), 1234, 1234), 0);
            spec.argv = {"setpriv", "--reuid=1234", "--regid=1234", "--clear-groups"};
        }
        spec.argv.push_back(Program().string());
        spec.workingFolder = install.root.path();
        spec.environment = {{"KOLVETX_UI", "terminal"}, {"HOME", home}};
        for (const auto& [name, value] : row.language) spec.environment[name] = value;
        // The answer, then an empty line: a cancel.
        spec.input = row.typed + "\n\n";
        spec.timeout = std::chrono::seconds(60);
        const ChildResult result = RunChild(spec);
        EXPECT_EQ(result.exitStatus, 2) << result.err;
        // Input that is not typed is not echoed: the program ends the prompt's line.
        EXPECT_TRUE(Contains(result.err, "> \n" + row.said)) << result.err;
        // Asked again: the prompt's mark follows, and the empty line ends it.
        EXPECT_TRUE(Contains(result.err, row.said + "> \n")) << result.err;
    }
    EXPECT_EQ(install.Beside(), std::vector<fs::path>{"loop.bin"});
}

// The command line's refusal in the player's language.
TEST(CommandLineLanguage, UnknownArgumentInJapanese) {
    Install install;
    const ChildResult result = install.Run({"-x"}, kJapanese);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_TRUE(result.err.starts_with("kolvetx: 不明な引数です: '-x'\n使い方: kolvetx")) << result.err;
    const ChildResult prefix = install.Run({"--prefix"}, kJapanese);
    EXPECT_EQ(prefix.exitStatus, 1);
    EXPECT_TRUE(
        prefix.err.starts_with("kolvetx: '--prefix' の後にフォルダーを指定してください\n使い方: kolvetx"))
        << prefix.err;
    EXPECT_EQ(ReadFileBytes(install.save), install.original);
}

// ---- kolvetx --restore -------------------------------------------------------------------

TEST(Restore, PutsTheOriginalBackAndLeavesTheBackupAsItIs) {
    Install install;
    install.PatchedByARun();
    // Another account's save in a mode of its own: the restored file keeps both.
    ASSERT_EQ(chown(install.save.c_str(), 1234, 1235), 0);
    ASSERT_EQ(chmod(install.save.c_str(), 0640), 0);
    const Times backupBefore = TimesOf(install.backup);
    const ChildResult result = install.Run({"--restore"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "KolvetX: \"" + install.save.string() + "\" holds the original again, from \"" +
                              install.backup.string() + "\", which is left as it is.\n");
    EXPECT_EQ(ReadFileBytes(install.save), install.original);
    EXPECT_EQ(ReadFileBytes(install.backup), install.original);
    ExpectSameTimes(backupBefore, TimesOf(install.backup), ".bak");
    struct stat info {};
    ASSERT_EQ(stat(install.save.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 1234u);
    EXPECT_EQ(info.st_gid, 1235u);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(install.Beside(), (std::vector<fs::path>{"sav0100.bin", "sav0100.bin.bak"}));
    // Once more: the save holds the backup's bytes already.
    const ChildResult again = install.Run({"--restore", install.save.string()}, kJapanese);
    EXPECT_EQ(again.exitStatus, 0) << again.err;
    EXPECT_EQ(again.err, "KolvetX: 「" + install.save.string() + "」はバックアップ「" +
                             install.backup.string() + "」と同じ内容でした。内容はそのままです。\n");
}

TEST(Restore, OfASaveNamedOnTheCommandLineInJapanese) {
    TempFolder root;
    const fs::path save = root.path() / "コピー" / "sav0100.bin";
    fs::create_directories(save.parent_path());
    const auto original = PatternBytes(2048);
    WriteFileBytes(save, Patched(original));
    WriteFileBytes(save.string() + ".bak", original);
    ChildSpec spec;
    spec.argv = {Program().string(), "--restore", "sav0100.bin"};
    spec.workingFolder = save.parent_path();
    spec.environment = {{"KOLVETX_UI", "terminal"},
                        {"LC_ALL", "ja_JP.UTF-8"},
                        {"WINEPREFIX", ""},
                        {"HOME", (root.path() / "empty").string()}};
    const ChildResult result = RunChild(spec);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.err, "KolvetX: 「" + save.string() + "」を「" + save.string() +
                              ".bak」の元のデータに戻しました。「" + save.string() +
                              ".bak」はそのまま残してあります。\n");
    EXPECT_EQ(ReadFileBytes(save), original);
}

struct RefusalCase {
    const char* name;
    // What .bak holds, made from the original; nothing: no .bak at all.
    std::optional<std::vector<std::uint8_t>> (*backup)(const std::vector<std::uint8_t>& original);
    const char* english;  // "{save}" and "{bak}" stand for the paths
    const char* japanese;
};

void PrintTo(const RefusalCase& row, std::ostream* out) { *out << row.name; }

std::string Filled(std::string text, const Install& install) {
    for (const auto& [mark, value] : {std::pair{std::string("{save}"), install.save.string()},
                                      std::pair{std::string("{bak}"), install.backup.string()}}) {
        for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark))
            text.replace(at, mark.size(), value);
    }
    return text;
}

class RestoreRefuses : public testing::TestWithParam<RefusalCase> {};

TEST_P(RestoreRefuses, ChangingNothing) {
    const RefusalCase& row = GetParam();
    Install install;
    WriteFileBytes(install.save, Patched(install.original));
    const auto backup = row.backup(install.original);
    if (backup) WriteFileBytes(install.backup, *backup);
    const Times saveBefore = TimesOf(install.save);
    const auto beside = install.Beside();
    for (const auto& [language, expected] :
         {std::pair{kEnglish, row.english}, std::pair{kJapanese, row.japanese}}) {
        const ChildResult result = install.Run({"--restore"}, language);
        EXPECT_EQ(result.exitStatus, 1) << result.err;
        EXPECT_EQ(result.err, "KolvetX: " + Filled(expected, install) + "\n");
        EXPECT_EQ(ReadFileBytes(install.save), Patched(install.original));
        if (backup) {
            EXPECT_EQ(ReadFileBytes(install.backup), *backup);
        }
        EXPECT_EQ(install.Beside(), beside);
        EXPECT_EQ(TimesOf(install.save).inode, saveBefore.inode);
        EXPECT_TRUE(TimesOf(install.save).modification == saveBefore.modification);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Backups, RestoreRefuses,
    testing::Values(
        RefusalCase{"NoBackup",
                    [](const std::vector<std::uint8_t>&) -> std::optional<std::vector<std::uint8_t>> {
                        return std::nullopt;
                    },
                    "There is no backup \"{bak}\" to put back; nothing was changed.",
                    "バックアップ「{bak}」がないため、元に戻せません。何も変更していません。"},
        RefusalCase{
            "OneByteShorter",
            [](const std::vector<std::uint8_t>& original) -> std::optional<std::vector<std::uint8_t>> {
                return std::vector<std::uint8_t>(original.begin(), original.end() - 1);
            },
            "\"{bak}\" is no backup of \"{save}\": it holds 4095 bytes, the save 4096. Nothing was changed.",
            "「{bak}」は「{save}」のバックアップではありません: 「{bak}」は 4095 バイト、セーブは 4096 "
            "バイトです。何も変更していません。"},
        // The bytes just outside the patched range on either side.
        RefusalCase{
            "DiffersAt607",
            [](const std::vector<std::uint8_t>& original) -> std::optional<std::vector<std::uint8_t>> {
                auto bytes = original;
                bytes[607] ^= 1;
                return bytes;
            },
            "\"{bak}\" is no backup of \"{save}\": they differ at offset 607, outside the patched bytes "
            "608-991. Nothing was changed.",
            "「{bak}」は「{save}」のバックアップではありません: パッチの範囲 (608-991) の外のオフセット 607 "
            "で内容が異なります。何も変更していません。"},
        RefusalCase{
            "DiffersAt992",
            [](const std::vector<std::uint8_t>& original) -> std::optional<std::vector<std::uint8_t>> {
                auto bytes = original;
                bytes[992] ^= 0x80;
                return bytes;
            },
            "\"{bak}\" is no backup of \"{save}\": they differ at offset 992, outside the patched bytes "
            "608-991. Nothing was changed.",
            "「{bak}」は「{save}」のバックアップではありません: パッチの範囲 (608-991) の外のオフセット 992 "
            "で内容が異なります。何も変更していません。"}),
    [](const auto& row) { return std::string(row.param.name); });

// ---- kolvetx --check ---------------------------------------------------------------------

struct CheckCase {
    const char* name;
    bool patched;  // the save holds the patch
    std::optional<std::vector<std::uint8_t>> (*backup)(const std::vector<std::uint8_t>& original);
    const char* lines;  // standard output after the prefix and save lines; "{bak}" stands for the backup
};

void PrintTo(const CheckCase& row, std::ostream* out) { *out << row.name; }

class Check : public testing::TestWithParam<CheckCase> {};

// Every file and the folder keep all their times: the program opens with
// O_NOATIME, which the kernel grants to the files' owner (and to root, as
// these tests may run); access times are set a day before the modification so
// that any other read would move them even under relatime.
TEST_P(Check, TellsWhatARunWouldFindChangingNothing) {
    const CheckCase& row = GetParam();
    Install install;
    if (row.patched) WriteFileBytes(install.save, Patched(install.original));
    const auto backup = row.backup(install.original);
    if (backup) WriteFileBytes(install.backup, *backup);
    // Listed first: a listing reads the folder.
    const auto beside = install.Beside();
    std::vector<fs::path> timed = {install.save, install.folder};
    if (backup) timed.push_back(install.backup);
    for (const auto& file : timed) SetOldAccessTime(file);
    std::vector<Times> before;
    for (const auto& file : timed) before.push_back(TimesOf(file));

    const ChildResult result = install.Run({"--check"});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(result.out, "Wine prefix: " + std::string(std::getenv("WINEPREFIX")) +
                              "\nSave: " + install.save.string() + "\n" + Filled(row.lines, install) +
                              "Windows programs in the prefix: none running\n");
    for (std::size_t i = 0; i < timed.size(); ++i) ExpectSameTimes(before[i], TimesOf(timed[i]), timed[i]);

    // The test can fail: a plain read of the save does move its access time here.
    const int file = open(install.save.c_str(), O_RDONLY);
    ASSERT_GE(file, 0);
    char byte = 0;
    ASSERT_EQ(read(file, &byte, 1), 1);
    close(file);
    EXPECT_EQ(install.Beside(), beside);
    if (TimesOf(install.save).access == before[0].access)
        GTEST_SKIP() << "this file system does not time reads (noatime): only the other times were shown";
}

INSTANTIATE_TEST_SUITE_P(
    Saves, Check,
    testing::Values(
        CheckCase{"NotPatchedNoBackup", false,
                  [](const std::vector<std::uint8_t>&) -> std::optional<std::vector<std::uint8_t>> {
                      return std::nullopt;
                  },
                  "Patch: not yet in the save\nBackup: none (\"{bak}\" does not exist)\n"},
        CheckCase{"PatchedWithTheOriginal", true,
                  [](const std::vector<std::uint8_t>& original) -> std::optional<std::vector<std::uint8_t>> {
                      return original;
                  },
                  "Patch: the save holds it already\nBackup: \"{bak}\" holds the original (same length, same "
                  "bytes outside 608-991)\n"},
        CheckCase{
            "BackupOfAnotherLength", true,
            [](const std::vector<std::uint8_t>& original) -> std::optional<std::vector<std::uint8_t>> {
                auto bytes = original;
                bytes.push_back(0);
                return bytes;
            },
            "Patch: the save holds it already\nBackup: \"{bak}\" is no backup of this save: it holds 4097 "
            "bytes, the save 4096\n"},
        CheckCase{
            "BackupWithOtherBytes", true,
            [](const std::vector<std::uint8_t>& original) -> std::optional<std::vector<std::uint8_t>> {
                auto bytes = original;
                bytes[4095] ^= 1;
                return bytes;
            },
            "Patch: the save holds it already\nBackup: \"{bak}\" is no backup of this save: they differ at "
            "offset 4095, outside 608-991\n"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(CheckWords, InJapaneseAndForASaveNotWhereTheRegistrySays) {
    Install install;
    const ChildResult japanese = install.Run({"--check", install.save.string()}, kJapanese);
    EXPECT_EQ(japanese.exitStatus, 0) << japanese.err;
    EXPECT_EQ(japanese.out, "セーブ: " + install.save.string() +
                                "\nパッチ: セーブにはまだ当たっていません\nバックアップ: ありません (「" +
                                install.backup.string() +
                                "」がありません)\nプレフィックスで動いている Windows プログラム: "
                                "ありません\n");
    fs::remove(install.save);
    const ChildResult asked = install.Run({"--check"});
    EXPECT_EQ(asked.exitStatus, 0) << asked.err;
    EXPECT_TRUE(Contains(
        asked.out, "Save: not at \"" + install.game.string() +
                       "\\sav\\sav0100.bin\", where the registry points; a run would ask for the file\n"))
        << asked.out;
    EXPECT_TRUE(install.Beside().empty());
}

// A save named with no prefix given, where no prefix the search finds (an
// empty home here) has a drive leading to it: no wineserver was looked at,
// so "none running" would claim a look never taken.
TEST(CheckWords, SaysNothingWasCheckedWhereNoPrefixReachesTheSave) {
    Install install;
    const fs::path home = install.root.path() / "home";
    fs::create_directories(home);
    for (const auto& [language, line] :
         {std::pair{"C.UTF-8",
                    "Windows programs in the prefix: no prefix the search finds reaches the save, so "
                    "none was checked\n"},
          std::pair{"ja_JP.UTF-8",
                    "プレフィックスで動いている Windows プログラム: セーブに届くプレフィックスが"
                    "見つからないため、確認していません\n"}}) {
        const ChildResult check =
            install.Run({"--check", install.save.string()},
                        {{"LC_ALL", language}, {"WINEPREFIX", ""}, {"HOME", home.string()}});
        EXPECT_EQ(check.exitStatus, 0) << check.err;
        EXPECT_TRUE(check.out.ends_with(line)) << check.out;
        EXPECT_FALSE(Contains(check.out, "none running")) << check.out;
    }
    EXPECT_EQ(install.Beside(), std::vector<fs::path>{"sav0100.bin"});
}

// ---- A backup that is no original -------------------------------------------------------

struct NoOriginalCase {
    const char* name;
    bool savePatched;
    // Makes .bak of an install whose save holds the original's bytes, or the patch.
    void (*make)(const Install& install);
    const char* check;    // the --check line; "{save}" and "{bak}" stand for the paths
    const char* restore;  // the --restore refusal
};

void PrintTo(const NoOriginalCase& row, std::ostream* out) { *out << row.name; }

class NoOriginal : public testing::TestWithParam<NoOriginalCase> {};

// Nothing a restore could put back is an original: --check says what .bak
// is, and --restore refuses, every file as it was.
TEST_P(NoOriginal, CheckSaysWhatItIsAndRestoreRefusesChangingNothing) {
    const NoOriginalCase& row = GetParam();
    Install install;
    if (row.savePatched) install.PatchedByARun();
    fs::remove(install.backup);
    row.make(install);
    const auto saveBytes = ReadFileBytes(install.save);
    const Times saveBefore = TimesOf(install.save);
    const auto beside = install.Beside();

    const ChildResult check = install.Run({"--check"});
    EXPECT_EQ(check.exitStatus, 0) << check.err;
    EXPECT_TRUE(Contains(check.out, "\n" + Filled(row.check, install) + "\n")) << check.out;
    EXPECT_FALSE(Contains(check.out, "holds the original")) << check.out;

    const ChildResult restore = install.Run({"--restore"});
    EXPECT_EQ(restore.exitStatus, 1) << restore.err;
    EXPECT_EQ(restore.err, "KolvetX: " + Filled(row.restore, install) + "\n");
    EXPECT_EQ(ReadFileBytes(install.save), saveBytes);
    // Read, as a restore reads it, and not written.
    const Times saveAfter = TimesOf(install.save);
    EXPECT_TRUE(saveAfter.modification == saveBefore.modification);
    EXPECT_TRUE(saveAfter.change == saveBefore.change);
    EXPECT_EQ(saveAfter.inode, saveBefore.inode);
    EXPECT_EQ(install.Beside(), beside);
    EXPECT_EQ(fs::is_symlink(install.backup), std::string(row.name) == "SymbolicLinkToTheSave");
}

INSTANTIATE_TEST_SUITE_P(
    Backups, NoOriginal,
    testing::Values(
        // The tester's case: the patched save copied over its backup.
        NoOriginalCase{"CopyOfThePatchedSave", true,
                       [](const Install& install) { fs::copy_file(install.save, install.backup); },
                       "Backup: \"{bak}\" holds the same bytes as the patched save; it is not an original to "
                       "go back to",
                       "\"{bak}\" holds the same bytes as the patched save \"{save}\"; it is not an original "
                       "to go back to. Nothing was changed."},
        // Putting it back would patch the save.
        NoOriginalCase{
            "PatchedBesideAnUnpatchedSave", false,
            [](const Install& install) { WriteFileBytes(install.backup, Patched(install.original)); },
            "Backup: \"{bak}\" holds the patch (bytes 608-991 all 0xFF); it is not an original to "
            "go back to",
            "\"{bak}\" holds the patch (bytes 608-991 all 0xFF); it is not an original of "
            "\"{save}\" to go back to. Nothing was changed."},
        NoOriginalCase{
            "HardLinkToTheSave", true,
            [](const Install& install) { fs::create_hard_link(install.save, install.backup); },
            "Backup: \"{bak}\" is the save itself (a link to the same file), not a copy to go back "
            "to",
            "\"{bak}\" is the save \"{save}\" itself (a link to the same file), not a copy to go "
            "back to. Nothing was changed."},
        NoOriginalCase{
            "SymbolicLinkToTheSave", true,
            [](const Install& install) { fs::create_symlink("sav0100.bin", install.backup); },
            "Backup: \"{bak}\" is the save itself (a link to the same file), not a copy to go back "
            "to",
            "\"{bak}\" is the save \"{save}\" itself (a link to the same file), not a copy to go "
            "back to. Nothing was changed."},
        // What is no file is named as what it is, and never opened to be read.
        NoOriginalCase{"Folder", true, [](const Install& install) { fs::create_directory(install.backup); },
                       "Backup: \"{bak}\" is a folder, not a backup of the save",
                       "\"{bak}\" is a folder, not a backup of the save; nothing was changed."},
        NoOriginalCase{
            "Fifo", true, [](const Install& install) { ASSERT_EQ(mkfifo(install.backup.c_str(), 0600), 0); },
            "Backup: \"{bak}\" is not a regular file (a FIFO, a device or a socket), so no backup of the "
            "save",
            "\"{bak}\" is not a regular file (a FIFO, a device or a socket), so it is no backup of the save; "
            "nothing was changed."}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(NoOriginalWords, InJapanese) {
    Install install;
    install.PatchedByARun();
    fs::copy_file(install.save, install.backup, fs::copy_options::overwrite_existing);
    const std::string save = install.save.string();
    const std::string backup = install.backup.string();
    const ChildResult check = install.Run({"--check"}, kJapanese);
    EXPECT_TRUE(
        Contains(check.out, "\nバックアップ: 「" + backup +
                                "」はパッチを当てたセーブと同じ内容で、戻すための元のデータではありません\n"))
        << check.out;
    const ChildResult restore = install.Run({"--restore"}, kJapanese);
    EXPECT_EQ(restore.exitStatus, 1);
    EXPECT_EQ(restore.err,
              "KolvetX: 「" + backup + "」はパッチを当てたセーブ「" + save +
                  "」と同じ内容で、戻すための元のデータではありません。何も変更していません。\n");
}

// ---- --check tells what a run would do ---------------------------------------------------

// A folder value that is no valid path: the run stops with its box, which
// --check names, rather than saying a run would ask for the file.
TEST(CheckWords, SaysARunWouldStopWhereTheFolderIsNoValidPath) {
    Install install;
    install.registry.PutText(kGameKey, "FOLDER", install.game.string() + "\\bad|name");
    const ChildResult run = install.Run({});
    ASSERT_EQ(run.exitStatus, 1) << run.err;
    ASSERT_TRUE(run.err.starts_with("KolvetX: 予期しないエラー # 123")) << run.err;
    const std::string box = run.err.substr(std::string("KolvetX: ").size(), run.err.find('\n') - 9);
    const ChildResult check = install.Run({"--check"});
    EXPECT_EQ(check.exitStatus, 0) << check.err;
    EXPECT_TRUE(
        Contains(check.out, "\nSave: at \"" + install.game.string() +
                                "\\bad|name\\sav\\sav0100.bin\", where the registry points, a run would "
                                "stop with: " +
                                box))
        << check.out;
    EXPECT_FALSE(Contains(check.out, "ask for the file")) << check.out;
}

// ---- --check where a run stops at the registry's boxes -----------------------------------

struct RegistryStopCase {
    const char* name;
    const char* registry;  // system.reg of the prefix given; nullptr: none given, and none found
};

void PrintTo(const RegistryStopCase& row, std::ostream* out) { *out << row.name; }

class RegistryStop : public testing::TestWithParam<RegistryStopCase> {};

// A run shows its boxes (on a desktop as dialogs, at a terminal each waits
// for Enter) and its note; --check prints them as its own lines, shows and
// waits for nothing, reads the registry untimed, and tells the rest.
TEST_P(RegistryStop, CheckPrintsTheBoxesAndTheNoteARunWouldShow) {
    const RegistryStopCase& row = GetParam();
    Install install;
    const fs::path home = install.root.path() / "home";
    const fs::path prefix = install.root.path() / "prefix";
    fs::create_directories(home);
    fs::create_directories(prefix);
    std::map<std::string, std::string> environment = {{"HOME", home.string()}, {"WINEPREFIX", ""}};
    if (row.registry != nullptr) {
        std::ofstream(prefix / "system.reg", std::ios::binary) << row.registry;
        environment["WINEPREFIX"] = prefix.string();
    }
    for (const char* language : {"C.UTF-8", "ja_JP.UTF-8"}) {
        environment["LC_ALL"] = language;
        const ChildResult run = install.Run({}, environment);
        ASSERT_EQ(run.exitStatus, 1) << run.err;
        // The run's boxes, one "KolvetX: " line each, then its note's lines.
        std::vector<std::string> boxes;
        std::string note;
        std::istringstream lines(run.err);
        for (std::string line; std::getline(lines, line);) {
            if (note.empty() && line.starts_with("KolvetX: ")) {
                boxes.push_back(line.substr(9));
            } else {
                note += line + "\n";
            }
        }
        ASSERT_FALSE(boxes.empty()) << run.err;
        ASSERT_LE(boxes.size(), 2u) << run.err;
        if (row.registry != nullptr) SetOldAccessTime(prefix / "system.reg");
        const Times before = TimesOf(row.registry != nullptr ? prefix / "system.reg" : prefix);

        const ChildResult check = install.Run({"--check"}, environment);
        EXPECT_EQ(check.exitStatus, 0) << check.err;
        EXPECT_EQ(check.err, "");
        const bool english = language[0] == 'C';
        const std::string told =
            (boxes.size() == 1
                 ? std::string(english ? "Run: a run would stop with: "
                                       : "実行: 実行は次のメッセージで止まります: ")
                 : std::string(english ? "Run: a run would stop with the box \"" : "実行: 実行はボックス「") +
                       boxes[0] + (english ? "\", then: " : "」のあと、次のメッセージで止まります: ")) +
            boxes.back() + "\n" + note;
        EXPECT_TRUE(Contains(check.out, told)) << check.out << "\n--- expected:\n" << told;
        EXPECT_FALSE(Contains(check.out, "KolvetX: ")) << check.out;
        EXPECT_TRUE(check.out.ends_with(language[0] == 'C'
                                            ? "Windows programs in the prefix: none running\n"
                                            : "プレフィックスで動いている Windows プログラム: ありません\n"))
            << check.out;
        if (row.registry != nullptr) ExpectSameTimes(before, TimesOf(prefix / "system.reg"), "system.reg");

        // On a desktop, the same lines, and no dialog: a zenity on PATH that records its calls has none.
        const fs::path tools = install.root.path() / "tools";
        fs::create_directories(tools);
        std::ofstream(tools / "zenity") << "#!/bin/sh\necho \"$*\" >> \"$0.calls\"\n";
        fs::permissions(tools / "zenity", fs::perms::owner_all);
        std::map<std::string, std::string> desktop = environment;
        desktop["KOLVETX_UI"] = "desktop";
        desktop["DISPLAY"] = ":kolvetx-none";
        desktop["PATH"] = tools.string() + ":" + std::getenv("PATH");
        const ChildResult onDesktop = install.Run({"--check"}, desktop);
        EXPECT_EQ(onDesktop.exitStatus, 0) << onDesktop.err;
        EXPECT_EQ(onDesktop.out, check.out);
        EXPECT_FALSE(fs::exists(tools / "zenity.calls")) << "--check showed a dialog";
        fs::remove_all(tools);
    }
    EXPECT_EQ(install.Beside(), std::vector<fs::path>{"sav0100.bin"});
}

INSTANTIATE_TEST_SUITE_P(Registries, RegistryStop,
                         testing::Values(RegistryStopCase{"NoPrefixHoldsTheGame", nullptr},
                                         RegistryStopCase{
                                             "KeyMissing",
                                             "WINE REGISTRY Version 2\n;; All keys relative to "
                                             "\\\\Machine\n\n[Software\\\\Other] 1\n\"A\"=\"B\"\n"},
                                         RegistryStopCase{"Truncated", "WINE REG"},
                                         // One box, the run's failure it did not plan for.
                                         RegistryStopCase{"EmptyBinaryFolder",
                                                          "WINE REGISTRY Version 2\n;; All keys relative to "
                                                          "\\\\Machine\n\n[Software\\\\Pelquin\\\\KOLVET] "
                                                          "1\n\"FOLDER\"=hex:\n"}),
                         [](const auto& row) { return std::string(row.param.name); });

// ---- --check while a run (or another program) writes the save ------------------------------

// A lease breaks on any open of its file, even to read; a look by path alone
// (an O_PATH open, a stat) must not break it, or --check's look would make a
// run fail. A lease break signals its holder: SIGIO is ignored meanwhile.
class Leased {
public:
    explicit Leased(const fs::path& file) : oldSigio_(signal(SIGIO, SIG_IGN)) {
        fd_ = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ >= 0) leased_ = fcntl(fd_, F_SETLEASE, F_WRLCK) == 0;
    }
    ~Leased() {
        if (fd_ >= 0) {
            fcntl(fd_, F_SETLEASE, F_UNLCK);
            close(fd_);
        }
        signal(SIGIO, oldSigio_);
    }
    bool leased() const { return leased_; }
    int fd() const { return fd_; }
    bool Whole() const { return fcntl(fd_, F_GETLEASE) == F_WRLCK; }

private:
    void (*oldSigio_)(int);
    int fd_ = -1;
    bool leased_ = false;
};

TEST(LeaseProbe, ALookByPathBreaksNoLeaseAndAnOpenToReadDoes) {
    TempFolder folder;
    const fs::path file = folder.path() / "save.bin";
    WriteFileBytes(file, PatternBytes(64));
    const Leased lease(file);
    if (!lease.leased()) GTEST_SKIP() << "no leases on this file system: " << std::strerror(errno);
    const int path = open(file.c_str(), O_PATH | O_CLOEXEC);
    ASSERT_GE(path, 0) << std::strerror(errno);
    struct stat info {};
    EXPECT_EQ(fstatat(AT_FDCWD, file.c_str(), &info, 0), 0);
    EXPECT_EQ(fstat(path, &info), 0);
    close(path);
    EXPECT_TRUE(lease.Whole()) << "a look by path broke the lease";
    // The probe can fail: an open to read, as --check's read of the save was, breaks it.
    const int read = open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOATIME | O_CLOEXEC);
    EXPECT_LT(read, 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    if (read >= 0) close(read);
    EXPECT_FALSE(lease.Whole());
}

struct HeldCase {
    const char* name;
    bool backup;  // the lock is on the .bak, not the save
    int lock;     // LOCK_EX for flock(2) as a run's lock, F_WRLCK for a POSIX lock
    bool lease;   // with a write lease as a run takes it
};

void PrintTo(const HeldCase& row, std::ostream* out) { *out << row.name; }

class HeldSave : public testing::TestWithParam<HeldCase> {};

// The lock held by this test process as a run (or the game) would hold it:
// --check tells, opens neither file, and the lease stays whole.
TEST_P(HeldSave, CheckTellsWithoutOpeningTheSaveOrItsBackup) {
    const HeldCase& row = GetParam();
    Install install;
    install.PatchedByARun();
    const fs::path held = row.backup ? install.backup : install.save;
    for (const fs::path& file : {install.save, install.backup}) SetOldAccessTime(file);
    const Times saveBefore = TimesOf(install.save);
    const Times backupBefore = TimesOf(install.backup);
    std::optional<Leased> lease;
    int lockFd = -1;
    if (row.lease) {
        lease.emplace(held);
        if (!lease->leased()) GTEST_SKIP() << "no leases on this file system: " << std::strerror(errno);
        lockFd = lease->fd();
    } else {
        lockFd = open(held.c_str(), O_RDWR | O_CLOEXEC | O_NOATIME);
        ASSERT_GE(lockFd, 0);
    }
    if (row.lock == LOCK_EX) {
        ASSERT_EQ(flock(lockFd, LOCK_EX | LOCK_NB), 0) << std::strerror(errno);
    } else {
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        ASSERT_EQ(fcntl(lockFd, F_SETLK, &whole), 0) << std::strerror(errno);
    }
    for (const char* language : {"C.UTF-8", "ja_JP.UTF-8"}) {
        const ChildResult check = install.Run({"--check"}, {{"LC_ALL", language}});
        EXPECT_EQ(check.exitStatus, 0) << check.err;
        EXPECT_EQ(check.err, "");
        const std::string told =
            language[0] == 'C'
                ? "\nPatch: not read: a run of KolvetX or another program (such as the game) holds a lock on "
                  "\"" +
                      install.save.string() + "\" and is writing it now; look again after it has finished\n"
                : "\nパッチ: 読み込んでいません: KolvetX の実行か別のプログラム (ゲームなど) が「" +
                      install.save.string() +
                      "」をロックして、いま書き込んでいます。終わってから、もう一度確認してください\n";
        EXPECT_TRUE(Contains(check.out, told)) << check.out;
        if (lease) {
            EXPECT_TRUE(lease->Whole()) << "--check broke the lease";
        }
    }
    ExpectSameTimes(saveBefore, TimesOf(install.save), install.save);
    ExpectSameTimes(backupBefore, TimesOf(install.backup), install.backup);
    if (!lease) close(lockFd);
}

INSTANTIATE_TEST_SUITE_P(Locks, HeldSave,
                         testing::Values(HeldCase{"SaveAsARunHoldsIt", false, LOCK_EX, true},
                                         HeldCase{"SaveFlockedByAnother", false, LOCK_EX, false},
                                         HeldCase{"SavePosixLockedByAnother", false, F_WRLCK, false},
                                         HeldCase{"BackupAsARunHoldsIt", true, LOCK_EX, true}),
                         [](const auto& row) { return std::string(row.param.name); });

// A real run held up in its write (its first fsync delayed), and --check
// meanwhile: the run still finishes and --check says it is writing.
TEST(RunWritingTheSave, FinishesWhileCheckLooks) {
    if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
    Install install;
    struct stat info {};
    ASSERT_EQ(stat(install.save.c_str(), &info), 0);
    // LeakSanitizer cannot work under ptrace: a sanitized build would end 1.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string noLeakCheck =
        "ASAN_OPTIONS=" + std::string(sanitizer != nullptr ? sanitizer : "") + ":detect_leaks=0";
    ChildResult run;
    std::thread running([&] {
        run = install.Run({"strace", "-o", "/dev/null", "-f", "-E", noLeakCheck, "-e",
                           "inject=fsync:delay_enter=2000000:when=1", Program().string()},
                          kEnglish, false);
    });
    // The run's lease on the save, as /proc/locks shows it, before the look.
    char inode[32];
    std::snprintf(inode, sizeof inode, ":%llu ", static_cast<unsigned long long>(info.st_ino));
    bool leased = false;
    for (int i = 0; i < 200 && !leased; ++i) {
        std::ifstream locks("/proc/locks");
        for (std::string line; std::getline(locks, line);)
            leased = leased || (Contains(line, "LEASE") && Contains(line, inode));
        if (!leased) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const ChildResult check = leased ? install.Run({"--check"}) : ChildResult{};
    running.join();
    ASSERT_TRUE(leased) << "the run took no lease within 2 s: " << run.err;
    EXPECT_EQ(check.exitStatus, 0) << check.err;
    EXPECT_TRUE(Contains(check.out, "Patch: not read: a run of KolvetX or another program")) << check.out;
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(run.err.starts_with("KolvetX: 終了しました。\n")) << run.err;
    EXPECT_EQ(ReadFileBytes(install.save), Patched(install.original));
}

// ---- --check as another account, on a mount that times every read -------------------------

// An account's look at files it may read but not write: the registry opened
// only to read, every line told; a file whose time a read moved is named.
class CheckElsewhere : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root to mount and to run as another account";
        if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv (util-linux) is not installed";
        // A mount of this test's own, seen by its children alone.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            GTEST_SKIP() << "cannot make a mount namespace here: " << std::strerror(errno);
        ASSERT_EQ(mount("tmpfs", mountPoint_.path().c_str(), "tmpfs", MS_STRICTATIME, "size=8m,mode=0755"), 0)
            << std::strerror(errno);
        const char* old = std::getenv("TMPDIR");
        if (old != nullptr) oldTmp_ = old;
        setenv("TMPDIR", mountPoint_.path().c_str(), 1);
    }
    void TearDown() override {
        umount2(mountPoint_.path().c_str(), MNT_DETACH);
        if (oldTmp_) {
            setenv("TMPDIR", oldTmp_->c_str(), 1);
        } else {
            unsetenv("TMPDIR");
        }
    }

    TempFolder mountPoint_;
    std::optional<std::string> oldTmp_;
};

struct Timed {
    fs::path file;
    Times before;
};

TEST_F(CheckElsewhere, AnotherAccountGetsTheReportAndIsToldWhichTimesMoved) {
    Install install;
    install.PatchedByARun();
    const fs::path prefix = std::getenv("WINEPREFIX");
    // Readable by all, writable by root alone, as a shared or system prefix.
    for (const fs::path& folder : {install.root.path(), install.game, install.folder, prefix})
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    std::vector<Timed> files;
    for (const fs::path& file : {prefix / "system.reg", install.save, install.backup}) {
        ASSERT_EQ(chmod(file.c_str(), 0644), 0);
        files.push_back({file, TimesOf(file)});
    }
    const ChildResult check = install.Run(
        {"setpriv", "--reuid=1234", "--regid=1234", "--clear-groups", Program().string(), "--check"},
        kEnglish, false);
    EXPECT_EQ(check.exitStatus, 0) << check.err;
    std::string moved;
    for (const Timed& timed : files) {
        const Times after = TimesOf(timed.file);
        EXPECT_TRUE(after.modification == timed.before.modification) << timed.file;
        EXPECT_TRUE(after.change == timed.before.change) << timed.file;
        // Every read is timed on this mount, and another account may not read untimed.
        EXPECT_FALSE(after.access == timed.before.access) << timed.file << ": the test shows nothing";
        moved += "Access time: reading \"" + timed.file.string() +
                 "\" moved its access time (only the file's owner may read it without)\n";
    }
    // Neither the registry nor the save's folder may be written: a run stops at the first, as told.
    EXPECT_EQ(check.out,
              "Wine prefix: " + prefix.string() +
                  "\nRun: a run would stop with the box \"5\", then: レジストリのオープンに失敗しました。"
                  "\nSave: " +
                  install.save.string() +
                  "\nRun: a run would stop with: ファイルの削除に失敗しました。"
                  "\nPatch: the save holds it already\nBackup: \"" +
                  install.backup.string() +
                  "\" holds the original (same length, same bytes outside 608-991)\n"
                  "Windows programs in the prefix: none running\n" +
                  moved);
    EXPECT_EQ(check.err, "");
    const ChildResult run = install.Run(
        {"setpriv", "--reuid=1234", "--regid=1234", "--clear-groups", Program().string()}, kEnglish, false);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(run.err.starts_with("KolvetX: 5\nKolvetX: レジストリのオープンに失敗しました。")) << run.err;

    // The save's and backup's owner reads them untimed; the registry, root's, moves and is named.
    for (const fs::path& file : {install.save, install.backup}) ASSERT_EQ(chown(file.c_str(), 1234, 1234), 0);
    for (Timed& timed : files) timed.before = TimesOf(timed.file);
    const ChildResult owner = install.Run(
        {"setpriv", "--reuid=1234", "--regid=1234", "--clear-groups", Program().string(), "--check"},
        kEnglish, false);
    EXPECT_EQ(owner.exitStatus, 0) << owner.err;
    for (std::size_t i = 1; i < files.size(); ++i)
        ExpectSameTimes(files[i].before, TimesOf(files[i].file), files[i].file);
    EXPECT_TRUE(owner.out.ends_with("Windows programs in the prefix: none running\nAccess time: reading \"" +
                                    (prefix / "system.reg").string() +
                                    "\" moved its access time (only the file's owner may read it without)\n"))
        << owner.out;

    // A save this account cannot read is told as such, the rest all the same.
    ASSERT_EQ(chmod(install.save.c_str(), 0200), 0);
    const ChildResult unreadable = install.Run(
        {"setpriv", "--reuid=1234", "--regid=1234", "--clear-groups", Program().string(), "--check"},
        kEnglish, false);
    EXPECT_EQ(unreadable.exitStatus, 0) << unreadable.err;
    EXPECT_TRUE(Contains(unreadable.out, "\nSave: " + install.save.string() +
                                             "\nRun: a run would stop with: ファイルの削除に失敗しました。"
                                             "\nPatch: cannot read the save: Permission denied\nBackup: \"" +
                                             install.backup.string() +
                                             "\" exists, but cannot be compared with a save that cannot be "
                                             "read\nWindows programs in the prefix: none running\n"))
        << unreadable.out;

    // A folder listed to match a name of another case moves its time too, and is named.
    install.registry.PutText(kGameKey, "FOLDER", (install.root.path() / "GAME").string());
    SetOldAccessTime(install.root.path());
    const Times before = TimesOf(install.root.path());
    const ChildResult listed = install.Run(
        {"setpriv", "--reuid=1234", "--regid=1234", "--clear-groups", Program().string(), "--check"},
        kEnglish, false);
    EXPECT_EQ(listed.exitStatus, 0) << listed.err;
    EXPECT_FALSE(TimesOf(install.root.path()).access == before.access) << "the test shows nothing";
    EXPECT_TRUE(
        Contains(listed.out, "\nAccess time: reading \"" + install.root.path().string() +
                                 "\" moved its access time (only the folder's owner may read it without)\n"))
        << listed.out;
}

// A registry a run stops at (cut short), read as another account: the stop
// is told and the registry, whose time that read moved, named.
TEST_F(CheckElsewhere, AnotherAccountIsToldTheRegistryStopAndTheTimeItMoved) {
    Install install;
    const fs::path prefix = std::getenv("WINEPREFIX");
    for (const fs::path& folder : {install.root.path(), prefix}) ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    const fs::path registry = prefix / "system.reg";
    std::ofstream(registry, std::ios::trunc) << "WINE REG";
    ASSERT_EQ(chmod(registry.c_str(), 0644), 0);
    const Times before = TimesOf(registry);
    const ChildResult check = install.Run(
        {"setpriv", "--reuid=1234", "--regid=1234", "--clear-groups", Program().string(), "--check"},
        kEnglish, false);
    EXPECT_EQ(check.exitStatus, 0) << check.err;
    EXPECT_EQ(check.err, "");
    const Times after = TimesOf(registry);
    EXPECT_FALSE(after.access == before.access) << "the test shows nothing";
    EXPECT_TRUE(after.modification == before.modification);
    EXPECT_TRUE(Contains(check.out,
                         "\nRun: a run would stop with the box \"5\", then: "
                         "レジストリのオープンに失敗しました。\n"))
        << check.out;
    EXPECT_TRUE(check.out.ends_with("\nAccess time: reading \"" + registry.string() +
                                    "\" moved its access time (only the file's owner may read it without)\n"))
        << check.out;
}

// The owner of every file (root here) reads them all untimed, even where every read is timed.
TEST_F(CheckElsewhere, TheOwnerMovesNoTimeOnAStrictatimeMount) {
    Install install;
    install.PatchedByARun();
    const fs::path prefix = std::getenv("WINEPREFIX");
    std::vector<Timed> files;
    // The folders too: a name of another case is matched against the folder's listing, as Wine does.
    install.registry.PutText(kGameKey, "FOLDER", (install.root.path() / "GAME").string());
    // Debian's Wine names the folder of the prefix's wineserver in this file.
    std::ofstream(prefix / "wineserver") << "wine-k0lvet\n";
    // A save named with no prefix given: the drives of ~/.wine (this prefix) are listed.
    fs::create_directories(prefix / "dosdevices");
    fs::create_directory_symlink("/", prefix / "dosdevices" / "z:");
    const fs::path home = install.root.path() / "home";
    fs::create_directories(home);
    fs::create_directory_symlink(prefix, home / ".wine");
    for (const fs::path& file :
         {prefix / "system.reg", install.save, install.backup, install.folder, install.game,
          install.root.path(), prefix, prefix / "wineserver", prefix / "dosdevices"}) {
        SetOldAccessTime(file);
        files.push_back({file, TimesOf(file)});
    }
    const std::map<std::string, std::string> noPrefix = {
        {"LC_ALL", "C.UTF-8"}, {"WINEPREFIX", ""}, {"HOME", home.string()}};
    for (const auto& [arguments, environment] :
         {std::pair{std::vector<std::string>{"--check"}, kEnglish},
          std::pair{std::vector<std::string>{"--check", "--prefix", prefix.string()}, kEnglish},
          std::pair{std::vector<std::string>{"--check", install.save.string()}, noPrefix}}) {
        const ChildResult check = install.Run(arguments, environment);
        EXPECT_EQ(check.exitStatus, 0) << check.err;
        EXPECT_TRUE(check.out.ends_with("Windows programs in the prefix: none running\n")) << check.out;
        for (const Timed& timed : files) ExpectSameTimes(timed.before, TimesOf(timed.file), timed.file);
    }
    // The test can fail: listing a folder moves its access time here.
    fs::directory_iterator{install.root.path()};
    EXPECT_FALSE(TimesOf(install.root.path()).access == files[5].before.access);
    // The test can fail: a plain read of system.reg moves its access time here.
    std::ifstream(prefix / "system.reg").get();
    EXPECT_FALSE(TimesOf(prefix / "system.reg").access == files[0].before.access);
    fs::remove(prefix / "wineserver");
}

// A save folder on a read-only mount: the run cannot replace the save, and --check says so beforehand.
TEST_F(CheckElsewhere, ToldThatARunWouldStopOnAReadOnlyMount) {
    Install install;
    const ChildResult writable = install.Run({"--check"});
    EXPECT_EQ(writable.exitStatus, 0) << writable.err;
    EXPECT_FALSE(Contains(writable.out, "\nRun: ")) << writable.out;
    ASSERT_EQ(mount(install.folder.c_str(), install.folder.c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    ASSERT_EQ(mount(nullptr, install.folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);
    const ChildResult check = install.Run({"--check"});
    const ChildResult run = install.Run({});
    umount2(install.folder.c_str(), MNT_DETACH);
    EXPECT_EQ(check.exitStatus, 0) << check.err;
    EXPECT_TRUE(Contains(check.out, "\nSave: " + install.save.string() +
                                        "\nRun: a run would stop with: ファイルの削除に失敗しました。\n"))
        << check.out;
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_TRUE(run.err.starts_with("KolvetX: ファイルの削除に失敗しました。\n")) << run.err;
    EXPECT_EQ(ReadFileBytes(install.save), install.original);
}

// ---- The command line of --restore and --check ---------------------------------------------

// --prefix DIR as a run takes it, before or after SAVE.
// K/sav/../sav0100.bin with K/sav a link elsewhere: the Windows program under
// Wine takes K/sav0100.bin for that path, given as a Windows path or as this
// very Linux path (".." folded before the link is followed); --check, a run
// and --restore all take that same file, and none touches the link's side.
TEST(SaveThroughALinkAndDotDot, IsTheFileTheWindowsProgramUnderWineTakes) {
    Install install;
    const fs::path folder = install.root.path() / "K";
    const fs::path target = install.root.path() / "T";
    fs::create_directories(folder);
    fs::create_directories(target / "inner");
    fs::create_directory_symlink(target / "inner", folder / "sav");
    const fs::path save = folder / "sav0100.bin";
    const fs::path other = target / "sav0100.bin";
    WriteFileBytes(save, install.original);
    const auto otherBytes = PatternBytes(2048);
    WriteFileBytes(other, otherBytes);
    const std::string named = (folder / "sav" / ".." / "sav0100.bin").string();

    const ChildResult before = install.Run({"--check", named});
    EXPECT_EQ(before.exitStatus, 0) << before.err;
    EXPECT_TRUE(Contains(before.out, "Save: " + save.string() + "\nPatch: not yet in the save\n"))
        << before.out;
    const ChildResult patch = install.Run({named});
    EXPECT_EQ(patch.exitStatus, 0) << patch.err;
    EXPECT_TRUE(Contains(patch.err, "Patched \"" + save.string() + "\"")) << patch.err;
    EXPECT_EQ(ReadFileBytes(save), Patched(install.original));
    const ChildResult after = install.Run({"--check", named});
    EXPECT_TRUE(Contains(after.out, "Save: " + save.string() + "\nPatch: the save holds it already\n"))
        << after.out;
    const ChildResult undo = install.Run({"--restore", named});
    EXPECT_EQ(undo.exitStatus, 0) << undo.err;
    EXPECT_EQ(ReadFileBytes(save), install.original);
    EXPECT_EQ(ReadFileBytes(other), otherBytes);
    EXPECT_FALSE(fs::exists(other.string() + ".bak"));

    // The same from the registry's folder value, as Wine reads a Windows path.
    const fs::path registrySave = folder / "G" / "sav" / "sav0100.bin";
    const fs::path registryOther = target / "G" / "sav" / "sav0100.bin";
    for (const fs::path& file : {registrySave, registryOther}) {
        fs::create_directories(file.parent_path());
        WriteFileBytes(file, file == registrySave ? install.original : otherBytes);
    }
    install.registry.PutText(kGameKey, "FOLDER", (folder / "sav" / ".." / "G").string());
    const ChildResult checked = install.Run({"--check"});
    EXPECT_TRUE(Contains(checked.out, "Save: " + registrySave.string() + "\n")) << checked.out;
    const ChildResult registryRun = install.Run({});
    EXPECT_EQ(registryRun.exitStatus, 0) << registryRun.err;
    EXPECT_EQ(ReadFileBytes(registrySave), Patched(install.original));
    EXPECT_EQ(ReadFileBytes(registryOther), otherBytes);
}

TEST(RestoreArguments, TakePrefixInAnyOrder) {
    Install install;
    const std::string prefix = std::getenv("WINEPREFIX");
    const std::map<std::string, std::string> elsewhere = {{"LC_ALL", "C.UTF-8"},
                                                          {"WINEPREFIX", "/nonexistent"}};
    const ChildResult check = install.Run({"--check", "--prefix", prefix}, elsewhere);
    EXPECT_EQ(check.exitStatus, 0) << check.err;
    EXPECT_TRUE(check.out.starts_with("Wine prefix: " + prefix + "\nSave: " + install.save.string() + "\n"))
        << check.out;
    install.PatchedByARun();
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--restore", "--prefix", prefix},
          {"--restore", install.save.string(), "--prefix", prefix},
          {"--prefix", prefix, "--restore", install.save.string()}}) {
        WriteFileBytes(install.save, Patched(install.original));
        const ChildResult restore = install.Run(arguments, elsewhere);
        EXPECT_EQ(restore.exitStatus, 0) << restore.err;
        EXPECT_EQ(ReadFileBytes(install.save), install.original);
    }
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--check", "--prefix"}, {"--restore", "--prefix", ""}}) {
        const ChildResult result = install.Run(arguments);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_TRUE(Contains(result.err, "'--prefix' needs a folder after it")) << result.err;
    }
    const ChildResult missing = install.Run({"--check", "--prefix", "/nonexistent/prefix"});
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_EQ(missing.out, "");
}

// The run names the save where it lives (a Linux path) when it cannot lock it.
TEST(RestoreWords, CannotLockNamesTheLinuxPath) {
    if (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs root and setpriv to run as another account";
    Install install;
    install.PatchedByARun();
    const fs::path prefix = std::getenv("WINEPREFIX");
    ASSERT_EQ(chown(install.root.path().c_str(), 1234, 1234), 0);
    for (const auto& entry : fs::recursive_directory_iterator(install.root.path()))
        ASSERT_EQ(lchown(entry.path().c_str(), 1234, 1234), 0);
    for (const auto& entry : fs::recursive_directory_iterator(prefix))
        ASSERT_EQ(lchown(entry.path().c_str(), 1234, 1234), 0);
    ASSERT_EQ(chown(prefix.c_str(), 1234, 1234), 0);
    // Writable, not readable: the lock, which opens it to read, fails.
    ASSERT_EQ(chmod(install.save.c_str(), 0200), 0);
    const ChildResult restore = install.Run(
        {"setpriv", "--reuid=1234", "--regid=1234", "--clear-groups", Program().string(), "--restore"},
        kEnglish, false);
    EXPECT_EQ(restore.exitStatus, 1);
    EXPECT_EQ(restore.err,
              "KolvetX: Cannot lock \"" + install.save.string() + "\": Access is denied. (error 5)\n");
    ASSERT_EQ(chmod(install.save.c_str(), 0644), 0);
    EXPECT_EQ(ReadFileBytes(install.save), Patched(install.original));
}

// A restore or check takes one SAVE at most, and no option for one.
TEST(RestoreArguments, OneTooManyIsNamed) {
    Install install;
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{"--restore", "a.bin", "b.bin"},
                                                      {"--check", "--force"},
                                                      {"--restore", ""}}) {
        const ChildResult result = install.Run(arguments);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_TRUE(Contains(result.err, "unknown argument '" + arguments.back() + "'")) << result.err;
    }
    EXPECT_EQ(ReadFileBytes(install.save), install.original);
    EXPECT_EQ(install.Beside(), std::vector<fs::path>{"sav0100.bin"});
}

}  // namespace
