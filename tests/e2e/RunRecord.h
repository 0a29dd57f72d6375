// What one run of a program showed and how it ended, the same for both
// programs whatever their user interface.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct SeenBox {
    std::string text;
    std::optional<bool> icon;    // known where the program draws real boxes
    std::optional<int> buttons;  // the same
};

struct SeenDialog {
    std::string filter;  // the description
    std::string pattern;
    std::string folder;
    std::optional<std::string> owner;  // "frmComm" when owned by the hidden "Dummy" window
};

struct RunRecord {
    int exitStatus = -1;
    std::vector<SeenBox> boxes;
    std::optional<SeenDialog> dialog;
    std::string log;  // everything the run wrote, for failure messages
};

// How the user answers the open-file dialog: a path, or a cancel when empty.
struct RunRequest {
    std::filesystem::path workingFolder;
    std::map<std::string, std::string> environment;
    std::string pick;  // a Windows path (UTF-8); empty: cancel
};

RunRecord RunLinuxProgram(const std::filesystem::path& program, const RunRequest& request);
RunRecord RunWindowsProgram(const std::filesystem::path& buildFolder, const RunRequest& request);
