// Looking at a name without opening the file, against the real Win32 file
// services: why it matters (a rename over a file that is open in any form is
// refused, one over a file whose folder is being listed is not), and that the
// listing tells the same volume, index, size and dates as the file's own
// handle, on whatever drive KOLVETX_TEST_FOLDER names.
#include "NameLook.h"
#include "ScriptedUser.h"
#include "TempFolder.h"
#include "Win32Handles.h"
#include "mComm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr DWORD kAnySharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The game's way of saving: a new file renamed over the old one.
bool SaveByRename(const fs::path& save, std::uint8_t fill) {
    const fs::path spare = save.parent_path() / "sav0100.tmp";
    WriteFileBytes(spare, std::vector<std::uint8_t>(4096, fill));
    if (MoveFileExA(spare.string().c_str(), save.string().c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    fs::remove(spare);
    return false;
}

NameFacts FactsThroughHandle(const fs::path& file) {
    const FileHandle opened(CreateFileA(file.string().c_str(), FILE_READ_ATTRIBUTES, kAnySharing, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    EXPECT_TRUE(opened.valid()) << GetLastError();
    BY_HANDLE_FILE_INFORMATION info{};
    FILE_BASIC_INFO basic{};
    EXPECT_TRUE(GetFileInformationByHandle(opened.get(), &info)) << GetLastError();
    EXPECT_TRUE(GetFileInformationByHandleEx(opened.get(), FileBasicInfo, &basic, sizeof basic))
        << GetLastError();
    return {info.dwVolumeSerialNumber,
            info.dwFileAttributes,
            (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
            (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow,
            basic.CreationTime.QuadPart,
            (std::int64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime,
            basic.ChangeTime.QuadPart};
}

void ExpectSameFacts(const NameFacts& listed, const NameFacts& opened, const std::string& where) {
    EXPECT_EQ(listed.volume, opened.volume) << where;
    EXPECT_EQ(listed.index, opened.index) << where;
    EXPECT_EQ(listed.size, opened.size) << where;
    EXPECT_EQ(listed.creation, opened.creation) << where;
    EXPECT_EQ(listed.lastWrite, opened.lastWrite) << where;
    EXPECT_EQ(listed.change, opened.change) << where;
    EXPECT_EQ(listed.attributes, opened.attributes) << where;
}

}  // namespace

// The fact the looks are built on, both ways, each with its control.
TEST(NameLookOnWindows, RenameOverAnOpenFileIsRefusedOverAListedOneIsNot) {
    TempFolder folder;
    const fs::path save = folder.path() / "sav0100.bin";
    WriteFileBytes(save, std::vector<std::uint8_t>(4096, 1));
    {
        // No access at all and every sharing: still refused.
        const FileHandle held(CreateFileA(save.string().c_str(), 0, kAnySharing, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        ASSERT_TRUE(held.valid()) << GetLastError();
        EXPECT_FALSE(SaveByRename(save, 2)) << "a rename over a file held open went through";
        EXPECT_EQ(ReadFileBytes(save), std::vector<std::uint8_t>(4096, 1));
    }
    {
        // The folder held open for its listing, and listed.
        const FileHandle listing(CreateFileA((folder.text() + "\\").c_str(),
                                             FILE_LIST_DIRECTORY | SYNCHRONIZE, kAnySharing, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        ASSERT_TRUE(listing.valid()) << GetLastError();
        NameFacts facts;
        ASSERT_EQ(LookAtName(save.string().c_str(), facts), NameLook::Found) << GetLastError();
        EXPECT_TRUE(SaveByRename(save, 3)) << "refused while the folder was listed: " << GetLastError();
        EXPECT_EQ(ReadFileBytes(save), std::vector<std::uint8_t>(4096, 3));
    }
}

// A look at the save's name, again and again while the game saves by rename
// as fast as it can: none of the game's saves is refused, where the same
// looks through an open of the file refuse some.
TEST(NameLookOnWindows, LooksWhileTheGameSavesRefuseNoneOfItsSaves) {
    constexpr int kSaves = 300;
    const auto refusedWhile = [](bool byListing) {
        TempFolder folder;
        const fs::path save = folder.path() / "sav0100.bin";
        WriteFileBytes(save, std::vector<std::uint8_t>(4096, 1));
        std::atomic<bool> done{false};
        std::atomic<int> looks{0};
        std::thread looker([&] {
            while (!done) {
                NameFacts facts;
                if (byListing) {
                    LookAtName(save.string().c_str(), facts);
                } else {
                    const FileHandle opened(CreateFileA(save.string().c_str(), 0, kAnySharing, nullptr,
                                                        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                                        nullptr));
                    BY_HANDLE_FILE_INFORMATION info{};
                    if (opened.valid()) GetFileInformationByHandle(opened.get(), &info);
                }
                ++looks;
            }
        });
        int refused = 0;
        for (int n = 0; n < kSaves; ++n) refused += SaveByRename(save, static_cast<std::uint8_t>(n)) ? 0 : 1;
        done = true;
        looker.join();
        std::printf("%s: %d looks, %d of %d saves refused\n", byListing ? "listing" : "opening", looks.load(),
                    refused, kSaves);
        return refused;
    };
    EXPECT_GT(refusedWhile(false), 0) << "looks through an open refused no save: the control shows nothing";
    EXPECT_EQ(refusedWhile(true), 0);
}

// What the listing tells is what the file's handle tells, for the file as
// made, written, renamed and replaced; no file, no folder; and where only an
// open can answer (a folder at the name) the answer an open gives.
TEST(NameLookOnWindows, TellsWhatTheFilesHandleTells) {
    TempFolder folder;
    const fs::path save = folder.path() / "sav0100.bin";
    WriteFileBytes(save, std::vector<std::uint8_t>(4096, 1));
    NameFacts facts;
    ASSERT_EQ(LookAtName(save.string().c_str(), facts), NameLook::Found) << GetLastError();
    ExpectSameFacts(facts, FactsThroughHandle(save), "as made");
    EXPECT_NE(facts.index, 0u);

    WriteFileBytes(save, std::vector<std::uint8_t>(5000, 2));
    ASSERT_EQ(LookAtName(save.string().c_str(), facts), NameLook::Found);
    ExpectSameFacts(facts, FactsThroughHandle(save), "written");
    EXPECT_EQ(facts.size, 5000u);

    // Through an open handle, the quick way: as the first time (the folder's
    // volume asked), so each time after.
    {
        const FileHandle opened(CreateFileA(save.string().c_str(), GENERIC_READ, kAnySharing, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(opened.valid()) << GetLastError();
        for (int time = 1; time <= 2; ++time) {
            NameFacts quick;
            ASSERT_TRUE(ReadOpenFileFactsQuickly(opened.get(), quick)) << GetLastError();
            ExpectSameFacts(quick, FactsThroughHandle(save),
                            "through the handle, time " + std::to_string(time));
        }
    }

    const NameFacts before = facts;
    ASSERT_TRUE(SaveByRename(save, 3));
    ASSERT_EQ(LookAtName(save.string().c_str(), facts), NameLook::Found);
    ExpectSameFacts(facts, FactsThroughHandle(save), "replaced");
    EXPECT_NE(facts.index, before.index) << "a replaced file keeps its index";

    // The name as an open reads it: another case, a final dot, dots in the
    // path. Each is compared with an open of that same name: a FUSE drive
    // without its own inode numbers (exfat-fuse) numbers each name it is
    // asked for, so another case of the name may have another index.
    for (const std::string& form : {folder.text() + "\\SAV0100.BIN", save.string() + ".",
                                    folder.text() + "\\.\\sub\\..\\sav0100.bin"}) {
        ASSERT_EQ(LookAtName(form.c_str(), facts), NameLook::Found) << form;
        ExpectSameFacts(facts, FactsThroughHandle(form), form);
    }

    struct Absent {
        std::string path;
        DWORD code;
    };
    for (const Absent& absent : {Absent{folder.text() + "\\sav0100.bak", ERROR_FILE_NOT_FOUND},
                                 Absent{folder.text() + "\\no-folder\\sav0100.bin", ERROR_PATH_NOT_FOUND}}) {
        SetLastError(0);
        EXPECT_EQ(LookAtName(absent.path.c_str(), facts), NameLook::NotOpened) << absent.path;
        EXPECT_EQ(GetLastError(), absent.code) << absent.path;
        EXPECT_EQ(facts.index, 0u) << absent.path;
    }

    // A folder at the name is what an open of it says.
    fs::create_directory(folder.path() / "sav0101.bin");
    const std::string named = (folder.path() / "sav0101.bin").string();
    const FileHandle opened(CreateFileA(named.c_str(), 0, kAnySharing, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    const DWORD openCode = opened.valid() ? ERROR_SUCCESS : GetLastError();
    const NameLook look = LookAtName(named.c_str(), facts);
    EXPECT_EQ(look == NameLook::Found, opened.valid());
    if (!opened.valid()) {
        EXPECT_EQ(GetLastError(), openCode);
    }
}

// The run's new files take the save's attributes as a Windows template
// gives them, told by the listing with the save never opened for it (Wine
// takes nothing from a template).
TEST(NameLookOnWindows, NewFilesTakeTheSavesAttributes) {
    TempFolder folder;
    const fs::path save = folder.path() / "sav0100.bin";
    const auto original = PatternBytes(4096);
    WriteFileBytes(save, original);
    ASSERT_TRUE(SetFileAttributesA(save.string().c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    if ((GetFileAttributesA(save.string().c_str()) & FILE_ATTRIBUTE_HIDDEN) == 0) {
        SetFileAttributesA(save.string().c_str(), FILE_ATTRIBUTE_NORMAL);
        GTEST_SKIP() << "this drive keeps no hidden attribute (Wine keeps it in an extended attribute)";
    }
    NameFacts facts;
    ASSERT_EQ(LookAtName(save.string().c_str(), facts), NameLook::Found);
    EXPECT_NE(facts.attributes & FILE_ATTRIBUTE_HIDDEN, 0u);
    {
        ScriptedUser user;
        LoadBytes(save.string());
        bKey[700] = 0xFF;
        SaveBytes(save.string(), BackupPolicy::KeepOldBytes);
    }
    auto patched = original;
    patched[700] = 0xFF;
    EXPECT_EQ(ReadFileBytes(save), patched);
    EXPECT_EQ(ReadFileBytes(folder.path() / "sav0100.bin.bak"), original);
    for (const fs::path& made : {save, folder.path() / "sav0100.bin.bak"}) {
        EXPECT_NE(GetFileAttributesA(made.string().c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u) << made.string();
        SetFileAttributesA(made.string().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
}
