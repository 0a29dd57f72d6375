// Writing system.reg: what is not changed stays byte for byte, new keys and
// values take Wine's form, volatile keys end with the boot, and nothing is
// written while Wine owns the registry or when the file cannot be read.
#include "TempWinePrefix.h"
#include "mCommReg.h"
#include "wine_registry_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

namespace {

// Drives the registry writer through SetRegValue and the Reg calls, then checks the result in the
// raw text of system.reg as well as by reading values back. The first tests run on a prefix built
// from a string, where the boot can be changed by hand to see volatile keys end. Two parameterised
// suites feed it files that must be refused and damaged files that must still be written. The last
// group shares one real Wine prefix and compares with what Wine itself reads; there, writes
// succeed only once the wineserver has ended, so the order of server commands matters.
const std::string kHeader =
    "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n";
const std::string kWine64 = "/usr/lib/wine/wine64";
const std::string kWineserver = "/usr/lib/wine/wineserver";

using Prefix = TempWinePrefix;

// A small registry as Wine writes it, with the things a rewrite must keep.
const std::string kRealistic =
    kHeader +
    "\n[Software\\\\Classes\\\\.chm] 1797157979\n#time=1dd8aed52f000d8\n#class=\"Help\"\n@=\"chm.file\"\n"
    "\n[Software\\\\Wow6432Node\\\\Pelquin\\\\KOLVET] 1700000000\n#time=1da1393ac8f1e00\n"
    "\"AAA\"=\"first\"\n\"FOLDER\"=\"D:\\\\\\x30b2\\x30fc\\x30e0\"\n"
    "\"Wrapped\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,\\\n  15\n"
    "\n[Software\\\\Wow6432Node\\\\Policies] 1797157973\n#time=1dd8aed4f52341e\n#link\n"
    "\"SymbolicLinkValue\"=hex(6):5c,00,52,00\n"
    "\n[System\\\\Select] 1797157979\n#time=1dd8aed52f8b732\n\"Current\"=dword:00000001\n";

// The caller names Software\Pelquin\KOLVET, but the section that must change is the one under
// Software\Wow6432Node.
TEST(RegistryWriter, ChangesOnlyTheLineOfTheValueAndTheKeyStamp) {
    Prefix prefix(kRealistic);
    ASSERT_TRUE(
        SetRegValue(HKEY_LOCAL_MACHINE, "Software\\Pelquin\\KOLVET", "BBB", TypedValue(std::int32_t{16})));
    const std::string text = prefix.Text();
    // These offsets cut out the only two lines that may differ in place: head is the opening
    // bracket of the key, stampEnd the end of its name line, timeEnd the end of its #time line.
    // Searching from stampEnd + 1 steps over the newline just found.
    const auto head = kRealistic.find("[Software\\\\Wow6432Node\\\\Pelquin");
    const auto stampEnd = kRealistic.find('\n', head);
    const auto timeEnd = kRealistic.find('\n', stampEnd + 1);
    const auto folderLine = kRealistic.find("\"FOLDER\"");
    // Before the key, its name, its values and everything after: unchanged.
    EXPECT_EQ(text.substr(0, head), kRealistic.substr(0, head));
    // Eight backslashes in the source are four in the regex and match the two that the file holds
    // between key names. The stamps depend on the clock, so only their form is checked: decimal
    // after the name, hexadecimal after #time.
    EXPECT_TRUE(
        std::regex_search(text, std::regex("\\[Software\\\\\\\\Wow6432Node\\\\\\\\Pelquin\\\\\\\\KOLVET\\] "
                                           "[0-9]+\n#time=[0-9a-f]+\n")));
    // The new value belongs between AAA and FOLDER, not at the end of the key. The tail is the AAA
    // line, then BBB with 16 written as eight hex digits, 00000010, then the old text from FOLDER
    // on.
    const std::string expectedTail = kRealistic.substr(timeEnd + 1, folderLine - timeEnd - 1) +
                                     "\"BBB\"=dword:00000010\n" + kRealistic.substr(folderLine);
    EXPECT_TRUE(text.ends_with(expectedTail)) << text;
    EXPECT_TRUE(prefix.OtherFiles().empty());
}

TEST(RegistryWriter, ANewKeyTakesWinesFormInWinesOrderAndIsVolatile) {
    Prefix prefix(kRealistic);
    ASSERT_TRUE(SetRegValue(HKEY_LOCAL_MACHINE, "Software\\Pelquin\\KOLVET\\Sub", "Name",
                            TypedValue(std::string("D:\\Game"))));
    const std::string text = prefix.Text();
    // The pattern starts with the newline of the blank line before the section and ends with the
    // newline of its only value. The match is therefore all that was added, and cutting it out
    // must leave exactly kRealistic.
    const std::regex section(
        "\n\\[Software\\\\\\\\Wow6432Node\\\\\\\\Pelquin\\\\\\\\KOLVET\\\\\\\\Sub\\] "
        "[0-9]+\n#time=[0-9a-f]+\n"
        ";kolvetx-volatile-boot=boot-one\n\"Name\"=\"D:\\\\\\\\Game\"\n");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(text, found, section)) << text;
    // It sits right after its parent, and taking it out gives the old file back.
    EXPECT_EQ(text.substr(0, found.position(0)) + text.substr(found.position(0) + found.length(0)),
              kRealistic);
}

