// The registry helpers over the real registry of each backend: values stored
// raw by ScratchRegistry, read back by GetRegValue; values written by
// SetRegValue, read back raw and by GetRegValue.
#include "ProgramEnd.h"
#include "RegistryKey.h"
#include "ScratchRegistry.h"
#include "ScriptedUser.h"
#include "mCommReg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Lies one level below "Software\\KolvetXTest", which some tests create alone so that the parent
// exists while this key is missing.
const std::string kKey = "Software\\KolvetXTest\\Values";
constexpr const char* kOpenFailed = "レジストリのオープンに失敗しました。";
constexpr const char* kQueryFailed = "レジストリの値の取得に失敗しました。";

// A view built from a plain literal stops before its NUL; to store a terminator the caller gives
// the length. {"D:\\Game\0", 8} is seven characters and one NUL.
std::vector<BYTE> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::vector<std::string> BoxTexts(ScriptedUser& user) {
    std::vector<std::string> texts;
    for (const auto& box : user.Boxes()) texts.push_back(box.text);
    return texts;
}

// Type and data mean something only when code is ERROR_SUCCESS; otherwise code is the answer of
// the call that failed.
struct RawValue {
    LSTATUS code = ERROR_SUCCESS;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// The value as the 32-bit program's registry holds it, through the raw calls.
RawValue ReadRaw(const std::string& key, const std::string& name) {
    RawValue raw;
    HKEY opened = nullptr;
    // The view flag makes a 64-bit test process look where a 32-bit program's values live; without
    // it Windows could show a different key of the same name. When the opening fails there is no
    // handle to close.
    raw.code =
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | kThirtyTwoBitRegistryView, &opened);
    if (raw.code != ERROR_SUCCESS) return raw;
    DWORD size = 0;
    // Called twice: without a buffer it answers only the size, then it fills a buffer of that
    // size.
    raw.code = RegQueryValueExA(opened, name.c_str(), nullptr, &raw.type, nullptr, &size);
    if (raw.code == ERROR_SUCCESS) {
        raw.data.resize(size);
        raw.code = RegQueryValueExA(opened, name.c_str(), nullptr, &raw.type, raw.data.data(), &size);
        // The second call sets size to the bytes it really delivered, so the buffer is cut to
        // that.
        raw.data.resize(size);
    }
    RegCloseKey(opened);
    return raw;
}

// An expected value of TypedValue() stands for a registry type the reader gives no value for.
struct ReadCase {
    const char* name;
    DWORD type;
    std::vector<BYTE> data;  // as the ANSI functions take it
    TypedValue expected;
};

// Test names show the label, not the bytes.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class GetRegValueReads : public testing::TestWithParam<ReadCase> {};

TEST_P(GetRegValueReads, TheValueByItsType) {
    const ReadCase& c = GetParam();
    ScratchRegistry registry;
    // The bytes go in without SetRegValue, so an error in the writer cannot cancel out one in the
    // reader.
    registry.Put(kKey, "Value", c.type, c.data);
    EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, kKey, "Value"), c.expected);
}

// A DWORD is stored lowest byte first and read as a signed number held in a double: {0, 0, 0,
// 0x80} is 0x80000000, which gives -2147483648, and four 0xFF bytes give -1. Text loses its
// closing NUL if it has one and otherwise keeps every character. Expandable and multiple text give
// an empty value, not an error.
INSTANTIATE_TEST_SUITE_P(
    Types, GetRegValueReads,
    testing::Values(
        ReadCase{"TextWithNul", REG_SZ, Bytes({"D:\\Game\0", 8}), TypedValue(std::string("D:\\Game"))},
        ReadCase{"TextWithoutTerminator", REG_SZ, Bytes("D:\\Game"), TypedValue(std::string("D:\\Game"))},
        ReadCase{"EmptyText", REG_SZ, {0}, TypedValue(std::string())},
        ReadCase{"Dword16", REG_DWORD, {0x10, 0, 0, 0}, TypedValue(16.0)},
        ReadCase{"DwordHighBit", REG_DWORD, {0, 0, 0, 0x80}, TypedValue(-2147483648.0)},
        ReadCase{"DwordAllOnes", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}, TypedValue(-1.0)},
        ReadCase{"BinaryThreeBytes",
                 REG_BINARY,
                 {0x0A, 0x00, 0xFF},
                 TypedValue(TypedValue::Bytes{0x0A, 0x00, 0xFF})},
        ReadCase{"ExpandableText", REG_EXPAND_SZ, Bytes({"%TEMP%\\x\0", 9}), TypedValue()},
        ReadCase{"MultiText", REG_MULTI_SZ, Bytes({"a\0b\0\0", 5}), TypedValue()}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Both the key's path and the value's name are asked for in another case than they were stored in.
TEST(GetRegValue, FindsNamesWithoutRegardToCase) {
    ScratchRegistry registry;
    registry.PutText(kKey, "FOLDER", "D:\\Game");
    EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, "software\\kolvetxtest\\VALUES", "folder"),
              TypedValue(std::string("D:\\Game")));
}

