// Finding the game's key from a few reads of system.reg, held against the
// registry reader that loads the whole file.
#include "TempFolder.h"
#include "TempWinePrefix.h"
#include "WineFixtures.h"
#include "registry_key_scan.h"
#include "win32api.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Builds registry files and checks what ScanRegistryForKey says of one key: its presence or, when
// it cannot tell, the reason. A table of cases runs first, each case against a bare file and a
// padded one, and the same file is opened through RegOpenKeyExA so that both readers must agree.
// The remaining tests shift the key through a big file, damage the text, or pass a path that is no
// regular file. The key is always asked for without Wow6432Node, as the program names it, though a
// win64 file holds it there.
constexpr const char* kGameKey = "Software\\Pelquin\\KOLVET";

struct ScanCase {
    const char* name;
    std::vector<RegistryKeyText> keys;  // in Wine's order
    bool win64;
    KeyPresence expected;
};

void PrintTo(const ScanCase& row, std::ostream* out) { *out << row.name; }

// Each test gets one row and one filler size, so a wrong answer that only shows in a large file is
// still tied to its row.
class KeyScan : public testing::TestWithParam<std::tuple<ScanCase, std::size_t>> {};

TEST_P(KeyScan, AgreesWithTheWholeFileReader) {
    const auto& [row, filler] = GetParam();
    // RegOpenKeyExA takes no path and has to find this file through the prefix, so the prefix must
    // outlive both readers.
    const TempWinePrefix prefix(WineRegistryText(row.keys, row.win64, filler));
    // The leading :: matters: inside this namespace plain KeyScan is the fixture class above, not
    // the scan's result type.
    const ::KeyScan scan = ScanRegistryForKey(prefix.File(), kGameKey);
    EXPECT_EQ(scan.presence, row.expected) << scan.why;

    HKEY key = nullptr;
    const LSTATUS opened = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kGameKey, 0, KEY_READ, &key);
    // Only success or failure is compared; the error code is printed but not checked, so any
    // failed open counts as an absent key.
    EXPECT_EQ(opened == ERROR_SUCCESS, row.expected == KeyPresence::Present) << opened;
    if (opened == ERROR_SUCCESS) RegCloseKey(key);
}

// A row lists the sections that stand in the file, not the name asked for. For
// Software\Pelquin\KOLVET a win64 row must hold Software\Wow6432Node\Pelquin\KOLVET, or a key
// below it, to be Present; a win32 row needs the plain name.
const std::vector<ScanCase> kScanCases = {
    {"Win64InWow6432Node",
     {{"Software\\Wine", ""}, {"Software\\Wow6432Node\\Pelquin\\KOLVET", "C:\\G"}},
     true,
     KeyPresence::Present},
    // The 32-bit game never sees the 64-bit view's key.
    {"Win64OnlyInTheNativeView",
     {{"Software\\Pelquin\\KOLVET", "C:\\G"}, {"Software\\Wine", ""}},
     true,
     KeyPresence::Absent},
    {"Win32Prefix",
     {{"Software\\Pelquin\\KOLVET", "C:\\G"}, {"Software\\Wine", ""}},
     false,
     KeyPresence::Present},
    {"OtherCase", {{"software\\WOW6432NODE\\pelquin\\Kolvet", "C:\\G"}}, true, KeyPresence::Present},
    // Wine writes no section for a key that holds only subkeys.
    {"OnlyThroughASubkey",
     {{"Software\\Wow6432Node\\Pelquin\\KOLVET\\Settings", "C:\\G"}},
     true,
     KeyPresence::Present},
    {"OnlyTheParent",
     {{"Software\\Wow6432Node\\Pelquin", "C:\\G"}, {"Software\\Wow6432Node\\Zeta", ""}},
     true,
     KeyPresence::Absent},
    // Names that share the key's beginning, on both sides of where it would be.
    {"NeighboursOnly",
     {{"Software\\Wow6432Node\\Pelquin\\KOLVE", ""},
      {"Software\\Wow6432Node\\Pelquin\\KOLVET 2", ""},
      {"Software\\Wow6432Node\\Pelquin\\KOLVETX", ""},
      {"Software\\Wow6432Node\\Pelquin\\KOLVET_X", ""}},
     true,
     KeyPresence::Absent},
    {"AmongNeighbours",
     {{"Software\\Wow6432Node\\Pelquin\\KOLVE", ""},
      {"Software\\Wow6432Node\\Pelquin\\KOLVET", "C:\\G"},
      {"Software\\Wow6432Node\\Pelquin\\KOLVET 2", ""},
      {"Software\\Wow6432Node\\Pelquin\\KOLVETX", ""}},
     true,
     KeyPresence::Present},
    // "[" and escapes in the names around it.
    {"EscapedNeighbours",
     {{"Software\\Wow6432Node\\Pelquin\\Café [1]", ""},
      {"Software\\Wow6432Node\\Pelquin\\KOLVET", "C:\\[x]"},
      {"Software\\Wow6432Node\\Pelquin\\ö", ""}},
     true,
     KeyPresence::Present},
    // Longer than a block: read again whole.
    {"AfterAVeryLongKeyLine",
     {{"Software\\Wow6432Node\\Pelquin\\A" + std::string(9000, 'a'), ""},
      {"Software\\Wow6432Node\\Pelquin\\KOLVET", "C:\\G"}},
     true,
     KeyPresence::Present},
    // Wine orders by lower-case letters: "PE_" before "Pelquin".
    {"AfterAnUnderscoreSibling",
     {{"Software\\Wow6432Node\\PE_00000", ""}, {"Software\\Wow6432Node\\Pelquin\\KOLVET", "C:\\G"}},
     true,
     KeyPresence::Present},
    {"NoKeysAtAll", {}, true, KeyPresence::Absent},
};