// System is not redirected to Wow6432Node as Software is, so the section is named plainly. Zzz
// sorts after Select, the last key in the file, so the old text must be an untouched prefix of the
// new one.
TEST(RegistryWriter, AppendsANewLastKeyAfterABlankLine) {
    Prefix prefix(kRealistic);
    ASSERT_TRUE(SetRegValue(HKEY_LOCAL_MACHINE, "System\\Zzz", "v", TypedValue(std::int16_t{1})));
    const std::string text = prefix.Text();
    ASSERT_TRUE(text.starts_with(kRealistic + "\n[System\\\\Zzz] ")) << text;
    EXPECT_TRUE(text.ends_with("\n;kolvetx-volatile-boot=boot-one\n\"v\"=dword:00000001\n"));
}

TEST(RegistryWriter, KeepsTheFilesPermissions) {
    Prefix prefix(kRealistic);
    // 0640 is set after the file exists, so a writer that replaced the file without copying its
    // mode would show here.
    chmod(prefix.File().c_str(), 0640);
    ASSERT_TRUE(SetRegValue(HKEY_LOCAL_MACHINE, "Software\\Pelquin\\KOLVET", "v", TypedValue(true)));
    struct stat info {};
    ASSERT_EQ(stat(prefix.File().c_str(), &info), 0);
    // The mask 07777 drops the file type bits, which st_mode holds beside the permissions.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// Asks through the API rather than the file text, so a section still in the file but belonging to
// an earlier boot counts as absent. The handle is closed at once; only the answer matters.
bool KeyOpens(const std::string& key) {
    HKEY opened = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) return false;
    RegCloseKey(opened);
    return true;
}

TEST(RegistryWriter, AVolatileKeyIsGoneAfterARestartWhileAnOldKeyStays) {
    Prefix prefix(kRealistic);
    ASSERT_TRUE(
        SetRegValue(HKEY_LOCAL_MACHINE, "Software\\Pelquin\\KOLVET", "Kept", TypedValue(std::int16_t{5})));
    // Creates both Session and Deep, as neither is in kRealistic. Kept above goes into a key that
    // was already there, so it must outlive the boot.
    ASSERT_TRUE(SetRegValue(HKEY_LOCAL_MACHINE, "Software\\Pelquin\\Session\\Deep", "v", TypedValue(true)));
    ASSERT_TRUE(KeyOpens("Software\\Pelquin\\Session\\Deep"));

    prefix.Reboot("boot-two");
    EXPECT_FALSE(KeyOpens("Software\\Pelquin\\Session\\Deep"));
    EXPECT_FALSE(KeyOpens("Software\\Pelquin\\Session"));
    // A stored dword is expected back as a double: the 16 bit 5 returns as 5.0.
    EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, "Software\\Pelquin\\KOLVET", "Kept"), TypedValue(5.0));

    // The next write leaves the dead key out and creates it anew, empty.
    ASSERT_TRUE(SetRegValue(HKEY_LOCAL_MACHINE, "Software\\Pelquin\\Session\\Deep", "w", TypedValue(false)));
    const std::string text = prefix.Text();
    // No marker of the first boot may remain, so the write must drop dead sections and not only
    // hide them from readers.
    EXPECT_EQ(text.find("boot-one"), std::string::npos) << text;
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Pelquin\\Session\\Deep", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD size = 0;
    // Were the old section revived instead of made anew, v from the first boot would be found
    // here. Only w was written in this boot.
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