// Binary data of length zero is not returned as an empty array. It throws UnplannedFailure, unlike
// a missing key or value, which shows boxes and throws ProgramEnd.
TEST(GetRegValue, BinaryWithoutBytesIsAnUnplannedFailure) {
    ScratchRegistry registry;
    registry.Put(kKey, "Value", REG_BINARY, {});
    EXPECT_THROW(GetRegValue(HKEY_LOCAL_MACHINE, kKey, "Value"), UnplannedFailure);
}

// The boxes are listed in the order shown: first the bare error code, then the step that failed.
struct FailureCase {
    const char* name;
    bool keyPresent;
    bool denyWrite;
    std::vector<std::string> boxes;
};

// Test names show the label, not the bytes.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class GetRegValueFails : public testing::TestWithParam<FailureCase> {};

TEST_P(GetRegValueFails, WithTheCodeThenWhatFailed) {
    const FailureCase& c = GetParam();
    ScratchRegistry registry;
    registry.CreateKey("Software\\KolvetXTest");
    // Another value makes the key exist while "Value" itself is still missing.
    if (c.keyPresent) registry.PutText(kKey, "Other", "x");
    if (c.denyWrite) {
        registry.PutText(kKey, "Value", "x");
        // Must come last, as the values above have to be written first.
        registry.DenyWriteAccess();
    }
    ScriptedUser user;
    try {
        GetRegValue(HKEY_LOCAL_MACHINE, kKey, "Value");
        // Reached only if GetRegValue returns. It records the failure without leaving the test, so
        // the boxes are still compared.
        ADD_FAILURE() << "the run went on";
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.status, ExitStatus::Failed);
    }
    EXPECT_EQ(BoxTexts(user), c.boxes);
}

// Code 2 (not found) appears for a missing key and a missing value alike; the second text tells
// them apart. In the last case the value is there to be read, yet the opening is refused with 5,
// because GetRegValue asks for more than read access.
INSTANTIATE_TEST_SUITE_P(Failures, GetRegValueFails,
                         testing::Values(FailureCase{"MissingKey", false, false, {"2", kOpenFailed}},
                                         FailureCase{"MissingValue", true, false, {"2", kQueryFailed}},
                                         FailureCase{"NoWriteAccess", true, true, {"5", kOpenFailed}}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// readBack is separate from value because the registry does not keep every kind: True is stored as
// a DWORD and comes back as the number -1, and a Double comes back as text.
struct WriteCase {
    const char* name;
    TypedValue value;
    DWORD type;
    std::vector<BYTE> data;
    TypedValue readBack;
};

// Test names show the label, not the bytes.
void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

class SetRegValueWrites : public testing::TestWithParam<WriteCase> {};

TEST_P(SetRegValueWrites, TheTypeAndBytesOfItsKind) {
    const WriteCase& c = GetParam();
    ScratchRegistry registry;
    registry.CreateKey(kKey);
    ASSERT_TRUE(SetRegValue(HKEY_LOCAL_MACHINE, kKey, "Value", c.value));
    // Read through the raw calls first, so the stored type and bytes are checked without relying
    // on GetRegValue.
    const RawValue raw = ReadRaw(kKey, "Value");
    ASSERT_EQ(raw.code, ERROR_SUCCESS);
    EXPECT_EQ(raw.type, c.type);
    EXPECT_EQ(raw.data, c.data);
    EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, kKey, "Value"), c.readBack);
}

