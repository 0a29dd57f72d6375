// An open key answers from the file as it was read, unless the file changed.
#include "ScratchRegistry.h"
#include "win32api.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Opens a key, rewrites the file behind it and queries the same handle again, which must give the
// new text, not the one read at opening.
std::string QueryText(HKEY key) {
    char data[64] = {};
    DWORD size = sizeof data;
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExA(key, "FOLDER", nullptr, &type, reinterpret_cast<BYTE*>(data), &size), 0);
    // size counts the closing NUL, which is dropped; size 0 must not wrap around.
    return std::string(data, size > 0 ? size - 1 : 0);
}

TEST(OpenRegistryKey, SeesAValueChangedAfterItWasOpened) {
    ScratchRegistry registry;
    registry.PutText("Software\\Pelquin\\KOLVET", "FOLDER", "C:\\Old");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Pelquin\\KOLVET", 0, KEY_ALL_ACCESS, &key), 0);
    EXPECT_EQ(QueryText(key), "C:\\Old");
    registry.PutText("Software\\Pelquin\\KOLVET", "FOLDER", "C:\\Newer\\Game");
    EXPECT_EQ(QueryText(key), "C:\\Newer\\Game");
    EXPECT_EQ(RegCloseKey(key), 0);
}

}  // namespace
