// The registry reader against the real registry of the Wine prefix.
#include "ProgramEnd.h"
#include "ScratchRegistry.h"
#include "ScriptedUser.h"
#include "mCommReg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Stores values in the registry, reads them back with GetRegValue and compares the typed result
// or, for failing reads, the message boxes shown. Conversions run through a table of raw bytes and
// expected values; reads that should end the program go through ReadExpectingFailure, which hands
// back the box texts in order. A ScratchRegistry local to a test removes the keys made through it
// when its scope ends, while the RegistryViews fixture clears what is written straight into the
// 64-bit view. The tests share the KolvetXTests subtree, so a key left by one could change what a
// later one finds.
constexpr const char* kKey = "Software\\KolvetXTests\\Reader";

struct ReadFailure {
    std::vector<std::string> boxes;
};

// The ScriptedUser must exist before the read, since it collects the boxes. Only ProgramEnd is
// caught: an UnplannedFailure passes through and fails the calling test. A read that succeeds is
// reported here, and the boxes are still returned for the caller to compare.
ReadFailure ReadExpectingFailure(const std::string& key, const std::string& value) {
    ScriptedUser user;
    try {
        const TypedValue read = GetRegValue(HKEY_LOCAL_MACHINE, key, value);
        ADD_FAILURE() << "read a value of kind " << read.KindName();
    } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.status, ExitStatus::Failed);
    }
    ReadFailure failure;
    for (const auto& box : user.Boxes()) failure.boxes.push_back(box.text);
    return failure;
}

// One stored value and the result wanted from it. The name becomes part of the test's name, so it
// must be unique and hold only letters, digits or underscores.
struct TypeCase {
    const char* name;
    DWORD type;
    std::vector<BYTE> data;
    TypedValue expected;
};

class ReaderOnRealRegistry : public testing::TestWithParam<TypeCase> {};

TEST_P(ReaderOnRealRegistry, GivesTheKindItsTypeCallsFor) {
    ScratchRegistry registry;
    registry.Put(kKey, "V", GetParam().type, GetParam().data);
    EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, kKey, "V"), GetParam().expected);
}

TypedValue Text(const char* text) { return TypedValue(std::string(text)); }