// A volatile key made below a lasting one makes the keys on its way too,
// volatile as it is: as Wine does, no lasting key can go below them, and a
// value stored in one ends with the boot.
TEST(RegistryWriter, KeysMadeOnTheWayToAVolatileKeyAreVolatile) {
    Prefix prefix(kRealistic);
    ASSERT_TRUE(SetRegValue(HKEY_LOCAL_MACHINE, "Software\\Pelquin\\Session\\Deep", "v", TypedValue(true)));
    const std::string before = prefix.Text();
    HKEY key = nullptr;
    // Options of 0 ask for a lasting key. Its parent Session is volatile, so the call must fail,
    // leave key null and not touch the file.
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Pelquin\\Session\\Lasting", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_CHILD_MUST_BE_VOLATILE);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(prefix.Text(), before);
    EXPECT_TRUE(prefix.OtherFiles().empty());
    // Pelquin lasts: KOLVET below it does.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Pelquin\\Lasting", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);

    // Session was never named as a target, only created on the way to Deep, yet it must open for
    // writing and hold a value like any other key.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Pelquin\\Session", 0, KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    const DWORD one = 1;
    EXPECT_EQ(RegSetValueExA(key, "w", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, "Software\\Pelquin\\Session", "w"), TypedValue(1.0));
    prefix.Reboot("boot-two");
    EXPECT_FALSE(KeyOpens("Software\\Pelquin\\Session"));
    EXPECT_TRUE(KeyOpens("Software\\Pelquin\\Lasting"));
}

// One file the writer must refuse: systemReg is the content the prefix starts with, and readOnly
// takes away write permission once the file is in place.
struct RefusalCase {
    const char* label;
    std::string systemReg;
    bool readOnly;
};

// Test names show the label, not the bytes.
void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.label; }

class RegistryWriterRefuses : public testing::TestWithParam<RefusalCase> {};

TEST_P(RegistryWriterRefuses, AnswersFalseAndLeavesTheFileAsItWas) {
    Prefix prefix(GetParam().systemReg);
    if (GetParam().readOnly) chmod(prefix.File().c_str(), 0444);
    // One key exists in kRealistic and the other does not, so both changing a section and adding
    // one are refused.
    for (const char* key : {"Software\\Pelquin\\KOLVET", "Software\\Pelquin\\New"}) {
        EXPECT_FALSE(SetRegValue(HKEY_LOCAL_MACHINE, key, "FOLDER", TypedValue(std::string("x")))) << key;
    }
    EXPECT_EQ(prefix.Text(), GetParam().systemReg);
    EXPECT_TRUE(prefix.OtherFiles().empty());
}

// The second case is writable but lacks Wine's header line, so its content alone must cause the
// refusal. The labels become test names, which googletest requires to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RegistryWriterRefuses,
                         testing::Values(RefusalCase{"ReadOnlyFile", kRealistic, true},
                                         RefusalCase{"NotARegistry", "REGEDIT4\n", false}),
                         [](const auto& testCase) { return std::string(testCase.param.label); });

struct WarnedCase {
    const char* label;
    std::string systemReg;
};

