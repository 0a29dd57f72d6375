// The registry calls over a prefix's system.reg, written in each test in the
// form Wine writes it.
#include "ProgramEnd.h"
#include "RegistryKey.h"
#include "ScriptedUser.h"
#include "TempFolder.h"
#include "TempWinePrefix.h"
#include "mCommReg.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

namespace {

// Puts a system.reg together from a header, a key section and value lines, then reads it through
// GetRegValue or the Reg calls beneath it. The tables cover the forms a value can take, the choice
// between the 32-bit and 64-bit view, and the failures, in which GetRegValue shows two boxes and
// throws ProgramEnd. Single tests cover links, buffer sizes and handles. The prefix has to stay
// alive through every call, because none of them is given the file's path.
constexpr const char* kOpenFailed = "レジストリのオープンに失敗しました。";
// Tells a missing value from a missing key: it is expected only where the key opened and the value
// was not in it.
constexpr const char* kQueryFailed = "レジストリの値の取得に失敗しました。";
// The #arch line decides which view a plain key name leads to. Four backslashes in these literals
// are two in the file, which is how Wine writes a single one.
const std::string kWin64Header =
    "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n";
// Differs from the header above only in #arch; with it no name is redirected to Wow6432Node.
const std::string kWin32Header =
    "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win32\n";
// The tests ask for Software\Pelquin\KOLVET and reach this section only through the redirection of
// a win64 prefix. It ends with a newline, so that a value line can be appended directly.
const std::string kGameKey =
    "\n[Software\\\\Wow6432Node\\\\Pelquin\\\\KOLVET] 1700000000\n#time=1da1393ac8f1e00\n";

struct ReadCase {
    const char* label;
    // Appended right after the key's section; it may go on with further lines and even other
    // sections.
    std::string valueLine;
    // A default TypedValue() means the value was found but gives nothing usable, and GetRegValue
    // returns it without ending the program.
    TypedValue expected;
};

// Test names show the label, not the bytes.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.label; }

class SystemRegReads : public testing::TestWithParam<ReadCase> {};

TEST_P(SystemRegReads, TheValueAsTheCoreExpectsIt) {
    TempWinePrefix prefix(kWin64Header + kGameKey + GetParam().valueLine);
    EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, "Software\\Pelquin\\KOLVET", "FOLDER"), GetParam().expected);
}