// Twelve rows times two filler sizes give 24 tests; the larger size is 3 << 20, or 3145728.
INSTANTIATE_TEST_SUITE_P(Files, KeyScan,
                         testing::Combine(testing::ValuesIn(kScanCases),
                                          // none around it; then enough for many halvings
                                          testing::Values(std::size_t{0}, std::size_t{3} << 20)),
                         [](const auto& row) {
                             // The suffix keeps the two runs of a row apart, as test names must be
                             // unique: OtherCaseAlone and OtherCaseInThreeMegabytes.
                             return std::string(std::get<0>(row.param).name) +
                                    (std::get<1>(row.param) == 0 ? "Alone" : "InThreeMegabytes");
                         });

// Wherever the halving's cuts fall around it, the key is found, and a
// neighbour is never taken for it.
TEST(KeyScanPlace, AnywhereInABigFile) {
    // The share of the 2 MiB filler that goes before the keys: 0.25 puts about 512 KiB there, 0.0
    // and 1.0 push the keys to either end.
    for (const double before : {0.0, 0.001, 0.25, 0.5, 0.75, 0.999, 1.0}) {
        for (const bool present : {true, false}) {
            // Both neighbours stay in the file when the key is left out, so the scan then has to
            // say Absent at the very spot where the key would be.
            std::vector<RegistryKeyText> keys = {{"Software\\Wow6432Node\\Pelquin\\KOLVE", ""}};
            if (present) keys.push_back({"Software\\Wow6432Node\\Pelquin\\KOLVET", "C:\\G"});
            keys.push_back({"Software\\Wow6432Node\\Pelquin\\KOLVET 2", ""});
            TempFolder folder;
            const fs::path file = folder.path() / "system.reg";
            // The stream is a temporary, flushed and closed at the end of this statement, so the
            // scan below sees the whole file.
            std::ofstream(file, std::ios::binary)
                << WineRegistryText(keys, true, std::size_t{2} << 20, before);
            EXPECT_EQ(ScanRegistryForKey(file.string(), kGameKey).presence,
                      present ? KeyPresence::Present : KeyPresence::Absent)
                << "filler before the key: " << before;
        }
    }
}

struct BrokenCase {
    const char* name;
    std::string text;
    const char* why;
};

void PrintTo(const BrokenCase& row, std::ostream* out) { *out << row.name; }

class KeyScanOfBrokenFile : public testing::TestWithParam<BrokenCase> {};

TEST_P(KeyScanOfBrokenFile, IsUnreadableWithItsReason) {
    TempFolder folder;
    const fs::path file = folder.path() / "system.reg";
    std::ofstream(file, std::ios::binary) << GetParam().text;
    const ::KeyScan scan = ScanRegistryForKey(file.string(), kGameKey);
    EXPECT_EQ(scan.presence, KeyPresence::Unreadable);
    EXPECT_EQ(scan.why, GetParam().why);
}

// A sound win64 head, so the cases built on it get past the check of the first lines and fail at
// their key line.
const std::string kHead = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n\n#arch=win64\n";

// EndlessKeyLine has a name of 2097152 letters and is refused, while the 9000 letters in
// AfterAVeryLongKeyLine above must still be read.
INSTANTIATE_TEST_SUITE_P(
    Files, KeyScanOfBrokenFile,
    testing::Values(BrokenCase{"NotWine", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n",
                               "not a registry Wine wrote"},
                    BrokenCase{"Empty", "", "not a registry Wine wrote"},
                    BrokenCase{"KeyLineNeverClosed", kHead + "\n[Software\\\\Wow6432Node\\\\Pelquin\n",
                               "a key line Wine would not read"},
                    BrokenCase{"EndlessKeyLine", kHead + "\n[Software" + std::string(2 << 20, 'x') + "] 1\n",
                               "a key line is longer than Wine writes"}),
    [](const auto& row) { return std::string(row.param.name); });

// A FIFO would block a plain open and never end; a folder cannot be read.
TEST(KeyScanOfOddFile, FifoFolderAndNothingAreUnreadable) {
    TempFolder folder;
    const fs::path fifo = folder.path() / "fifo.reg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ScanRegistryForKey(fifo.string(), kGameKey).why, "not a regular file");
    EXPECT_EQ(ScanRegistryForKey(folder.text(), kGameKey).why, "not a regular file");
    const ::KeyScan missing = ScanRegistryForKey((folder.path() / "none.reg").string(), kGameKey);
    EXPECT_EQ(missing.presence, KeyPresence::Unreadable);
    // This is the system's own text for ENOENT, so a missing file is told apart from one of the
    // wrong kind.
    EXPECT_EQ(missing.why, "No such file or directory");
}

}  // namespace
