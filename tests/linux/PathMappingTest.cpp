// Windows paths reaching Linux files through a real prefix folder.
#include "TempFolder.h"
#include "TempWinePrefix.h"
#include "mComm.h"
#include "wine_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A prefix with drive C: and a drive D: whose target is gone (an unmounted disc).
class WinePrefix : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(prefix.path() / "dosdevices");
        fs::create_directories(prefix.path() / "drive_c" / "Games" / "Kolvet" / "SAV");
        fs::create_directory_symlink("../drive_c", prefix.path() / "dosdevices" / "c:");
        fs::create_directory_symlink("/nonexistent-kolvetx-media", prefix.path() / "dosdevices" / "d:");
    }
    fs::path DriveC() const { return prefix.path() / "dosdevices" / "c:"; }

    TempFolder prefix;

private:
    ScopedEnv prefixEnv_{"WINEPREFIX", prefix.text()};
};

TEST_F(WinePrefix, DriveLetterAndComponentsMatchWithoutRegardToCase) {
    WriteFileBytes(prefix.path() / "drive_c" / "Games" / "Kolvet" / "SAV" / "Sav0100.bin", {1});
    const auto mapped = ToUnixPath("c:\\GAMES\\kolvet\\sav\\sav0100.BIN");
    ASSERT_TRUE(mapped.has_value());
    EXPECT_EQ(*mapped, (DriveC() / "Games" / "Kolvet" / "SAV" / "Sav0100.bin").string());
}

TEST_F(WinePrefix, ExactNameWinsOverOneThatDiffersInCase) {
    WriteFileBytes(prefix.path() / "drive_c" / "a.bin", {1});
    WriteFileBytes(prefix.path() / "drive_c" / "A.bin", {2});
    EXPECT_EQ(*ToUnixPath("C:\\A.bin"), (DriveC() / "A.bin").string());
}

TEST_F(WinePrefix, DotDotStaysOnTheDrive) {
    EXPECT_EQ(*ToUnixPath("C:\\..\\..\\Games"), (DriveC() / "Games").string());
}

TEST_F(WinePrefix, LinuxPathReadsAsItselfWithBackslashesAsSeparators) {
    EXPECT_EQ(*ToUnixPath(prefix.text() + "\\drive_c\\Games"),
              (prefix.path() / "drive_c" / "Games").string());
}

struct ProbeCase {
    const char* name;
    const char* path;
};

class ProbeOfUnreachablePlace : public WinePrefix, public testing::WithParamInterface<ProbeCase> {};

// Drives that are not ready, absent drives and network paths answer no, silently.
TEST_P(ProbeOfUnreachablePlace, AnswersNo) { EXPECT_FALSE(FileExists(GetParam().path)); }

INSTANTIATE_TEST_SUITE_P(Places, ProbeOfUnreachablePlace,
                         testing::Values(ProbeCase{"DriveNotReady", "D:\\Game\\sav\\sav0100.bin"},
                                         ProbeCase{"NoSuchDrive", "Q:\\Game\\sav\\sav0100.bin"},
                                         ProbeCase{"NetworkPath", "\\\\server\\share\\sav0100.bin"}),
                         [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(WinePrefix, HiddenFileIsNoOrdinaryFile) {
    WriteFileBytes(prefix.path() / "drive_c" / ".sav0100.bin", {1});
    EXPECT_FALSE(FileExists("C:\\.sav0100.bin"));
}

}  // namespace