void PrintTo(const WarnedCase& c, std::ostream* out) { *out << c.label; }

class RegistryWriterOnAFileWineWarnsAbout : public testing::TestWithParam<WarnedCase> {};

// Wine loads such a file with a warning and writes to it; so does the writer,
// keeping every line it does not change (a last line gets its newline).
TEST_P(RegistryWriterOnAFileWineWarnsAbout, WritesTheValueAndKeepsTheRest) {
    Prefix prefix(GetParam().systemReg);
    ASSERT_TRUE(
        SetRegValue(HKEY_LOCAL_MACHINE, "Software\\Pelquin\\KOLVET", "BBB", TypedValue(std::int32_t{16})));
    const std::string text = prefix.Text();
    // Finding BBB directly before FOLDER shows that damage at the end of the file does not disturb
    // sorting in an earlier key.
    EXPECT_NE(text.find("\"BBB\"=dword:00000010\n\"FOLDER\""), std::string::npos) << text;
    // The tail starts at the blank line before Policies, so it covers everything after the changed
    // key, the damaged end included. Only a missing final newline may be added.
    const auto tail = GetParam().systemReg.find("\n[Software\\\\Wow6432Node\\\\Policies]");
    EXPECT_TRUE(text.ends_with(GetParam().systemReg.substr(tail) +
                               (GetParam().systemReg.ends_with('\n') ? "" : "\n")))
        << text;
    EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, "Software\\Pelquin\\KOLVET", "BBB"), TypedValue(16.0));
}

// Taking 3 characters off drops the newline and the last two digits, so the file ends in
// "Current"=dword:000000. That short value must be kept as it is, neither completed nor removed.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistryWriterOnAFileWineWarnsAbout,
    testing::Values(WarnedCase{"NoFinalNewline", kRealistic.substr(0, kRealistic.size() - 1)},
                    WarnedCase{"CutInsideTheLastValue", kRealistic.substr(0, kRealistic.size() - 3)},
                    WarnedCase{"UnknownLine", kRealistic + "what is this\n"}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

// --- Against real Wine -------------------------------------------------------

std::string RunCommand(const std::string& command) {
    std::string output;
    // When popen fails the output stays empty, so checks that look for text in it fail plainly.
    // Reading ends only when every process holding the write end has closed it, and pclose then
    // waits for the shell.
    if (std::FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
        pclose(pipe);
    }
    return output;
}

// All tests of the suite share one prefix, so each must leave system.reg usable and no server that
// would block the next write. A null folder_ means that Wine was not found.
class RealWinePrefix : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (access(kWine64.c_str(), X_OK) != 0) return;
        folder_ = new std::string((std::filesystem::temp_directory_path() / "kolvetx-wine-XXXXXX").string());
        // mkdtemp replaces the X's in place, hence the writable buffer. If it fails, folder_ stays
        // set but there is no system.reg below it, and SetUp skips the tests.
        if (mkdtemp(folder_->data()) == nullptr) return;
        Wine("wineboot -i");
        // Waits for the server started by wineboot to end: it saves the registry on exit, and
        // writes are refused while it runs.
        Wineserver("-w");
    }
    static void TearDownTestSuite() {
        if (folder_ == nullptr) return;
        // The server has to be stopped before its folder is removed from under it.
        Wineserver("-k");
        std::filesystem::remove_all(*folder_);
        delete folder_;
        folder_ = nullptr;
    }
    void SetUp() override {
        if (folder_ == nullptr || !std::filesystem::exists(*folder_ + "/system.reg")) {
            GTEST_SKIP() << "wine64 is not installed";
        }
    }
    // Goes in front of a shell command as variable assignments, so the trailing space is needed.
    static std::string Env() { return "WINEPREFIX='" + *folder_ + "' WINEDEBUG=-all "; }
    static std::string Wine(const std::string& arguments) {
        return RunCommand(Env() + kWine64 + " " + arguments + " 2>/dev/null </dev/null");
    }
    // The server may stay on in the background: it must not hold our pipe.
    static void Wineserver(const std::string& option) {
        const std::string command = Env() + kWineserver + " " + option + " >/dev/null 2>&1 </dev/null";
        // Only -1, when no process could be started, counts as a failure. The exit status of
        // wineserver is ignored, since -k may find no server to stop.
        if (std::system(command.c_str()) == -1) ADD_FAILURE() << command;
    }
    static std::string SystemReg() { return ReadWhole(*folder_ + "/system.reg"); }

    static std::string* folder_;
};