// The kind decides the registry type, not the size of the number. Booleans and both signed integer
// kinds become a DWORD, the shorter one with its sign extended: -2 is 0xFFFFFFFE, stored as FE FF
// FF FF. 0x12345678 is stored as 78 56 34 12 and read back as 305419896. A Double or a single byte
// becomes decimal text with a closing NUL, even -2147483648, which would fit a DWORD: eleven
// characters and the NUL make 12 bytes.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SetRegValueWrites,
    testing::Values(
        WriteCase{"EmptyText", TypedValue(std::string()), REG_SZ, {0}, TypedValue(std::string())},
        WriteCase{"Text", TypedValue(std::string("D:\\Game")), REG_SZ, Bytes({"D:\\Game\0", 8}),
                  TypedValue(std::string("D:\\Game"))},
        WriteCase{"BooleanTrue", TypedValue(true), REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}, TypedValue(-1.0)},
        WriteCase{"BooleanFalse", TypedValue(false), REG_DWORD, {0, 0, 0, 0}, TypedValue(0.0)},
        WriteCase{"IntegerMinusTwo",
                  TypedValue(std::int16_t{-2}),
                  REG_DWORD,
                  {0xFE, 0xFF, 0xFF, 0xFF},
                  TypedValue(-2.0)},
        WriteCase{"Long",
                  TypedValue(std::int32_t{0x12345678}),
                  REG_DWORD,
                  {0x78, 0x56, 0x34, 0x12},
                  TypedValue(305419896.0)},
        WriteCase{"ThreeBytes",
                  TypedValue(TypedValue::Bytes{1, 2, 3}),
                  REG_BINARY,
                  {1, 2, 3},
                  TypedValue(TypedValue::Bytes{1, 2, 3})},
        WriteCase{"Double", TypedValue(1.5), REG_SZ, Bytes({"1.5\0", 4}), TypedValue(std::string("1.5"))},
        WriteCase{"WholeDouble", TypedValue(100000.0), REG_SZ, Bytes({"100000\0", 7}),
                  TypedValue(std::string("100000"))},
        WriteCase{"LowestLongAsDouble", TypedValue(-2147483648.0), REG_SZ, Bytes({"-2147483648\0", 12}),
                  TypedValue(std::string("-2147483648"))},
        WriteCase{"SingleByte", TypedValue(BYTE{7}), REG_SZ, Bytes({"7\0", 2}),
                  TypedValue(std::string("7"))}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(SetRegValue, CreatesAMissingKeyAndAnswersTrue) {
    ScratchRegistry registry;
    registry.CreateKey("Software\\KolvetXTest");
    const std::string key = "Software\\KolvetXTest\\New\\Deeper";
    // Proves that the key is missing beforehand; otherwise the test could pass without anything
    // being created. Two levels are missing, so the writer has to make "New" as well as "Deeper".
    ASSERT_EQ(ReadRaw(key, "Value").code, ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(SetRegValue(HKEY_LOCAL_MACHINE, key, "Value", TypedValue(std::int32_t{16})));
    EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, key, "Value"), TypedValue(16.0));
}

TEST(SetRegValue, ReplacesAValueAndKeepsTheOthers) {
    ScratchRegistry registry;
    registry.PutText(kKey, "Value", "old");
    registry.PutText(kKey, "Other", "kept");
    // The lower-case name must hit the existing "Value" instead of adding a second one beside it.
    EXPECT_TRUE(SetRegValue(HKEY_LOCAL_MACHINE, kKey, "value", TypedValue(std::string("new"))));
    EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, kKey, "Value"), TypedValue(std::string("new")));
    EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, kKey, "Other"), TypedValue(std::string("kept")));
}