// Numbers come back as signed doubles: dword:80000000 gives -2147483648.0, not 2147483648.0. An \x
// escape takes at most four hex digits, so \x00e9a is "é" followed by "a". Expandable and multiple
// texts give an empty value in both their quoted and their hex form, and so does a value cut off
// in the middle. In UnreadableKeyLineAfter the broken key line still ends the section before it:
// the "x" that follows must not replace D:\Game.
INSTANTIATE_TEST_SUITE_P(
    WineForms, SystemRegReads,
    testing::Values(
        ReadCase{"Text", "\"FOLDER\"=\"D:\\\\Game\"\n", TypedValue(std::string("D:\\Game"))},
        ReadCase{"TextWithoutTerminator", "\"FOLDER\"=hex(1):44,00,3a,00,5c,00,47,00\n",
                 TypedValue(std::string("D:\\G"))},
        ReadCase{"EmptyText", "\"FOLDER\"=\"\"\n", TypedValue(std::string())},
        ReadCase{"JapaneseAsUtf8", "\"FOLDER\"=\"D:\\\\\\x30b2\\x30fc\\x30e0\\\\\\x00e9a\"\n",
                 TypedValue(std::string("D:\\ゲーム\\éa"))},
        ReadCase{"Dword16", "\"FOLDER\"=dword:00000010\n", TypedValue(16.0)},
        ReadCase{"DwordHighBit", "\"FOLDER\"=dword:80000000\n", TypedValue(-2147483648.0)},
        ReadCase{"ThreeBytes", "\"FOLDER\"=hex:0a,00,ff\n", TypedValue(TypedValue::Bytes{0x0A, 0x00, 0xFF})},
        ReadCase{"ExpandableText", "\"FOLDER\"=str(2):\"%ProgramFiles%\\\\Game\"\n", TypedValue()},
        ReadCase{"MultiText", "\"FOLDER\"=str(7):\"a\\0b\\0\"\n", TypedValue()},
        ReadCase{"ExpandableAsBytes", "\"FOLDER\"=hex(2):25,00,00,00\n", TypedValue()},
        ReadCase{"MultiAsBytes", "\"FOLDER\"=hex(7):61,00,00,00,00,00\n", TypedValue()},
        ReadCase{"OtherCase", "\"folder\"=\"D:\\\\Game\"\n", TypedValue(std::string("D:\\Game"))},
        // Lines wine64 loads with a warning: what "reg query" then showed.
        ReadCase{"NoFinalNewline", "\"FOLDER\"=\"D:\\\\Game\"", TypedValue(std::string("D:\\Game"))},
        ReadCase{"CutInsideText", "\"FOLDER\"=\"D:\\\\G", TypedValue()},
        ReadCase{"CutInsideBytes", "\"FOLDER\"=hex:00,01,\\\n", TypedValue()},
        ReadCase{"UnknownForm", "\"FOLDER\"=bogus:1\n", TypedValue()},
        ReadCase{"UnknownLinesAround", "junk\n\"FOLDER\"=\"D:\\\\Game\"\n1234\n",
                 TypedValue(std::string("D:\\Game"))},
        ReadCase{
            "MalformedValuesInAnotherKey",
            "\"FOLDER\"=\"D:\\\\Game\"\n\n[Software\\\\Other] 1700000000\n\"b\"=hex:zz,01\n\"s\"=\"open\n",
            TypedValue(std::string("D:\\Game"))},
        ReadCase{"UnreadableKeyLineAfter",
                 "\"FOLDER\"=\"D:\\\\Game\"\n[Software\\\\Other 1700000000\n\"FOLDER\"=\"x\"\n",
                 TypedValue(std::string("D:\\Game"))}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

// The key path and the value name are both asked for in another case than the file has.
TEST(SystemReg, KeyNamesMatchWithoutRegardToCase) {
    TempWinePrefix prefix(kWin64Header + kGameKey + "\"FOLDER\"=\"D:\\\\Game\"\n");
    EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\pelquin\\Kolvet", "Folder"),
              TypedValue(std::string("D:\\Game")));
}

// Both views hold a value; which one the program sees depends on the prefix.
struct ViewCase {
    const char* label;
    std::string header;
    // Added to KEY_READ when the key is opened; 0 leaves the choice of view to the prefix.
    REGSAM view;
    std::string expected;
};

// Test names show the label, not the bytes.
void PrintTo(const ViewCase& c, std::ostream* out) { *out << c.label; }

class RegistryView : public testing::TestWithParam<ViewCase> {};

TEST_P(RegistryView, FollowsThePrefixArchitecture) {
    // The same key and value stand in both views with different texts, so the text that comes back
    // names the section that was read.
    TempWinePrefix prefix(GetParam().header +
                          "\n[Software\\\\Pelquin\\\\KOLVET] 1700000000\n#time=1da1393ac8f1e00\n"
                          "\"FOLDER\"=\"native\"\n" +
                          kGameKey + "\"FOLDER\"=\"wow64\"\n");
    HKEY key = nullptr;
    ASSERT_EQ(
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Pelquin\\KOLVET", 0, KEY_READ | GetParam().view, &key),
        ERROR_SUCCESS);
    // Zero-filled and longer than either text with its NUL (7 bytes for "native"), so it can be
    // turned into a string without looking at size.
    char data[16] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExA(key, "FOLDER", nullptr, &type, reinterpret_cast<BYTE*>(data), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::string(data), GetParam().expected);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
}

// On win64 the default has to equal KEY_WOW64_32KEY, since the caller counts as a 32-bit program.
// On win32 the section under Wow6432Node is just another key and must not be chosen.
INSTANTIATE_TEST_SUITE_P(Prefixes, RegistryView,
                         testing::Values(ViewCase{"Win64Default", kWin64Header, 0, "wow64"},
                                         ViewCase{"Win64ThirtyTwo", kWin64Header, KEY_WOW64_32KEY, "wow64"},
                                         ViewCase{"Win64Native", kWin64Header, KEY_WOW64_64KEY, "native"},
                                         ViewCase{"Win32", kWin32Header, 0, "native"}),
                         [](const auto& testCase) { return std::string(testCase.param.label); });

// The name asked for is first redirected to Software\Wow6432Node\Classes, which is marked #link
// and holds no KolvetX. The value can only come from Software\Classes\KolvetX in the native view,
// so the link has to be followed in the middle of the path. The empty value name asks for the
// default value, written as @.
TEST(SystemReg, FollowsWineLinksOutOfTheThirtyTwoBitView) {
    TempWinePrefix prefix(
        kWin64Header +
        "\n[Software\\\\Classes\\\\KolvetX] 1700000000\n#time=1da1393ac8f1e00\n@=\"shared\"\n"
        "\n[Software\\\\Wow6432Node\\\\Classes] 1700000000\n#time=1da1393ac8f1e00\n#link\n"
        "\"SymbolicLinkValue\"=hex(6):5c,00,52,00,45,00,47,00,49,00,53,00,54,00,52,00,59,\\\n"
        "  00,5c,00,4d,00,61,00,63,00,68,00,69,00,6e,00,65,00,5c,00,53,00,6f,00,66,00,\\\n"
        "  74,00,77,00,61,00,72,00,65,00,5c,00,43,00,6c,00,61,00,73,00,73,00,65,00,73,\\\n"
        "  00\n");
    EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, "Software\\Classes\\KolvetX", ""),
              TypedValue(std::string("shared")));
}