std::string* RealWinePrefix::folder_ = nullptr;

TEST_F(RealWinePrefix, WineReadsEveryKindWeWriteAndTheRestStaysByteForByte) {
    // Points the calls made in this process at the same prefix that Env gives to the Wine
    // commands.
    ScopedEnv prefixEnv("WINEPREFIX", *folder_);
    const std::string before = SystemReg();
    const std::string key = "Software\\KolvetXTest\\Kinds";
    struct Kind {
        const char* name;
        TypedValue value;
        const char* wineLine;  // as reg query shows it
    };
    // Expected forms by type: true is stored as -1, so 0xffffffff, and a 16 bit -2 is sign
    // extended to 0xfffffffe. Byte arrays become REG_BINARY, while a double and a single byte
    // become text.
    const Kind kinds[] = {
        {"EmptyText", TypedValue(std::string()), "EmptyText    REG_SZ    "},
        {"Text", TypedValue(std::string("D:\\Apps\\Game")), "Text    REG_SZ    D:\\Apps\\Game"},
        {"BooleanTrue", TypedValue(true), "BooleanTrue    REG_DWORD    0xffffffff"},
        {"IntegerMinusTwo", TypedValue(std::int16_t{-2}), "IntegerMinusTwo    REG_DWORD    0xfffffffe"},
        {"Long", TypedValue(std::int32_t{16}), "Long    REG_DWORD    0x10"},
        {"ThreeBytes", TypedValue(TypedValue::Bytes{0x0A, 0x00, 0xFF}), "ThreeBytes    REG_BINARY    0A00FF"},
        {"Double", TypedValue(1.5), "Double    REG_SZ    1.5"},
        {"SingleByte", TypedValue(BYTE{7}), "SingleByte    REG_SZ    7"},
    };
    for (const auto& kind : kinds) {
        ASSERT_TRUE(SetRegValue(HKEY_LOCAL_MACHINE, key, kind.name, kind.value)) << kind.name;
    }

    // Taking our one new section out gives Wine's file back, byte for byte.
    const std::string after = SystemReg();
    const auto start = after.find("\n[Software\\\\Wow6432Node\\\\KolvetXTest\\\\Kinds]");
    ASSERT_NE(start, std::string::npos);
    // Starting at start + 1 skips the section's own bracket. The cut runs to the blank line before
    // the next section, or to the end of the file if there is none. KolvetXTest itself must get no
    // section, or the rest would differ from before.
    const auto end = after.find("\n[", start + 1);
    EXPECT_EQ(after.substr(0, start) + (end == std::string::npos ? "" : after.substr(end)), before);

    // The query needs /reg:32 because the values were written below Wow6432Node.
    const std::string shown = Wine("reg query \"HKLM\\" + key + "\" /reg:32");
    for (const auto& kind : kinds) {
        // The four leading spaces and the closing \r\n pin the whole line, so an empty string must
        // show nothing after REG_SZ.
        EXPECT_NE(shown.find(std::string("    ") + kind.wineLine + "\r\n"), std::string::npos)
            << kind.wineLine << "\n"
            << shown;
    }
    // Wine loads our file, and what it saves on exit still holds the values.
    Wineserver("-w");
    EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, key, "Text"), TypedValue(std::string("D:\\Apps\\Game")));
    EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, key, "ThreeBytes"),
              TypedValue(TypedValue::Bytes{0x0A, 0x00, 0xFF}));
}