// Bytes are little-endian and a DWORD is read as signed: {0, 0, 0, 0x80} is 0x80000000, which
// gives -2147483648, and four 0xFF bytes give -1. Text keeps its last character whether or not a
// NUL was stored. Expandable and multiple strings give a default TypedValue, not text and not a
// failure.
INSTANTIATE_TEST_SUITE_P(
    Types, ReaderOnRealRegistry,
    testing::Values(
        TypeCase{"TextWithNul", REG_SZ, {'D', ':', '\\', 'G', 'a', 'm', 'e', 0}, Text("D:\\Game")},
        TypeCase{"TextWithoutNul", REG_SZ, {'D', ':', '\\', 'G'}, Text("D:\\G")},
        TypeCase{"EmptyText", REG_SZ, {0}, Text("")},
        TypeCase{"Dword16", REG_DWORD, {16, 0, 0, 0}, TypedValue(16.0)},
        TypeCase{"DwordSignBit", REG_DWORD, {0, 0, 0, 0x80}, TypedValue(-2147483648.0)},
        TypeCase{"DwordAllOnes", REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}, TypedValue(-1.0)},
        TypeCase{"ThreeBytes", REG_BINARY, {1, 2, 3}, TypedValue(TypedValue::Bytes{1, 2, 3})},
        TypeCase{"ExpandText", REG_EXPAND_SZ, {'%', 'A', '%', 0}, TypedValue()},
        TypeCase{"MultiText", REG_MULTI_SZ, {'a', 0, 'b', 0, 0}, TypedValue()}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(ReaderOnRealRegistry, MissingKeyShowsCodeTwoThenTheOpenMessage) {
    ScratchRegistry registry;
    registry.RemoveKey(kKey);
    EXPECT_EQ(ReadExpectingFailure(kKey, "V").boxes,
              (std::vector<std::string>{"2", "レジストリのオープンに失敗しました。"}));
}

// The key exists, so opening succeeds and the query fails. The code is 2 here as for a missing
// key; the second box tells the two apart.
TEST(ReaderOnRealRegistry, MissingValueShowsCodeTwoThenTheQueryMessage) {
    ScratchRegistry registry;
    registry.CreateKey(kKey);
    EXPECT_EQ(ReadExpectingFailure(kKey, "Absent").boxes,
              (std::vector<std::string>{"2", "レジストリの値の取得に失敗しました。"}));
}

TEST(ReaderOnRealRegistry, KeyWithoutWriteRightsFailsToOpenWithCodeFive) {
    ScratchRegistry registry;
    registry.PutText(kKey, "V", "x");
    // Denied after the value is stored, because storing it needs the access taken away here. Code
    // 5 is access denied: opening fails although the value is only to be read.
    registry.DenyWriteAccess();
    EXPECT_EQ(ReadExpectingFailure(kKey, "V").boxes,
              (std::vector<std::string>{"5", "レジストリのオープンに失敗しました。"}));
}

TEST(ReaderOnRealRegistry, EmptyBinaryFailsNamingTheValue) {
    ScratchRegistry registry;
    registry.Put(kKey, "Nothing", REG_BINARY, {});
    // This failure is an UnplannedFailure, not a ProgramEnd, so ReadExpectingFailure would not
    // catch it.
    try {
        GetRegValue(HKEY_LOCAL_MACHINE, kKey, "Nothing");
        FAIL() << "an empty binary value was read";
    } catch (const UnplannedFailure& failure) {
        EXPECT_NE(std::string(failure.what()).find("Nothing"), std::string::npos) << failure.what();
    }
}

// The game is a 32-bit program: its installer writes to the 32-bit view,
// which a 64-bit process must ask for by name and a 32-bit one has already.
// Both builds read that view and no other.
class RegistryViews : public testing::Test {
protected:
    static constexpr const char* kViewKey = "Software\\KolvetXTests\\View";

    void SetUp() override {
#ifndef _WIN64
        // A 32-bit process on 64-bit Windows runs under WOW64; without it there is no second view
        // to test. 64-bit builds leave this check out.
        BOOL wow64 = FALSE;
        ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64));
        if (!wow64) GTEST_SKIP() << "a 32-bit Windows has only the 32-bit view";
#endif
    }

    // Writes straight into the 64-bit view, as a 64-bit installer would.
    static void PutIn64BitView(const char* name, const char* text, const char* keyName = kViewKey) {
        HKEY key = nullptr;
        // Volatile keys are not written to disk, so even a run cut short leaves nothing after the
        // registry is unloaded. A failed assertion returns from this helper only, and the calling
        // test goes on.
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, nullptr, REG_OPTION_VOLATILE,
                                  KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                 static_cast<DWORD>(std::string(text).size() + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    void TearDown() override {
        // Both places are opened through the 64-bit view, so the second reaches the 32-bit keys. A
        // missing tree is no error here, as a test may have filled just one of them.
        for (const char* parent : {"Software", "Software\\WOW6432Node"}) {
            HKEY software = nullptr;
            if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, parent, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &software) ==
                ERROR_SUCCESS) {
                RegDeleteTreeA(software, "KolvetXTests");
                RegCloseKey(software);
            }
        }
    }
};

TEST_F(RegistryViews, ValueInThe32BitViewIsFound) {
    ScratchRegistry registry;  // writes with KEY_WOW64_32KEY
    registry.PutText(kViewKey, "FOLDER", "C:\\Games\\Kolvet");
    EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, kViewKey, "FOLDER").AsText(), "C:\\Games\\Kolvet");
}

// Seen from the 64-bit view, the 32-bit view is the key WOW6432Node below Software.
TEST_F(RegistryViews, ValueBelowWow6432NodeOfThe64BitViewIsFound) {
    PutIn64BitView("FOLDER", "C:\\Games\\KolvetNode", "Software\\WOW6432Node\\KolvetXTests\\View");
    EXPECT_EQ(GetRegValue(HKEY_LOCAL_MACHINE, kViewKey, "FOLDER").AsText(), "C:\\Games\\KolvetNode");
}

TEST_F(RegistryViews, ValueOnlyInThe64BitViewIsNotFound) {
    // The key itself is absent from the 32-bit view, so the open fails, not the query.
    PutIn64BitView("FOLDER", "C:\\Games\\Kolvet64");
    EXPECT_EQ(ReadExpectingFailure(kViewKey, "FOLDER").boxes,
              (std::vector<std::string>{"2", "レジストリのオープンに失敗しました。"}));
}

TEST(ScratchRegistryOnWindows, RemovesTheKeysItMadeAndOnlyThose) {
    const char* survivor = "Software\\KolvetXTests\\Kept";
    ScratchRegistry outer;
    outer.CreateKey(survivor);
    {
        ScratchRegistry inner;
        // Creates Made and Deep below a key that the outer object made. When this scope ends both
        // must go, while Kept stays. Looking for Made is enough, since Deep cannot exist without
        // its parent.
        inner.PutText("Software\\KolvetXTests\\Kept\\Made\\Deep", "V", "x");
    }
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\KolvetXTests\\Kept\\Made", 0,
                            KEY_READ | KEY_WOW64_32KEY, &key),
              ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, survivor, 0, KEY_READ | KEY_WOW64_32KEY, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

}  // namespace
