// The record the file choice dialog is opened with.
#include "OpenFileRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

constexpr DWORD kFlags = 0x81804;

class OpenFileRecordFor : public testing::Test {
protected:
    // A made-up handle: it is compared, and no test here opens a dialog with it.
    HWND owner = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1234));
    // The NUL is added as a character because a literal holding it would be cut there when turned
    // into a string.
    std::string filter = std::string("Saves (sav0100.bin)") + '\0' + "sav0100.bin";
    std::string initialDir = "C:\\Games";
    // Members are built in the order declared, so the three inputs must stay above this one, and
    // the reference below it.
    OpenFileRecord built{owner, filter, initialDir};
    const OPENFILENAMEA& record = built.record();
};

TEST_F(OpenFileRecordFor, FillsTheFieldsTheDialogReads) {
    // Both sizes end after lpTemplateName, before the three fields later added to the structure;
    // the pointer width picks between them.
    EXPECT_EQ(record.lStructSize, sizeof(void*) == 4 ? 76u : 136u);
    EXPECT_EQ(record.hwndOwner, owner);
    EXPECT_EQ(record.hInstance, GetModuleHandleA(nullptr));
    EXPECT_NE(record.hInstance, nullptr);
    EXPECT_EQ(record.nFilterIndex, 1u);
    EXPECT_EQ(record.nMaxFile, 256u);
    EXPECT_EQ(record.nMaxFileTitle, 256u);
    EXPECT_STREQ(record.lpstrInitialDir, "C:\\Games");
    EXPECT_EQ(record.Flags, kFlags);
}

TEST_F(OpenFileRecordFor, EndsTheFilterWithTwoNuls) {
    // The filter holds a NUL of its own, so memcmp over the full length is needed; a string
    // comparison would stop after the label.
    const std::string expected = filter + std::string(2, '\0');
    EXPECT_EQ(std::memcmp(record.lpstrFilter, expected.data(), expected.size()), 0);
}

TEST_F(OpenFileRecordFor, GivesEmptyBuffersOf256Characters) {
    for (const char* buffer : {record.lpstrFile, record.lpstrFileTitle}) {
        ASSERT_NE(buffer, nullptr);
        // The explicit length compares the whole buffer, not just the part before the first NUL.
        EXPECT_EQ(std::string(buffer, 256), std::string(256, '\0'));
    }
    EXPECT_NE(record.lpstrFile, record.lpstrFileTitle);
}

TEST_F(OpenFileRecordFor, LeavesEveryOtherFieldZero) {
    EXPECT_EQ(record.lpstrCustomFilter, nullptr);
    EXPECT_EQ(record.nMaxCustFilter, 0u);
    EXPECT_EQ(record.lpstrTitle, nullptr);
    EXPECT_EQ(record.nFileOffset, 0);
    EXPECT_EQ(record.nFileExtension, 0);
    EXPECT_EQ(record.lpstrDefExt, nullptr);
    EXPECT_EQ(record.lCustData, 0);
    EXPECT_EQ(record.lpfnHook, nullptr);
    EXPECT_EQ(record.lpTemplateName, nullptr);
}

TEST_F(OpenFileRecordFor, ChosenPathIsTheFileBufferUpToItsFirstNul) {
    // Stands in for the dialog, which writes the chosen path into this same buffer.
    std::strcpy(built.get()->lpstrFile, "C:\\Games\\sav\\sav0100.bin");
    EXPECT_EQ(built.ChosenPath(), "C:\\Games\\sav\\sav0100.bin");
}

}  // namespace
