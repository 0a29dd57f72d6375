// The game still running: a real Windows program under wine64 in the save's
// prefix. While it runs, the Linux program refuses and changes nothing; once
// it has ended (its wineserver still lingering), the run patches.
#include "ChildProcess.h"
#include "TempFolder.h"
#include "WinePrefix.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/types.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr const char* kWine = "/usr/lib/wine/wine64";

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string ReadText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::uint8_t> Patched(std::vector<std::uint8_t> bytes) {
    std::fill(bytes.begin() + 608, bytes.begin() + 992, std::uint8_t{0xFF});
    return bytes;
}

std::vector<fs::path> Listing(const fs::path& folder) {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The process Wine runs the stand-in game in, by its name and its prefix.
std::optional<pid_t> GameProcess(const fs::path& prefix, const std::string& exe) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        if (ReadText(entry.path() / "comm") != exe + "\n") continue;
        // Wine's own program of that name, if any, runs from its system folder.
        if (ReadText(entry.path() / "cmdline").find("\\windows\\") != std::string::npos) continue;
        const std::string environment = ReadText(entry.path() / "environ");
        if (environment.find(std::string("WINEPREFIX=") + prefix.string() + '\0') == std::string::npos)
            continue;
        return static_cast<pid_t>(std::stol(pid));
    }
    return std::nullopt;
}

