// The scenario table: what is set up, what the user answers, and what must
// come out. One table, held against both programs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum class RegistrySetup {
    NoKey,              // no "Software\Pelquin\KOLVET" at all
    KeyWithoutFolder,   // the key, but no "FOLDER"
    FolderIn32BitView,  // what a 32-bit installer writes (reg add /reg:32)
    FolderIn64BitView,  // only the 64-bit view: a 32-bit program does not see it
    InvalidFolder,      // "FOLDER" holds no valid path
};

enum class DialogAnswer { None, PickOtherFile, Cancel };

enum class FileOutcome { Patched, Untouched };

struct ExpectedBox {
    enum class Match { Exact, Prefix, AnyOtherThanFinished };
    Match match;
    const char* text;
    bool criticalIcon = false;
};

// Rows name what differs from the defaults, in the order of the members.
struct Scenario {
    const char* name = "";
    RegistrySetup registry = RegistrySetup::FolderIn32BitView;
    const char* installFolder = "Game";  // below the scenario's folder; FOLDER holds it as a Windows path
    bool folderTrailingBackslash = false;
    std::size_t saveSize = 5000;  // the save at the built path; 0: none there
    bool saveReadOnly = false;
    DialogAnswer answer = DialogAnswer::None;  // the file picked is another, of otherSize bytes
    std::size_t otherSize = 0;
    bool dialogExpected = false;
    std::vector<ExpectedBox> boxes = {};
    int exitStatus = 1;                            // 0 finished, 1 failed, 2 cancelled
    FileOutcome outcome = FileOutcome::Untouched;  // of the save, or of the picked file when one is picked
    // Japanese text crosses the ANSI functions (a Japanese folder, the dialog's
    // filter): the Windows program needs code page 932 for it.
    bool needsCodePage932 = false;
};

const std::vector<Scenario>& AllScenarios();

inline constexpr const char* kFinishedText = "終了しました。";
inline constexpr const char* kFilterDescription = "セーブファイル(sav0100.bin)";
inline constexpr const char* kFilterPattern = "sav0100.bin";
inline constexpr std::size_t kFirstPatched = 608;
inline constexpr std::size_t kLastPatched = 991;
