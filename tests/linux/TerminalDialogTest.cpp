// The terminal stand-in for the open-file dialog.
#include "ProgramEnd.h"
#include "TempFolder.h"
#include "TempWinePrefix.h"
#include "mComm.h"
#include "ui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

// The terminal UI in place while it lives, reading what was typed; its
// prompts go to a file of their own.
class TerminalUser {
public:
    explicit TerminalUser(const std::string& typed) {
        if (!in_ || !out_) throw std::runtime_error("tmpfile failed");
        std::fputs(typed.c_str(), in_.get());
        std::rewind(in_.get());
        replaced_ = UseUi(TerminalUi(in_.get(), out_.get()));
    }
    TerminalUser(const TerminalUser&) = delete;
    TerminalUser& operator=(const TerminalUser&) = delete;
    ~TerminalUser() { UseUi(std::move(replaced_)); }

private:
    using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
    File in_{std::tmpfile(), std::fclose};
    File out_{std::tmpfile(), std::fclose};
    std::unique_ptr<Ui> replaced_;
};

const std::string kFilter = std::string("Save (s.bin)") + '\0' + "s.bin";

TEST(TerminalDialog, RelativeAnswerIsTakenFromTheInitialFolder) {
    TempFolder folder;
    WriteFileBytes(folder.path() / "s.bin", {1});
    TerminalUser user("s.bin\n");
    EXPECT_EQ(ShowOpenDialog(nullptr, kFilter, folder.text()), (folder.path() / "s.bin").string());
}

TEST(TerminalDialog, EndOfInputIsACancel) {
    TempFolder folder;
    TerminalUser user("");
    EXPECT_EQ(ShowOpenDialog(nullptr, kFilter, folder.text()), "");
}

// As the real dialog insists the file exists: a name that is not there is
// asked for again, and the next answer counts.
TEST(TerminalDialog, MissingFileIsAskedAgain) {
    TempFolder folder;
    WriteFileBytes(folder.path() / "s.bin", {1});
    TerminalUser user("absent.bin\ns.bin\n");
    EXPECT_EQ(ShowOpenDialog(nullptr, kFilter, folder.text()), (folder.path() / "s.bin").string());
}

TEST(TerminalDialog, MissingFileAskedAgainUntilTheInputEndsIsACancel) {
    TempFolder folder;
    TerminalUser user("absent.bin\n");
    EXPECT_EQ(ShowOpenDialog(nullptr, kFilter, folder.text()), "");
}

// A Linux path with a backslash is refused and asked again, as the command
// line refuses it: read as a separator, "sub\\s.bin" would reach sub/s.bin
// though the user typed the name of another file.
TEST(TerminalDialog, BackslashInALinuxPathIsAskedAgain) {
    TempFolder folder;
    const fs::path sub = folder.path() / "Spiel stände ü";
    fs::create_directory(sub);
    WriteFileBytes(sub / "s.bin", {1});
    WriteFileBytes(folder.path() / "Spiel stände ü\\s.bin", {2});
    for (const std::string& refused :
         {std::string("Spiel stände ü\\s.bin"), folder.text() + "/Spiel stände ü\\s.bin"}) {
        TerminalUser user(refused + "\nSpiel stände ü/s.bin\n");
        EXPECT_EQ(ShowOpenDialog(nullptr, kFilter, folder.text()), (sub / "s.bin").string()) << refused;
    }
    TerminalUser user("Spiel stände ü\\s.bin\n");
    EXPECT_EQ(ShowOpenDialog(nullptr, kFilter, folder.text()), "");
}

// A path from a drive letter is Windows' own form: its backslashes part folders.
TEST(TerminalDialog, BackslashInADrivePathIsTaken) {
    TempWinePrefix prefix("WINE REGISTRY Version 2\n");
    fs::create_directories(fs::path(prefix.Folder()) / "dosdevices");
    fs::create_directory_symlink("/", fs::path(prefix.Folder()) / "dosdevices" / "z:");
    TempFolder folder;
    fs::create_directory(folder.path() / "Spiel stände ü");
    WriteFileBytes(folder.path() / "Spiel stände ü" / "s.bin", {1});
    std::string pick = "Z:" + folder.text() + "/Spiel stände ü/s.bin";
    std::replace(pick.begin(), pick.end(), '/', '\\');
    TerminalUser user(pick + "\n");
    EXPECT_EQ(ShowOpenDialog(nullptr, kFilter, folder.text()), pick);
}

// A pick that does not fit the 256-character record is a failure, not a cancel.
TEST(TerminalDialog, PathTooLongForTheRecordFailsLoudly) {
    TempFolder folder;
    fs::path deep = folder.path();
    while (deep.string().size() < 200) deep /= "abcdefghijklmnop";
    fs::create_directories(deep);
    // 257 characters: past the record's buffer, within the system's path limit.
    const fs::path pick = deep / std::string(257 - deep.string().size() - 1, 'x');
    WriteFileBytes(pick, {1});
    TerminalUser user(pick.string() + "\n");
    try {
        ShowOpenDialog(nullptr, kFilter, folder.text());
        FAIL() << "an overlong pick was accepted";
    } catch (const UnplannedFailure& failure) {
        EXPECT_NE(std::string(failure.what()).find("0x3003"), std::string::npos) << failure.what();
    }
}

}  // namespace