// A value written twice in a key, and a key written twice: Wine takes the later one.
TEST_F(RealWinePrefix, DuplicatesReadAndWriteAsWineReadsThem) {
    ScopedEnv prefixEnv("WINEPREFIX", *folder_);
    // A server still running could save its own copy over the text written below.
    Wineserver("-k");
    const std::string file = *folder_ + "/system.reg";
    const std::string original = SystemReg();
    WriteWhole(file, original +
                         "\n[Software\\\\Wow6432Node\\\\KolvetXDup] 1700000000\n"
                         "\"FOLDER\"=\"first\"\n\"folder\"=\"second\"\n\"Early\"=\"kept\"\n"
                         "\n[software\\\\wow6432node\\\\kolvetxdup] 1700000000\n"
                         "\"FOLDER\"=\"third\"\n\"Late\"=\"kept too\"\n");
    const std::string key = "Software\\KolvetXDup";
    // Runs the query and then stops the server it started, so the file can be written again
    // afterwards.
    const auto shown = [&] {
        const std::string text = Wine("reg query \"HKLM\\" + key + "\" /reg:32");
        Wineserver("-k");
        return text;
    };
    const std::string before = SystemReg();
    std::string wine = shown();
    WriteWhole(file, before);  // as we wrote it, whatever Wine saved on exit
    // Names match without regard to case, in keys as in values: third, from the later section,
    // beats both first and second. Early and Late show that the two sections are merged, not that
    // the later one replaces the earlier.
    EXPECT_NE(wine.find("    FOLDER    REG_SZ    third\r\n"), std::string::npos) << wine;
    EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, key, "FOLDER"), TypedValue(std::string("third")));
    EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, key, "Early"), TypedValue(std::string("kept")));
    EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, key, "Late"), TypedValue(std::string("kept too")));

    // A third spelling, Folder, must reach the same value. The change has to land where it wins
    // over every duplicate, or Wine would still show third.
    ASSERT_TRUE(SetRegValue(HKEY_LOCAL_MACHINE, key, "Folder", TypedValue(std::string("new"))));
    EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, key, "FOLDER"), TypedValue(std::string("new")));
    wine = shown();
    // The value name is left out of the search, as its spelling after the write is not fixed here.
    EXPECT_NE(wine.find("REG_SZ    new\r\n"), std::string::npos) << wine;
    EXPECT_EQ(wine.find("REG_SZ    third"), std::string::npos) << wine;
    EXPECT_NE(wine.find("    Early    REG_SZ    kept\r\n"), std::string::npos) << wine;
    EXPECT_NE(wine.find("    Late    REG_SZ    kept too\r\n"), std::string::npos) << wine;
    // Takes the duplicate sections out again, so later tests start from the prefix as it was.
    WriteWhole(file, original);
}

TEST_F(RealWinePrefix, NothingIsWrittenWhileAWineserverOwnsThePrefix) {
    ScopedEnv prefixEnv("WINEPREFIX", *folder_);
    Wineserver("-p");  // stays until killed
    const std::string before = SystemReg();
    EXPECT_FALSE(SetRegValue(HKEY_LOCAL_MACHINE, "Software\\KolvetXTest\\Busy", "v", TypedValue(true)));
    EXPECT_FALSE(SetRegValue(HKEY_LOCAL_MACHINE, "Software\\Wine", "KolvetX", TypedValue(true)));
    EXPECT_EQ(SystemReg(), before);
    // Reading goes on meanwhile.
    EXPECT_NE(GetRegValue(HKEY_LOCAL_MACHINE, "System\\Select", "Current"), TypedValue());
    Wineserver("-k");
    // After -k, waiting makes sure the server is gone. The write below is the one refused above,
    // and only the missing server lets it succeed.
    Wineserver("-w");
    EXPECT_TRUE(SetRegValue(HKEY_LOCAL_MACHINE, "Software\\KolvetXTest\\Busy", "v", TypedValue(true)));
}

}  // namespace