// The platform's own answer to creating a key by its full path below a key
// the process may only read. Windows gives 5 (access denied), and so must the
// Linux program's registry.
LSTATUS CreateBelowAReadOnlyKey() {
    ScratchRegistry registry;  // removes whatever the call makes
    registry.PutText(kKey, "Value", "old");
    registry.DenyWriteAccess();
    // The class parameter of RegCreateKeyExA points to non-const characters, so it gets a string's
    // own buffer and not a literal.
    std::string noClass;
    HKEY made = nullptr;
    const LSTATUS code = RegCreateKeyExA(HKEY_LOCAL_MACHINE, (kKey + "\\Probe").c_str(), 0, noClass.data(),
                                         REG_OPTION_VOLATILE, kKeyAccess, nullptr, &made, nullptr);
    // A handle exists only after success. Closing it does not delete the key; that is left to the
    // ScratchRegistry.
    if (code == ERROR_SUCCESS) RegCloseKey(made);
    return code;
}

// Wine (8.0) lets a 32-bit process create such a key where a 64-bit one gets
// 5: a difference of Wine's, which a test of the writer cannot mend.
bool Is32BitProcessUnderWine() {
#if defined(_WIN32) && !defined(_WIN64)
    // Every Windows process has ntdll loaded, and this call takes no reference, so nothing has to
    // be freed. Wine's ntdll exports wine_get_version and the one of Windows does not, which tells
    // the two apart.
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    // In every other build the exception does not apply, so there the platform has to answer 5.
    return false;
#endif
}

TEST(SetRegValue, AnswersFalseWithoutWriteAccess) {
    // Asked before the loop, so the probe's own scratch registry is gone before the loop makes
    // another.
    const LSTATUS platform = CreateBelowAReadOnlyKey();
    // Both conditions are needed: a successful creation anywhere else has to fail the expectation
    // below and must not be excused.
    const bool wineLetsItCreate = platform == ERROR_SUCCESS && Is32BitProcessUnderWine();
    if (!wineLetsItCreate) {
        EXPECT_EQ(platform, ERROR_ACCESS_DENIED);
    }
    // The existing key comes first because GTEST_SKIP leaves the whole test; in the other order
    // the case that can be tested under 32-bit Wine would be lost.
    for (const bool keyExists : {true, false}) {
        if (!keyExists && wineLetsItCreate) {
            GTEST_SKIP() << "32-bit Wine created HKLM\\" << kKey
                         << "\\Probe below the read-only key (answer 0, where Windows answers 5): "
                            "a missing key below a read-only one is not tested here";
        }
        ScratchRegistry registry;
        registry.PutText(kKey, "Value", "old");
        // Access is taken away only after the old value is stored. In the second pass the key to
        // write is a missing child of this read-only one.
        registry.DenyWriteAccess();
        const std::string key = keyExists ? kKey : kKey + "\\New";
        EXPECT_FALSE(SetRegValue(HKEY_LOCAL_MACHINE, key, "Value", TypedValue(std::string("new")))) << key;
        // A refused write must also leave the old text alone: "old" and its NUL, four bytes.
        EXPECT_EQ(ReadRaw(kKey, "Value").data, Bytes({"old\0", 4}));
    }
}

// An empty TypedValue has no registry type to be stored as, so the writer throws instead of
// answering false as it does for a refused access.
TEST(SetRegValue, AValueOfNoKindIsAnUnplannedFailure) {
    ScratchRegistry registry;
    registry.CreateKey(kKey);
    EXPECT_THROW(SetRegValue(HKEY_LOCAL_MACHINE, kKey, "Value", TypedValue()), UnplannedFailure);
}

// The disposition tells a newly made key from one that was opened, and counts only when code is
// ERROR_SUCCESS.
struct CreatedKey {
    LSTATUS code = ERROR_SUCCESS;
    DWORD disposition = 0;
};

CreatedKey CreateKey(HKEY root, const std::string& key, DWORD options) {
    CreatedKey created;
    HKEY made = nullptr;
    created.code = RegCreateKeyExA(root, key.c_str(), 0, nullptr, options, kKeyAccess, nullptr, &made,
                                   &created.disposition);
    // Closed at once, since callers need only the answer and not the key.
    if (created.code == ERROR_SUCCESS) RegCloseKey(made);
    return created;
}

