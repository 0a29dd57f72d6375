// Windows paths reaching Linux files through a real prefix folder.
#include "PathLength.h"
#include "TempFolder.h"
#include "TempWinePrefix.h"
#include "Win32Handles.h"
#include "mComm.h"
#include "win32api.h"
#include "wine_paths.h"

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A prefix with drive C: and a drive D: whose target is gone (an unmounted disc).
class WinePrefix : public testing::Test {
protected:
    // WINEPREFIX is already set when this runs, because the fixture's members are built before
    // SetUp. The tree holds just what the mapping needs: the drive links in dosdevices and one
    // game folder with mixed case in its names.
    void SetUp() override {
        fs::create_directories(prefix.path() / "dosdevices");
        fs::create_directories(prefix.path() / "drive_c" / "Games" / "Kolvet" / "SAV");
        // The target is relative to the folder that holds the link, so dosdevices/c: leads to
        // drive_c beside dosdevices.
        fs::create_directory_symlink("../drive_c", prefix.path() / "dosdevices" / "c:");
        // The link is created although its target does not exist, so the drive letter is known but
        // nothing can be reached through it.
        fs::create_directory_symlink("/nonexistent-kolvetx-media", prefix.path() / "dosdevices" / "d:");
    }
    // Goes through the c: link instead of naming drive_c directly, because a mapped path keeps the
    // link in its text and the tests compare text.
    fs::path DriveC() const { return prefix.path() / "dosdevices" / "c:"; }

    TempFolder prefix;

private:
    // Must stay declared after prefix: its initializer reads prefix.text(), and members are
    // destroyed in reverse, so this one goes before the folder it names.
    ScopedEnv prefixEnv_{"WINEPREFIX", prefix.text()};
};

TEST_F(WinePrefix, DriveLetterAndComponentsMatchWithoutRegardToCase) {
    WriteFileBytes(prefix.path() / "drive_c" / "Games" / "Kolvet" / "SAV" / "Sav0100.bin", {1});
    // Drive letter, folders and file name each differ in case from the disk. The result must carry
    // the spelling found on disk, not the one asked for.
    const auto mapped = ToUnixPath("c:\\GAMES\\kolvet\\sav\\sav0100.BIN");
    ASSERT_TRUE(mapped.has_value());
    EXPECT_EQ(*mapped, (DriveC() / "Games" / "Kolvet" / "SAV" / "Sav0100.bin").string());
}

TEST_F(WinePrefix, ExactNameWinsOverOneThatDiffersInCase) {
    // Both names exist and both match "A.bin" when case is ignored, so taking the first match of a
    // folder listing could return the wrong one. The exact spelling has to be tried first or
    // preferred.
    WriteFileBytes(prefix.path() / "drive_c" / "a.bin", {1});
    WriteFileBytes(prefix.path() / "drive_c" / "A.bin", {2});
    EXPECT_EQ(*ToUnixPath("C:\\A.bin"), (DriveC() / "A.bin").string());
}

TEST_F(WinePrefix, DotDotStaysOnTheDrive) {
    // Both ".." steps have nothing above the drive root to climb to and are dropped, which leaves
    // C:\Games. Followed literally through the link, they would leave the drive.
    EXPECT_EQ(*ToUnixPath("C:\\..\\..\\Games"), (DriveC() / "Games").string());
}

TEST_F(WinePrefix, LinuxPathReadsAsItselfWithBackslashesAsSeparators) {
    // The text starts with "/", so no drive is involved and the result has no dosdevices part. The
    // backslashes still have to become separators.
    EXPECT_EQ(*ToUnixPath(prefix.text() + "\\drive_c\\Games"),
              (prefix.path() / "drive_c" / "Games").string());
}

