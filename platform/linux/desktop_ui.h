// What the desktop's dialog tools share: each dialog is the tool run with
// arguments, never through a shell, and what its answers mean is the same
// for zenity and kdialog. Each tool says only how it is asked.
#pragma once

#include "ui.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class DesktopUi : public Ui {
public:
    DesktopUi(std::string path, std::string name) : path_(std::move(path)), name_(std::move(name)) {}

    UiResult Message(const MessageRequest& request) final;
    UiResult Note(const std::string& text) final;
    // The note below the box's text, a blank line between: still one dialog.
    UiResult MessageWithNote(const MessageRequest& request, const std::string& note) final;
    UiResult ChooseFile(const FileRequest& request) final;
    UiResult ChooseRow(const ListRequest& request) final;
    UiResult ChooseFolder(const std::string& title, const std::string& folder) final;
    bool ChoosesFolders() const final { return true; }
    void Remark(const std::string&) final {}
    std::optional<std::string> WhyNothingShows() final;

protected:
    using Arguments = std::vector<std::string>;
    struct Filter {
        std::string description;  // without "|", where the tools split a filter
        std::vector<std::string> patterns;
    };

    virtual Arguments MessageArguments(const MessageRequest& request) const = 0;
    // folder ends with "/".
    virtual Arguments FileArguments(const std::string& title, const std::vector<Filter>& filters,
                                    const std::string& folder) const = 0;
    // folder ends with "/".
    virtual Arguments FolderArguments(const std::string& title, const std::string& folder) const = 0;
    // Each row starts with its number, which the tool answers and does not show.
    virtual Arguments ListArguments(const ListRequest& request,
                                    const std::vector<std::vector<std::string>>& numberedRows) const = 0;

    static std::string Joined(const std::vector<std::string>& parts, std::string_view separator);

private:
    // No timeout (-1) for a dialog: a person may take their time.
    UiResult Run(const Arguments& arguments,
                 std::chrono::milliseconds timeout = std::chrono::milliseconds(-1)) const;

    std::string path_;
    std::string name_;
};