// What opening the key answers: ERROR_FILE_NOT_FOUND where there is none.
LSTATUS OpenKeyCode(const std::string& key) {
    HKEY opened = nullptr;
    const LSTATUS code =
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | kThirtyTwoBitRegistryView, &opened);
    if (code == ERROR_SUCCESS) RegCloseKey(opened);
    return code;
}

struct BelowVolatileCase {
    const char* key;  // below the volatile key
    DWORD options;
    LSTATUS code;
    DWORD disposition;  // when it succeeds
};

// Windows keeps every key below a volatile one volatile: a lasting one is
// refused, and nothing is made, whatever the depth; one that exists already
// is opened. The Linux registry answers the same.
TEST(RegCreateKeyExA, RefusesALastingKeyBelowAVolatileOne) {
    ScratchRegistry registry;
    registry.CreateKey("Software\\KolvetXTest");
    const std::string session = "Software\\KolvetXTest\\Session";
    // The volatile key itself may sit below a lasting one; the rule tested here concerns only what
    // lies below it.
    ASSERT_EQ(CreateKey(HKEY_LOCAL_MACHINE, session, REG_OPTION_VOLATILE).code, ERROR_SUCCESS);
    // The order matters, as later cases build on earlier ones. The third makes "Volatile"; the
    // fourth asks for the same key as a lasting one and succeeds, because an existing key is
    // merely opened; the fifth needs it as a parent.
    const BelowVolatileCase cases[] = {
        {"Lasting", 0, ERROR_CHILD_MUST_BE_VOLATILE, 0},
        {"Two\\Levels", 0, ERROR_CHILD_MUST_BE_VOLATILE, 0},
        {"Volatile", REG_OPTION_VOLATILE, ERROR_SUCCESS, REG_CREATED_NEW_KEY},
        {"Volatile", 0, ERROR_SUCCESS, REG_OPENED_EXISTING_KEY},
        {"Volatile\\Lasting", 0, ERROR_CHILD_MUST_BE_VOLATILE, 0},
    };
    for (const auto& c : cases) {
        const std::string key = session + "\\" + c.key;
        const CreatedKey created = CreateKey(HKEY_LOCAL_MACHINE, key, c.options);
        EXPECT_EQ(created.code, c.code) << key;
        if (c.code == ERROR_SUCCESS) {
            EXPECT_EQ(created.disposition, c.disposition) << key;
        } else {
            // A refusal must also leave no key behind, not just return the right code.
            EXPECT_EQ(OpenKeyCode(key), ERROR_FILE_NOT_FOUND) << key;
        }
    }
    // The loop looks only for the full path "Two\\Levels"; this catches a middle key made before
    // the refusal.
    EXPECT_EQ(OpenKeyCode(session + "\\Two"), ERROR_FILE_NOT_FOUND);
    // Named from the volatile key's own handle too.
    HKEY opened = nullptr;
    // With a relative name the path no longer shows the volatile parent, so the rule has to follow
    // the key behind the handle.
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, session.c_str(), 0, kKeyAccess, &opened), ERROR_SUCCESS);
    EXPECT_EQ(CreateKey(opened, "Relative", 0).code, ERROR_CHILD_MUST_BE_VOLATILE);
    RegCloseKey(opened);
}