class GameRunning : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (Variable("KOLVETX_STAND_IN_GAME").empty() || !fs::exists(kWine)) return;
        root_ = new TempFolder;
        // ~/.wine: the prefix the search finds, where a later plain restore goes too.
        prefix_ = new WinePrefix(Prefix());
        prefix_->SetUpRegistry(RegistrySetup::FolderIn32BitView, "C:\\Game");
    }
    static void TearDownTestSuite() {
        delete prefix_;
        delete root_;
        prefix_ = nullptr;
        root_ = nullptr;
    }

    void SetUp() override {
        if (prefix_ == nullptr) {
            GTEST_SKIP() << (fs::exists(kWine)
                                 ? "no stand-in game: x86_64-w64-mingw32-gcc was not found at build time"
                                 : std::string("no ") + kWine);
        }
        fs::remove_all(game_);
        fs::create_directories(save_.parent_path());
        fs::copy_file(Variable("KOLVETX_STAND_IN_GAME"), game_ / "KOLVET.exe");
        WriteFileBytes(save_, original_);
    }

    // Starts the stand-in game and answers its process, once Wine runs it.
    // windowsPath: where Wine runs it from, below folder (its Linux side).
    std::optional<pid_t> StartGame(std::future<ChildResult>& game,
                                   const std::string& windowsPath = "C:\\Game\\KOLVET.exe",
                                   const fs::path& folder = {}) const {
        const fs::path place = folder.empty() ? game_ : folder;
        const std::string exe = windowsPath.substr(windowsPath.rfind('\\') + 1);
        if (!fs::exists(place / exe)) fs::copy_file(Variable("KOLVETX_STAND_IN_GAME"), place / exe);
        std::map<std::string, std::string> environment = prefix_->Environment();
        game = std::async(std::launch::async, [environment, windowsPath] {
            return RunChild(
                {{kWine, windowsPath}, root_->path(), environment, "", std::chrono::seconds(180)});
        });
        // Once it has made a file, Wine's server holds it as one of its programs.
        for (int tries = 0; tries < 1200; ++tries) {
            if (fs::exists(place / "running")) return GameProcess(Prefix(), exe);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

    // home: HOME where not root_ (where the search of prefixes finds ~/.wine).
    ChildResult Kolvetx(std::vector<std::string> arguments, const char* locale, bool withPrefix = true,
                        const std::string& notTheGame = "", const fs::path& home = {}) const {
        ChildSpec spec;
        spec.argv = {Variable("KOLVETX_LINUX_PROGRAM")};
        spec.argv.insert(spec.argv.end(), arguments.begin(), arguments.end());
        spec.workingFolder = root_->path();
        spec.environment = {{"KOLVETX_UI", "terminal"},
                            {"LC_ALL", locale},
                            {"WINEPREFIX", withPrefix ? Prefix().string() : ""},
                            {"HOME", home.empty() ? root_->path().string() : home.string()},
                            {"KOLVETX_NOT_THE_GAME", notTheGame}};
        spec.timeout = std::chrono::seconds(60);
        return RunChild(spec);
    }

    static fs::path Prefix() { return root_->path() / ".wine"; }

    // ~/gamesD as the prefix's drive D:, holding the game's folder KOLVET
    // with its save; answers that folder.
    fs::path GameOnDriveD() const {
        const fs::path drive = root_->path() / "gamesD";
        fs::remove_all(drive);
        fs::create_directories(drive / "KOLVET" / "sav");
        WriteFileBytes(drive / "KOLVET" / "sav" / "sav0100.bin", original_);
        const fs::path link = Prefix() / "dosdevices" / "d:";
        fs::remove(link);
        fs::create_directory_symlink("../../gamesD", link);
        return drive / "KOLVET";
    }

    static TempFolder* root_;
    static WinePrefix* prefix_;
    const fs::path game_ = Prefix() / "drive_c" / "Game";
    const fs::path save_ = game_ / "sav" / "sav0100.bin";
    const std::vector<std::uint8_t> original_ = PatternBytes(4096);
};

TempFolder* GameRunning::root_ = nullptr;
WinePrefix* GameRunning::prefix_ = nullptr;

TEST_F(GameRunning, RefusedWhileItRunsThenPatchedOnceItEnded) {
    std::future<ChildResult> game;
    const std::optional<pid_t> pid = StartGame(game);
    ASSERT_TRUE(pid) << "the stand-in game did not start";
    const std::string program = "KOLVET.exe, PID " + std::to_string(*pid);

    // Found through the prefix's registry, named on the command line in the
    // prefix, and in Japanese: refused each time, the save left alone.
    const ChildResult english = Kolvetx({}, "C.UTF-8");
    EXPECT_EQ(english.exitStatus, 1);
    EXPECT_EQ(english.err,
              "KolvetX: The game (" + program + ") is running in the Wine prefix \"" + Prefix().string() +
                  "\"; it would save over the patch, so nothing was changed. Close the game, then run "
                  "again.\n");
    const ChildResult named = Kolvetx({save_.string()}, "C.UTF-8", false);
    EXPECT_EQ(named.exitStatus, 1);
    EXPECT_EQ(named.err, english.err);
    const ChildResult japanese = Kolvetx({}, "ja_JP.UTF-8");
    EXPECT_EQ(japanese.exitStatus, 1);
    EXPECT_EQ(japanese.err, "KolvetX: ゲーム (" + program + ") が Wine プレフィックス「" + Prefix().string() +
                                "」で実行中です。パッチの上に保存されてしまうため、何も変更していません。"
                                "ゲームを終了してから、もう一度実行してください。\n");
    EXPECT_EQ(ReadFileBytes(save_), original_);
    EXPECT_EQ(Listing(save_.parent_path()), std::vector<fs::path>{"sav0100.bin"});
    // kolvetx --check names it too, and changes nothing either.
    const ChildResult check = Kolvetx({"--check"}, "C.UTF-8");
    EXPECT_EQ(check.exitStatus, 0) << check.err;
    // Only what runs: the check refuses nothing, so it says no "nothing was changed".
    EXPECT_NE(check.out.find("\nWindows programs in the prefix: " + program +
                             "; a run would change nothing while they run\n"),
              std::string::npos)
        << check.out;
    EXPECT_EQ(check.out.find("Close the game"), std::string::npos) << check.out;
    EXPECT_EQ(ReadFileBytes(save_), original_);
    EXPECT_EQ(Listing(save_.parent_path()), std::vector<fs::path>{"sav0100.bin"});

    // The game ends; its wineserver lingers a few seconds, which is no game.
    std::ofstream(game_ / "quit").flush();
    const ChildResult ended = game.get();
    ASSERT_EQ(ended.exitStatus, 0) << ended.err;
    const ChildResult after = Kolvetx({}, "C.UTF-8");
    EXPECT_EQ(after.exitStatus, 0) << after.err;
    EXPECT_EQ(after.err, "KolvetX: 終了しました。\nPatched \"" + save_.string() +
                             "\"; the original is in \"" + save_.string() +
                             ".bak\". To undo: kolvetx --restore\n");
    EXPECT_EQ(ReadFileBytes(save_), Patched(original_));
    EXPECT_EQ(ReadFileBytes(save_.string() + ".bak"), original_);
}

// A program the player names as not the game (KOLVETX_NOT_THE_GAME, any
// case) does not stop the run; one of another name still does.
TEST_F(GameRunning, ProgramNamedNotTheGameDoesNotCount) {
    std::future<ChildResult> game;
    ASSERT_TRUE(StartGame(game)) << "the stand-in game did not start";
    const ChildResult other = Kolvetx({}, "C.UTF-8", true, "launcher.exe");
    EXPECT_EQ(other.exitStatus, 1) << other.err;
    EXPECT_EQ(ReadFileBytes(save_), original_);
    const ChildResult named = Kolvetx({}, "C.UTF-8", true, "launcher.exe:kolvet.EXE");
    EXPECT_EQ(named.exitStatus, 0) << named.err;
    EXPECT_EQ(ReadFileBytes(save_), Patched(original_));
    std::ofstream(game_ / "quit").flush();
    EXPECT_EQ(game.get().exitStatus, 0);
}

// The game's exe named as one of Wine's own background programs is the game
// all the same: only those Wine starts from its system folder are Wine's.
class GameNamedAsWinesOwn : public GameRunning, public testing::WithParamInterface<const char*> {};

TEST_P(GameNamedAsWinesOwn, IsSeenRunning) {
    const std::string exe = GetParam();
    std::future<ChildResult> game;
    const std::optional<pid_t> pid = StartGame(game, "C:\\Game\\" + exe);
    ASSERT_TRUE(pid) << "the stand-in game did not start as " << exe;
    const ChildResult refused = Kolvetx({}, "C.UTF-8");
    EXPECT_EQ(refused.exitStatus, 1) << refused.err;
    // Only the game: Wine's own program of that name (in its system folder) is not named.
    EXPECT_EQ(refused.err, "KolvetX: The game (" + exe + ", PID " + std::to_string(*pid) +
                               ") is running in the Wine prefix \"" + Prefix().string() +
                               "\"; it would save over the patch, so nothing was changed. Close the game, "
                               "then run again.\n");
    EXPECT_EQ(ReadFileBytes(save_), original_);
    std::ofstream(game_ / "quit").flush();
    EXPECT_EQ(game.get().exitStatus, 0);
}

INSTANTIATE_TEST_SUITE_P(Names, GameNamedAsWinesOwn, testing::Values("services.exe", "winedevice.exe"),
                         [](const auto& row) {
                             std::string name = row.param;
                             return name.substr(0, name.find('.'));
                         });

// A save named on the command line, with no prefix given, on a drive of
// ~/.wine outside the prefix's folder (D: -> ~/gamesD), while the game runs
// from that drive in ~/.wine: a patch, a restore and a check see it.
TEST_F(GameRunning, NamedSaveOnAnotherDriveOfThePrefix) {
    const fs::path folder = GameOnDriveD();
    const fs::path save = folder / "sav" / "sav0100.bin";
    std::future<ChildResult> game;
    const std::optional<pid_t> pid = StartGame(game, "D:\\KOLVET\\KOLVET.exe", folder);
    ASSERT_TRUE(pid) << "the stand-in game did not start";
    const std::string program = "KOLVET.exe, PID " + std::to_string(*pid);
    const std::string refusal = "KolvetX: The game (" + program + ") is running in the Wine prefix \"" +
                                Prefix().string() +
                                "\"; it would save over the patch, so nothing was changed. Close the game, "
                                "then run again.\n";

    const ChildResult patch = Kolvetx({save.string()}, "C.UTF-8", false);
    EXPECT_EQ(patch.exitStatus, 1);
    EXPECT_EQ(patch.err, refusal);
    EXPECT_EQ(ReadFileBytes(save), original_);
    EXPECT_EQ(Listing(save.parent_path()), std::vector<fs::path>{"sav0100.bin"});

    WriteFileBytes(save, Patched(original_));
    WriteFileBytes(save.string() + ".bak", original_);
    // A restore is refused in its own words: it puts no patch in place.
    const ChildResult restore = Kolvetx({"--restore", save.string()}, "C.UTF-8", false);
    EXPECT_EQ(restore.exitStatus, 1);
    EXPECT_EQ(restore.err,
              "KolvetX: The game (" + program + ") is running in the Wine prefix \"" + Prefix().string() +
                  "\"; it would save its own state over the restored save, so nothing was changed. "
                  "Close the game, then run again.\n");
    const ChildResult restoreJapanese = Kolvetx({"--restore", save.string()}, "ja_JP.UTF-8", false);
    EXPECT_EQ(restoreJapanese.exitStatus, 1);
    EXPECT_EQ(restoreJapanese.err,
              "KolvetX: ゲーム (" + program + ") が Wine プレフィックス「" + Prefix().string() +
                  "」で実行中です。戻したセーブの上にゲームが自分の状態を保存してしまうため、"
                  "何も変更していません。ゲームを終了してから、もう一度実行してください。\n");
    EXPECT_EQ(ReadFileBytes(save), Patched(original_));

    const ChildResult check = Kolvetx({"--check", save.string()}, "C.UTF-8", false);
    EXPECT_EQ(check.exitStatus, 0) << check.err;
    EXPECT_NE(check.out.find("\nWindows programs in the prefix: " + program), std::string::npos) << check.out;

    std::ofstream(folder / "quit").flush();
    EXPECT_EQ(game.get().exitStatus, 0);
    // Once it has ended, the same restore goes ahead.
    const ChildResult after = Kolvetx({"--restore", save.string()}, "C.UTF-8", false);
    EXPECT_EQ(after.exitStatus, 0) << after.err;
    EXPECT_EQ(ReadFileBytes(save), original_);
    fs::remove(Prefix() / "dosdevices" / "d:");
}

// A prefix the search does not find (the player's home is elsewhere), a save
// named on its drive D:: the undo command names the prefix too, and run as
// printed, in a new shell, while the game runs there, it is refused.
TEST_F(GameRunning, UndoOfANamedSaveNamesAPrefixTheSearchDoesNotFind) {
    const fs::path folder = GameOnDriveD();
    const fs::path save = folder / "sav" / "sav0100.bin";
    const fs::path elsewhere = root_->path() / "elsewhere";
    fs::create_directories(elsewhere);
    const ChildResult patch = Kolvetx({save.string()}, "C.UTF-8", true, "", elsewhere);
    ASSERT_EQ(patch.exitStatus, 0) << patch.err;
    const std::vector<std::string> undo = {"--restore", "--prefix", Prefix().string(), save.string()};
    EXPECT_TRUE(patch.err.ends_with(". To undo: kolvetx --restore --prefix '" + Prefix().string() + "' '" +
                                    save.string() + "'\n"))
        << patch.err;
    ASSERT_EQ(ReadFileBytes(save), Patched(original_));

    std::future<ChildResult> game;
    const std::optional<pid_t> pid = StartGame(game, "D:\\KOLVET\\KOLVET.exe", folder);
    ASSERT_TRUE(pid) << "the stand-in game did not start";
    const ChildResult refused = Kolvetx(undo, "C.UTF-8", false, "", elsewhere);
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_TRUE(refused.err.starts_with("KolvetX: The game (KOLVET.exe, PID " + std::to_string(*pid) + ")"))
        << refused.err;
    EXPECT_EQ(ReadFileBytes(save), Patched(original_));
    std::ofstream(folder / "quit").flush();
    EXPECT_EQ(game.get().exitStatus, 0);
    const ChildResult restored = Kolvetx(undo, "C.UTF-8", false, "", elsewhere);
    EXPECT_EQ(restored.exitStatus, 0) << restored.err;
    EXPECT_EQ(ReadFileBytes(save), original_);
    fs::remove(Prefix() / "dosdevices" / "d:");
}

// A folder mounted again at another place, for as long as it lives.
class BindMount {
public:
    BindMount(const fs::path& folder, fs::path place) : place_(std::move(place)) {
        fs::create_directories(place_);
        mounted_ = mount(folder.c_str(), place_.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~BindMount() {
        if (mounted_) umount2(place_.c_str(), MNT_DETACH);
        fs::remove(place_);
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    bool mounted() const { return mounted_; }

private:
    fs::path place_;
    bool mounted_ = false;
};

// A save named by other names of its folder, with no prefix given and no
// drive of the root (Z:): ~/.wine's E: leads to ~/elsewhere, which holds
// the save (and ~/elsewhere/sav another). Through a symlink, a bind mount of
// that folder, of one above it or of one below it, a bind mount of the
// prefix or of the save's folder in it, it is the same folder, so the game
// running in ~/.wine refuses each, and --check names the game.
TEST_F(GameRunning, SaveNamedThroughABindMountOfItsFolder) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to mount";
    // Mounts of this test's own, seen by its children alone.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GTEST_SKIP() << "cannot make a mount namespace here: " << std::strerror(errno);
    const fs::path devices = Prefix() / "dosdevices";
    // Z: put back, and the test's names taken away, however the test ends.
    struct Restored {
        fs::path devices, root, home;
        ~Restored() {
            fs::remove(devices / "e:");
            fs::remove(home / "link");
            fs::remove(devices / "z:");
            fs::create_directory_symlink(root, devices / "z:");
        }
    } const restored{devices, fs::read_symlink(devices / "z:"), root_->path()};
    fs::remove(devices / "z:");
    const fs::path elsewhere = root_->path() / "elsewhere";
    fs::create_directories(elsewhere);
    WriteFileBytes(elsewhere / "sav0100.bin", original_);
    fs::create_directories(elsewhere / "sav");
    WriteFileBytes(elsewhere / "sav" / "sav0100.bin", original_);
    fs::create_directory_symlink("../../elsewhere", devices / "e:");
    fs::create_directory_symlink(elsewhere, root_->path() / "link");
    const BindMount folder(elsewhere, root_->path() / "bound");
    const BindMount above(root_->path(), root_->path() / "boundHome");
    const BindMount prefix(Prefix(), root_->path() / "boundPrefix");
    const BindMount below(elsewhere / "sav", root_->path() / "boundSav");
    const BindMount inPrefix(save_.parent_path(), root_->path() / "boundGameSav");
    ASSERT_TRUE(folder.mounted() && above.mounted() && prefix.mounted() && below.mounted() &&
                inPrefix.mounted())
        << std::strerror(errno);

    std::future<ChildResult> game;
    const std::optional<pid_t> pid = StartGame(game);
    ASSERT_TRUE(pid) << "the stand-in game did not start";
    const std::string program = "KOLVET.exe, PID " + std::to_string(*pid);
    const struct {
        fs::path save;
        fs::path prefix;  // as the refusal names it
    } rows[] = {
        {elsewhere / "sav0100.bin", Prefix()},
        {root_->path() / "link" / "sav0100.bin", Prefix()},
        {root_->path() / "bound" / "sav0100.bin", Prefix()},
        {root_->path() / "boundHome" / "elsewhere" / "sav0100.bin", Prefix()},
        {root_->path() / "boundPrefix" / "drive_c" / "Game" / "sav" / "sav0100.bin",
         root_->path() / "boundPrefix"},
        {root_->path() / "boundSav" / "sav0100.bin", Prefix()},
        {root_->path() / "boundGameSav" / "sav0100.bin", Prefix()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.save);
        const ChildResult patch = Kolvetx({row.save.string()}, "C.UTF-8", false);
        EXPECT_EQ(patch.exitStatus, 1);
        EXPECT_EQ(patch.err, "KolvetX: The game (" + program + ") is running in the Wine prefix \"" +
                                 row.prefix.string() +
                                 "\"; it would save over the patch, so nothing was changed. Close the game, "
                                 "then run again.\n");
        const ChildResult check = Kolvetx({"--check", row.save.string()}, "C.UTF-8", false);
        EXPECT_EQ(check.exitStatus, 0) << check.err;
        EXPECT_NE(check.out.find("\nWindows programs in the prefix: " + program), std::string::npos)
            << check.out;
    }
    EXPECT_EQ(ReadFileBytes(elsewhere / "sav0100.bin"), original_);
    EXPECT_EQ(Listing(elsewhere), (std::vector<fs::path>{"sav", "sav0100.bin"}));
    EXPECT_EQ(ReadFileBytes(elsewhere / "sav" / "sav0100.bin"), original_);
    EXPECT_EQ(Listing(elsewhere / "sav"), std::vector<fs::path>{"sav0100.bin"});
    EXPECT_EQ(ReadFileBytes(save_), original_);
    EXPECT_EQ(Listing(save_.parent_path()), std::vector<fs::path>{"sav0100.bin"});

    std::ofstream(game_ / "quit").flush();
    EXPECT_EQ(game.get().exitStatus, 0);
    // Once it has ended, the save is patched through the bind mount.
    const ChildResult after = Kolvetx({(root_->path() / "bound" / "sav0100.bin").string()}, "C.UTF-8", false);
    EXPECT_EQ(after.exitStatus, 0) << after.err;
    EXPECT_EQ(ReadFileBytes(elsewhere / "sav0100.bin"), Patched(original_));
}

}  // namespace