// A "\\" in the prefix folder's own name is a byte of it; only the part of a
// path below a drive's folder is read the Windows way.
TEST(PrefixFolderWithBackslash, IsPartOfTheNameNotASeparator) {
    TempFolder root;
    const fs::path prefix = root.path() / "pback\\c";
    fs::create_directories(prefix / "dosdevices");
    fs::create_directories(prefix / "drive_c" / "Games");
    fs::create_directory_symlink("../drive_c", prefix / "dosdevices" / "c:");
    WriteFileBytes(prefix / "drive_c" / "Games" / "sav0100.bin", {1});
    const ScopedEnv prefixEnv("WINEPREFIX", prefix.string());
    const fs::path real = fs::canonical(prefix / "drive_c" / "Games" / "sav0100.bin");
    EXPECT_EQ(ToUnixPath(real.string()), real.string());
    EXPECT_EQ(ToUnixPath("C:\\GAMES\\sav0100.bin"),
              (prefix / "dosdevices" / "c:" / "Games" / "sav0100.bin").string());
    EXPECT_EQ(ToUnixPath(prefix.string() + "\\drive_c\\Games"), (prefix / "drive_c" / "Games").string());
}

// One Windows path per kind of place that cannot be reached. The name becomes part of the test's
// name, so it may hold only letters, digits and underscores and must be unique in the suite.
struct ProbeCase {
    const char* name;
    const char* path;
};

class ProbeOfUnreachablePlace : public WinePrefix, public testing::WithParamInterface<ProbeCase> {};

// Drives that are not ready, absent drives and network paths answer no, silently.
TEST_P(ProbeOfUnreachablePlace, AnswersNo) { EXPECT_FALSE(FileExists(GetParam().path)); }

// D: has a link that leads nowhere, Q: has no link at all, and the third path has no drive letter.
// They fail at different points of the mapping, yet the probe must give the same answer.
INSTANTIATE_TEST_SUITE_P(Places, ProbeOfUnreachablePlace,
                         testing::Values(ProbeCase{"DriveNotReady", "D:\\Game\\sav\\sav0100.bin"},
                                         ProbeCase{"NoSuchDrive", "Q:\\Game\\sav\\sav0100.bin"},
                                         ProbeCase{"NetworkPath", "\\\\server\\share\\sav0100.bin"}),
                         [](const auto& tested) { return std::string(tested.param.name); });

struct NameCase {
    const char* name;
    const char* path;
    DWORD error;  // as wine64 answered opening it; 0: it opened
};

class NameCharacters : public WinePrefix, public testing::WithParamInterface<NameCase> {};