TEST(RegQueryValueExA, AnswersSizesAsWindowsDoes) {
    TempWinePrefix prefix(kWin64Header + kGameKey + "\"FOLDER\"=\"D:\\\\\\x30b2\"\n");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Pelquin\\KOLVET", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD type = 0;
    DWORD size = 0;
    // Without a buffer the call only reports type and size, and that counts as success.
    ASSERT_EQ(RegQueryValueExA(key, "FOLDER", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 7u);  // "D:\", three UTF-8 bytes, NUL
    // Four bytes cannot hold the seven: the call must fail and still put the needed size in
    // smallSize, so that a caller can try again with a larger buffer.
    BYTE small[4] = {};
    DWORD smallSize = sizeof small;
    EXPECT_EQ(RegQueryValueExA(key, "FOLDER", nullptr, &type, small, &smallSize), ERROR_MORE_DATA);
    EXPECT_EQ(smallSize, 7u);
    BYTE whole[16] = {};
    DWORD wholeSize = sizeof whole;
    EXPECT_EQ(RegQueryValueExA(key, "FOLDER", nullptr, &type, whole, &wholeSize), ERROR_SUCCESS);
    // The length is given on both sides because the NUL belongs to the data; without it the
    // comparison would stop before the NUL.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(whole), wholeSize), std::string("D:\\ゲ\0", 7));
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // The handle was given out once and is now closed, so closing it again must be refused, and so
    // must a query on it.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegQueryValueExA(key, "FOLDER", nullptr, &type, nullptr, &size), ERROR_INVALID_HANDLE);
}

struct FailureCase {
    const char* label;
    std::string systemReg;  // empty: no system.reg at all
    bool readOnly;
    // The texts of the boxes in the order shown: first the Windows error code in decimal, then the
    // message for the step that failed.
    std::vector<std::string> boxes;
};

// Test names show the label, not the bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.label; }

class SystemRegFails : public testing::TestWithParam<FailureCase> {};

TEST_P(SystemRegFails, WithTheTwoBoxesAndLeavesTheFileAlone) {
    const FailureCase& c = GetParam();
    TempWinePrefix prefix(c.systemReg);
    // Makes the open meet a missing file and not an empty one.
    if (c.systemReg.empty()) std::filesystem::remove(prefix.File());
    if (c.readOnly) chmod(prefix.File().c_str(), 0444);
    // Has to exist before the call below, as the boxes are read from it afterwards.
    ScriptedUser user;
    // A failed read does not return: the end of the program arrives here as an exception.
    EXPECT_THROW(GetRegValue(HKEY_LOCAL_MACHINE, "Software\\Pelquin\\KOLVET", "FOLDER"), ProgramEnd);
    std::vector<std::string> texts;
    for (const auto& box : user.Boxes()) texts.push_back(box.text);
    EXPECT_EQ(texts, c.boxes);
    if (!c.systemReg.empty()) {
        // Even a file that was refused must keep its exact bytes.
        EXPECT_EQ(ReadWhole(prefix.File()), c.systemReg);
    }
}

// A file that reads well, so a failure on it comes from access and not from content.
const std::string kGood = kWin64Header + kGameKey + "\"FOLDER\"=\"D:\\\\Game\"\n";

// Code 2 is file not found, 5 is access denied and 1009 is a damaged registry database.
// ReadOnlyFile holds the value and is still expected to stop at the open with 5. BinaryNoise and
// KeyLineUnreadable begin with Wine's first line, so they count as a registry in which the key is
// missing (2), while NotARegistry lacks that line and gives 1009.
INSTANTIATE_TEST_SUITE_P(
    Cases, SystemRegFails,
    testing::Values(
        FailureCase{"NoSystemReg", "", false, {"2", kOpenFailed}},
        FailureCase{"MissingKey",
                    kWin64Header + "\n[Software\\\\Wow6432Node\\\\Other] 1700000000\n",
                    false,
                    {"2", kOpenFailed}},
        FailureCase{"KeyOnlyInTheOtherView",
                    kWin64Header + "\n[Software\\\\Pelquin\\\\KOLVET] 1700000000\n",
                    false,
                    {"2", kOpenFailed}},
        FailureCase{
            "MissingValue", kWin64Header + kGameKey + "\"Other\"=\"x\"\n", false, {"2", kQueryFailed}},
        FailureCase{"ReadOnlyFile", kGood, true, {"5", kOpenFailed}},
        FailureCase{"NotARegistry",
                    "[Software\\\\Wow6432Node\\\\Pelquin\\\\KOLVET]\n\"FOLDER\"=\"x\"\n",
                    false,
                    {"1009", kOpenFailed}},
        // Wine skips a line it cannot read; the key is then missing.
        FailureCase{"BinaryNoise",
                    std::string("WINE REGISTRY Version 2\n") + "\x01\xff\xfe[\"\n",
                    false,
                    {"2", kOpenFailed}},
        FailureCase{"KeyLineUnreadable",
                    kWin64Header + "\n[Software\\\\Wow6432Node\\\\Pelquin\\\\KOLVET 1700000000\n" +
                        "\"FOLDER\"=\"D:\\\\Game\"\n",
                    false,
                    {"2", kOpenFailed}}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

// A privileged run on another account's prefix: a system.reg that account
// made a link to a file of root's is not read; root's own link is.
TEST(SystemReg, ThroughALinkOfAnotherAccountIsNotRead) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make links of another account";
    TempWinePrefix prefix(kGood);
    TempFolder roots;
    const std::filesystem::path target = roots.path() / "system.reg";
    // Copied by root, so the link's target belongs to root from here on.
    std::filesystem::copy_file(prefix.File(), target);
    std::filesystem::remove(prefix.File());
    std::filesystem::create_symlink(target, prefix.File());
    // lchown changes the link itself; chown would follow it and give away the target instead.
    ASSERT_EQ(lchown(prefix.File().c_str(), 4321, 4321), 0);
    {
        // The block ends this user's recording before the second read, which has to succeed
        // without a box.
        ScriptedUser user;
        EXPECT_THROW(GetRegValue(HKEY_LOCAL_MACHINE, "Software\\Pelquin\\KOLVET", "FOLDER"), ProgramEnd);
        std::vector<std::string> texts;
        for (const auto& box : user.Boxes()) texts.push_back(box.text);
        EXPECT_EQ(texts, (std::vector<std::string>{"5", kOpenFailed}));
    }
    // Only the owner of the link changes between the two reads, so nothing else can explain the
    // different result.
    ASSERT_EQ(lchown(prefix.File().c_str(), 0, 0), 0);
    EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, "Software\\Pelquin\\KOLVET", "FOLDER").AsText(), "D:\\Game");
}

// A pointer that looks valid but was never given out, and null, must both be answered with an
// error.
TEST(RegCloseKey, RefusesHandlesItDidNotGive) {
    int notAKey = 0;
    EXPECT_EQ(RegCloseKey(reinterpret_cast<HKEY>(&notAKey)), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
}

}  // namespace