struct TextCase {
    const char* name;
    TypedValue value;
    std::string text;
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class AsTextGives : public testing::TestWithParam<TextCase> {};

TEST_P(AsTextGives, TheDecimalTextOfNumbers) { EXPECT_EQ(GetParam().value.AsText(), GetParam().text); }

// The text is the plain decimal form: 100000 without an exponent, 0.1 without the digits of its
// binary approximation, and negative zero without a sign. The lowest long is written as
// -2147483647 - 1 because 2147483648, before the minus is applied, does not fit a 32-bit int. An
// empty value gives empty text.
INSTANTIATE_TEST_SUITE_P(Values, AsTextGives,
                         testing::Values(TextCase{"Sixteen", TypedValue(16.0), "16"},
                                         TextCase{"SixDigits", TypedValue(100000.0), "100000"},
                                         TextCase{"MinusOne", TypedValue(-1.0), "-1"},
                                         TextCase{"LowestLong", TypedValue(-2147483648.0), "-2147483648"},
                                         TextCase{"HighestLong", TypedValue(2147483647.0), "2147483647"},
                                         TextCase{"OneAndAHalf", TypedValue(1.5), "1.5"},
                                         TextCase{"NotExactInBinary", TypedValue(0.1), "0.1"},
                                         TextCase{"NegativeZero", TypedValue(-0.0), "0"},
                                         TextCase{"LongKind", TypedValue(std::int32_t{-2147483647 - 1}),
                                                  "-2147483648"},
                                         TextCase{"Empty", TypedValue(), ""}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// The folder is what GetInstallFolder must return for a value of this type and these bytes.
struct FolderCase {
    const char* name;
    DWORD type;
    std::vector<BYTE> data;
    std::string folder;
};

// Test names show the label, not the bytes.
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class GetInstallFolderFinds : public testing::TestWithParam<FolderCase> {};

TEST_P(GetInstallFolderFinds, TheFolderOrTheWholeCommand) {
    const FolderCase& c = GetParam();
    ScratchRegistry registry;
    const std::string key = "Software\\KolvetXTest\\Uninstall\\Game";
    // GetInstallFolder is given only the key; the value's name, "UninstallString", is fixed inside
    // it.
    registry.Put(key, "UninstallString", c.type, c.data);
    EXPECT_EQ(GetInstallFolder(key), c.folder);
}

// Adds the closing NUL itself, so the cases below need no counted lengths as they do with Bytes.
std::vector<BYTE> Text(std::string_view text) {
    std::vector<BYTE> data(text.begin(), text.end());
    data.push_back(0);
    return data;
}

// In the first case the folder runs from the drive letter before the last colon ahead of
// "\\DeIsL1.isu" up to that marker, which skips the earlier "D:\\Setup" and gives
// "D:\\Apps\\Game". The whole text comes back when the marker is in another case, when no colon
// stands before it, or when the colon comes first and has no letter ahead of it. Expandable text
// gives an empty folder. A DWORD comes back as signed decimal text: A0 86 01 00 is 0x000186A0, so
// "100000".
INSTANTIATE_TEST_SUITE_P(
    Commands, GetInstallFolderFinds,
    testing::Values(FolderCase{"Example", REG_SZ,
                               Text("D:\\Setup\\Remove.exe /log D:\\Apps\\Game\\DeIsL1.isu"),
                               "D:\\Apps\\Game"},
                    FolderCase{"MarkerInOtherCase", REG_SZ,
                               Text("D:\\Setup\\Remove.exe /log D:\\Apps\\Game\\deisl1.isu"),
                               "D:\\Setup\\Remove.exe /log D:\\Apps\\Game\\deisl1.isu"},
                    FolderCase{"NoColon", REG_SZ, Text("Remove.exe /log \\Apps\\Game\\DeIsL1.isu"),
                               "Remove.exe /log \\Apps\\Game\\DeIsL1.isu"},
                    FolderCase{"ColonOnlyAfterMarker", REG_SZ, Text("Remove.exe \\Game\\DeIsL1.isu /x:1"),
                               "Remove.exe \\Game\\DeIsL1.isu /x:1"},
                    FolderCase{"Empty", REG_SZ, Text(""), ""},
                    FolderCase{"ColonFirst", REG_SZ, Text(":\\Game\\DeIsL1.isu"), ":\\Game\\DeIsL1.isu"},
                    FolderCase{"ExpandableText", REG_EXPAND_SZ, Text("D:\\Apps\\Game\\DeIsL1.isu"), ""},
                    FolderCase{"Dword", REG_DWORD, {42, 0, 0, 0}, "42"},
                    FolderCase{"DwordSixDigits", REG_DWORD, {0xA0, 0x86, 0x01, 0x00}, "100000"},
                    FolderCase{"DwordMinusOne", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}, "-1"},
                    FolderCase{"DwordLowest", REG_DWORD, {0x00, 0x00, 0x00, 0x80}, "-2147483648"},
                    FolderCase{"DwordHighest", REG_DWORD, {0xFF, 0xFF, 0xFF, 0x7F}, "2147483647"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