// Wine has no streams: a colon past the drive is a letter of the name.
TEST_P(NameCharacters, AreReadAsWineReadsThem) {
    fs::create_directories(prefix.path() / "drive_c" / "g" / "x:y" / "sav");
    WriteFileBytes(prefix.path() / "drive_c" / "g" / "x:y" / "sav" / "sav0100.bin", {1});
    const FileHandle file(CreateFileA(GetParam().path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    EXPECT_EQ(file.valid() ? 0 : GetLastError(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, NameCharacters,
    testing::Values(NameCase{"ColonInAFolder", "C:\\g\\x:y\\sav\\sav0100.bin", 0},
                    NameCase{"ColonInAFolderOfOtherCase", "c:\\G\\X:Y\\SAV\\SAV0100.BIN", 0},
                    NameCase{"StreamOfTheFile", "C:\\g\\x:y\\sav\\sav0100.bin:y", ERROR_FILE_NOT_FOUND},
                    NameCase{"LessThan", "C:\\g\\x<y\\sav\\sav0100.bin", ERROR_INVALID_NAME},
                    NameCase{"Quote", "C:\\g\\x\"y\\sav\\sav0100.bin", ERROR_INVALID_NAME}),
    [](const auto& tested) { return std::string(tested.param.name); });

struct ListingCase {
    const char* name;
    std::vector<std::pair<const char*, bool>> onDisk;  // name, whether a folder
    const char* pattern;
    std::vector<std::string> listed;  // as wine64 listed them, in any order
};

class Listing : public WinePrefix, public testing::WithParamInterface<ListingCase> {};

// A name without wildcards lists the one entry the name leads to, never its
// case twins beside it; a pattern lists every entry it matches.
TEST_P(Listing, IsWhatWineLists) {
    const fs::path folder = prefix.path() / "drive_c" / "t";
    fs::create_directories(folder);
    for (const auto& [name, isFolder] : GetParam().onDisk) {
        if (isFolder) {
            fs::create_directory(folder / name);
        } else {
            WriteFileBytes(folder / name, {1});
        }
    }
    std::vector<std::string> listed;
    WIN32_FIND_DATAA entry{};
    const FindHandle search(FindFirstFileA((std::string("C:\\t\\") + GetParam().pattern).c_str(), &entry));
    ASSERT_TRUE(search.valid()) << GetLastError();
    do {
        listed.emplace_back(entry.cFileName);
    } while (FindNextFileA(search.get(), &entry));
    std::sort(listed.begin(), listed.end());
    auto expected = GetParam().listed;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, Listing,
    testing::Values(ListingCase{"ExactFolderBesideAFileTwin",
                                {{"sav0100.bin", true}, {"SAV0100.BIN", false}},
                                "sav0100.bin",
                                {"sav0100.bin"}},
                    ListingCase{"ExactFileBesideAFileTwin",
                                {{"sav0100.bin", false}, {"SAV0100.BIN", false}},
                                "sav0100.bin",
                                {"sav0100.bin"}},
                    ListingCase{"ExactFileBesideAFolderTwin",
                                {{"sav0100.bin", false}, {"SAV0100.BIN", true}},
                                "sav0100.bin",
                                {"sav0100.bin"}},
                    ListingCase{"OnlyATwin", {{"SAV0100.BIN", false}}, "sav0100.bin", {"SAV0100.BIN"}},
                    ListingCase{"Pattern",
                                {{"sav0100.bin", true}, {"SAV0100.BIN", false}},
                                "sav0100.*",
                                {"SAV0100.BIN", "sav0100.bin"}}),
    [](const auto& tested) { return std::string(tested.param.name); });

struct ReadingCase {
    const char* name;
    std::vector<const char*> folders;  // below drive C:
    const char* path;
    const char* mapped;  // below drive C:, where wine64 read the path; nullptr: it refused
    DWORD error;         // its error where it refused
};

class NamesAsWin32ReadsThem : public WinePrefix, public testing::WithParamInterface<ReadingCase> {};

// A folder's name loses one final dot, never a space, and the last name every
// final dot and space; after "\\?\" every name is read as written, and "/",
// "." and empty names are invalid. Each row as a Windows program under wine64
// read the path (GetFileAttributesW, CreateFileW).
TEST_P(NamesAsWin32ReadsThem, LeadWhereWineLeads) {
    for (const char* folder : GetParam().folders) fs::create_directories(prefix.path() / "drive_c" / folder);
    const auto mapped = ToUnixPath(GetParam().path);
    if (GetParam().mapped == nullptr) {
        EXPECT_FALSE(mapped.has_value()) << *mapped;
        EXPECT_EQ(GetLastError(), GetParam().error);
    } else {
        ASSERT_TRUE(mapped.has_value()) << GetLastError();
        EXPECT_EQ(*mapped, (DriveC() / GetParam().mapped).string());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, NamesAsWin32ReadsThem,
    testing::Values(
        ReadingCase{
            "FolderEndingInADot", {"Game/Pelquin"}, "C:\\GAME\\Pelquin.\\Kolvet", "Game/Pelquin/Kolvet", 0},
        ReadingCase{"DotBeforeADoubledSeparator",
                    {"Game/Pelquin/Kolvet"},
                    "C:\\Game\\Pelquin.\\\\Kolvet",
                    "Game/Pelquin/Kolvet",
                    0},
        ReadingCase{"PlainNameBesideTheDottedOne", {"Game/s", "Game./s"}, "C:\\Game.\\s", "Game/s", 0},
        ReadingCase{"TwoDotsLoseOne", {"Game./s", "Game/s"}, "C:\\Game..\\s", "Game./s", 0},
        ReadingCase{
            "ThreeDotsBeforeDotDot", {"Kolvet../sav"}, "C:\\Kolvet...\\x\\..\\sav", "Kolvet../sav", 0},
        ReadingCase{"SpacesStay", {"Kolvet /sav", "Kolvet/sav"}, "C:\\Kolvet \\sav", "Kolvet /sav", 0},
        ReadingCase{"SpaceDotLosesOnlyTheDot",
                    {"Kolvet /sav", "Kolvet ./sav"},
                    "C:\\Kolvet .\\sav",
                    "Kolvet /sav",
                    0},
        ReadingCase{"LastNameLosesEveryDotAndSpace",
                    {"sav/SAV0100.BIN", "sav/sav0100.bin. "},
                    "C:\\sav\\sav0100.bin. ",
                    "sav/SAV0100.BIN",
                    0},
        ReadingCase{"LastNameOfDotsAndSpacesIsNone", {"sav/ . "}, "C:\\sav\\ . ", "sav", 0},
        ReadingCase{"AsWrittenLastNameKeepsItsDot",
                    {"sav/sav0100.bin.", "sav/sav0100.bin"},
                    "\\\\?\\C:\\sav\\sav0100.bin.",
                    "sav/sav0100.bin.",
                    0},
        ReadingCase{"AsWrittenSlashIsInvalid",
                    {"Game/Pelquin"},
                    "\\\\?\\C:\\Game/Pelquin",
                    nullptr,
                    ERROR_INVALID_NAME},
        ReadingCase{"AsWrittenEmptyNameIsInvalid",
                    {"Game/Pelquin"},
                    "\\\\?\\C:\\Game\\\\Pelquin",
                    nullptr,
                    ERROR_INVALID_NAME},
        ReadingCase{"AsWrittenDotIsInvalid", {"Game"}, "\\\\?\\C:\\.\\Game", nullptr, ERROR_INVALID_NAME}),
    [](const auto& tested) { return std::string(tested.param.name); });

// A Windows program meets MAX_PATH on the path Wine gives the file: the
// nearest drive up from it, then the names below that drive's root.
TEST_F(WinePrefix, LinuxPathIsMeasuredAsTheDrivePathWineGivesIt) {
    const std::string real = fs::canonical(prefix.path() / "drive_c").string();
    EXPECT_EQ(WindowsPathLength(real + "/Games/Kolvet/SAV/sav0100.bin"),
              std::string("C:\\Games\\Kolvet\\SAV\\sav0100.bin").size());
    EXPECT_EQ(WindowsPathLength(real), std::string("C:\\").size());
    // Without a drive on "/" nothing holds a path outside drive C:; with one, it is "Z:".
    EXPECT_EQ(WindowsPathLength(prefix.text() + "/outside.bin"), prefix.text().size() + 12);
    fs::create_directory_symlink("/", prefix.path() / "dosdevices" / "z:");
    EXPECT_EQ(WindowsPathLength(prefix.text() + "/outside.bin"), 2 + prefix.text().size() + 12);
    EXPECT_EQ(WindowsPathLength(real + "/Games"), std::string("C:\\Games").size());
    EXPECT_EQ(WindowsPathLength("C:\\Games\\..\\x"), std::string("C:\\Games\\..\\x").size());
}

// A leading dot marks a file as hidden here, and the probe does not count hidden files, although
// this one exists and its name matches exactly.
TEST_F(WinePrefix, HiddenFileIsNoOrdinaryFile) {
    WriteFileBytes(prefix.path() / "drive_c" / ".sav0100.bin", {1});
    EXPECT_FALSE(FileExists("C:\\.sav0100.bin"));
}

}  // namespace

struct FoldCase {
    const char* name;
    const char* a;
    const char* b;
    bool same;  // as wine64 found them, one named a on disk and the other asked for
};

class NamesAsWineFoldsThem : public testing::TestWithParam<FoldCase> {};

TEST_P(NamesAsWineFoldsThem, MatchOrNot) {
    EXPECT_EQ(MatchesNamePattern(GetParam().a, GetParam().b), GetParam().same);
    EXPECT_EQ(MatchesNamePattern(GetParam().b, GetParam().a), GetParam().same);
}

// Wine upper-cases a unit only where the upper case leads back to it by the
// lower case: pairs whose upper case is shared with another letter stay apart.
INSTANTIATE_TEST_SUITE_P(
    Pairs, NamesAsWineFoldsThem,
    testing::Values(FoldCase{"AsciiLetters", "sav0100.bin", "SAV0100.BIN", true},
                    FoldCase{"Umlaut", "über", "ÜBER", true}, FoldCase{"Sigma", "σ", "Σ", true},
                    FoldCase{"FinalSigmaAndCapital", "ς", "Σ", false},
                    FoldCase{"FinalAndMedialSigma", "ς", "σ", false}, FoldCase{"LongS", "ſav", "Sav", false},
                    FoldCase{"LongSAndS", "ſ", "s", false}, FoldCase{"DotlessI", "ı", "I", false},
                    FoldCase{"DottedCapitalI", "İ", "i", false}, FoldCase{"MicroSign", "µ", "Μ", false},
                    FoldCase{"MicroAndMu", "µ", "μ", false}, FoldCase{"TitleCaseDz", "ǲ", "Ǳ", false},
                    FoldCase{"LowerAndCapitalDz", "ǳ", "Ǳ", true},
                    FoldCase{"GreekBetaSymbol", "ϐ", "Β", false},
                    FoldCase{"KelvinSign", "\u212A", "k", false}, FoldCase{"Cyrillic", "жук", "ЖУК", true},
                    FoldCase{"CherokeeSmall", "ꭰ", "Ꭰ", true}, FoldCase{"SharpS", "ß", "ẞ", false},
                    FoldCase{"FullWidth", "ａｂｃ", "ＡＢＣ", true}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST_F(WinePrefix, SaveSpelledWithLongSAndDotlessIIsNotTheSave) {
    WriteFileBytes(prefix.path() / "drive_c" / "Games" / "Kolvet" / "SAV" / "sav0100.bin", {1});
    // Plain upper-casing turns U+017F into S and U+0131 into I, which would make this name equal
    // to SAV0100.BIN. The next check asks for the same file in capitals and shows that the folder
    // and the file can be reached.
    EXPECT_FALSE(FileExists("C:\\Games\\Kolvet\\SAV\\\u017Fav0100.b\u0131n"));
    EXPECT_TRUE(FileExists("C:\\Games\\Kolvet\\SAV\\SAV0100.BIN"));
}

TEST_F(WinePrefix, WildcardsMatchAsWineFoldsNames) {
    WriteFileBytes(prefix.path() / "drive_c" / "Games" / "Kolvet" / "SAV" / "\u00FCber.bin", {1});
    WIN32_FIND_DATAA found{};
    // Traced against "über.bin": Ü matches ü, * takes "ber", B matches b, ? takes i and N matches
    // n. The name handed back is the one on disk, not the pattern's.
    HANDLE search = FindFirstFileA("C:\\Games\\Kolvet\\SAV\\\u00DC*.B?N", &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(found.cFileName, "\u00FCber.bin");
    FindClose(search);
    EXPECT_EQ(FindFirstFileA("C:\\Games\\Kolvet\\SAV\\*.\u017Fin", &found), INVALID_HANDLE_VALUE);
}

struct DosAttribCase {
    const char* name;
    // A std::string and not a char pointer, because one value has a zero byte in the middle and
    // its length must survive.
    std::string value;  // user.DOSATTRIB, as set on the file
    bool hidden;        // as the Windows program under wine64 saw it
};

class DosAttribOfSave : public WinePrefix, public testing::WithParamInterface<DosAttribCase> {};

// A save hidden or system by its attribute is no ordinary file to the probe.
TEST_P(DosAttribOfSave, HiddenAsWineReadsIt) {
    const fs::path save = prefix.path() / "drive_c" / "sav0100.bin";
    WriteFileBytes(save, {1});
    const std::string& value = GetParam().value;
    // Passes the exact length, so no terminating zero is stored and bytes after an embedded zero
    // are. The call fails on a file system without user attributes, and the assertion then ends
    // the test before the probe is asked.
    ASSERT_EQ(setxattr(save.c_str(), "user.DOSATTRIB", value.data(), value.size(), 0), 0)
        << "no user xattrs here";
    EXPECT_EQ(FileExists("C:\\sav0100.bin"), !GetParam().hidden) << GetParam().name;
}

// The rows fix how the text is read: a lower-case "0x", then hex digits up to the end or a zero
// byte. 0x22 is 0x20 plus the hidden bit 0x2, and 0xA contains that bit too. 0x100000002 keeps 2
// in its low 32 bits. The length limit lies between 2 + 61 + 1 = 64 bytes, accepted, and 2 + 62 +
// 1 = 65, ignored. The literal for EndsAtNul is split so that the 3 is not taken into the \0
// escape.
INSTANTIATE_TEST_SUITE_P(
    Values, DosAttribOfSave,
    testing::Values(DosAttribCase{"Hidden", "0x2", true}, DosAttribCase{"System", "0x4", true},
                    DosAttribCase{"ReadOnlyOnly", "0x1", false}, DosAttribCase{"ArchiveOnly", "0x20", false},
                    DosAttribCase{"HiddenArchive", "0x22", true},
                    DosAttribCase{"LeadingZeros", "0x0002", true},
                    DosAttribCase{"CapitalDigits", "0xA", true}, DosAttribCase{"CapitalX", "0X2", false},
                    DosAttribCase{"TrailingLetter", "0x2x", false},
                    DosAttribCase{"TrailingSpace", "0x2 ", false},
                    DosAttribCase{"TrailingNewline", "0x2\n", false},
                    DosAttribCase{"LeadingSpace", " 0x2", false}, DosAttribCase{"SpaceAfterX", "0x 2", false},
                    DosAttribCase{"Sign", "0x+2", false}, DosAttribCase{"NoPrefix", "2", false},
                    DosAttribCase{"NoDigits", "0x", false}, DosAttribCase{"PrefixTwice", "0x0x2", false},
                    DosAttribCase{"EndsAtNul",
                                  std::string("0x2\0"
                                              "3x",
                                              6),
                                  true},
                    DosAttribCase{"Beyond32Bits", "0x100000002", true},
                    DosAttribCase{"Beyond63BitsIsAllOnes", "0x8000000000000000", true},
                    DosAttribCase{"SixtyFourBytes", "0x" + std::string(61, '0') + "2", true},
                    DosAttribCase{"SixtyFiveBytes", "0x" + std::string(62, '0') + "2", false}),
    [](const auto& tested) { return std::string(tested.param.name); });

// The current folder for one test.
class InFolder {
public:
    // The old folder is stored before the change. The current folder belongs to the whole process,
    // so tests using this class must not run in parallel threads.
    explicit InFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
    // The old folder must still exist at this point: current_path throws on failure, and an
    // exception leaving a destructor ends the program.
    ~InFolder() { fs::current_path(before_); }
    // A copy would restore the folder a second time, at the end of its own life.
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    fs::path before_;
};

// As the Windows program under wine64 found it: from C:\kd\w, "\Games\KOLVET"
// is C:\Games\KOLVET; with K: on drive_c/kd, from K:\w it is K:\Games; a
// path that starts with "/" is a Linux path.
TEST_F(WinePrefix, RootedPathStartsAtTheCurrentFoldersDrive) {
    fs::create_directories(prefix.path() / "drive_c" / "kd" / "w");
    InFolder inside(prefix.path() / "drive_c" / "kd" / "w");
    // The current folder lies in drive_c, which c: leads to, so the path starts at that drive's
    // root and not at kd\w.
    EXPECT_EQ(ToUnixPath("\\Games\\Kolvet"), (DriveC() / "Games" / "Kolvet").string());
    // Mixed separators are accepted, and the trailing backslash leaves no trace in the result.
    EXPECT_EQ(ToUnixPath("\\games/KOLVET\\"), (DriveC() / "Games" / "Kolvet").string());
    EXPECT_EQ(ToUnixPath(prefix.text() + "/drive_c/Games"), (prefix.path() / "drive_c" / "Games").string());

    // Now both c: and k: contain the current folder. The answer moves to k:, whose target kd is
    // the nearer one. No Games folder exists under kd, so this also shows that a missing last part
    // is kept as asked.
    fs::create_directory_symlink(prefix.path() / "drive_c" / "kd", prefix.path() / "dosdevices" / "k:");
    EXPECT_EQ(ToUnixPath("\\Games"), (prefix.path() / "dosdevices" / "k:" / "Games").string());
}

TEST_F(WinePrefix, RootedPathOutsideEveryDriveStartsAtTheLinuxRoot) {
    TempFolder outside;
    // Declared after the temporary folder, so the current folder is restored before that folder is
    // destroyed.
    InFolder there(outside.path());
    EXPECT_EQ(ToUnixPath("\\usr\\bin"), "/usr/bin");
}
