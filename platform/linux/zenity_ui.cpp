// GNOME's dialogs through zenity.
#include "desktop_ui.h"

namespace {

// GTK's patterns match case; Windows' do not.
std::string AnyCase(std::string_view pattern) {
    // Each ASCII letter becomes a set of both its cases, so *.txt turns into *.[tT][xX][tT];
    // wildcards, dots, digits and non-ASCII bytes pass through unchanged.
    std::string out;
    for (const char c : pattern) {
        const bool lower = c >= 'a' && c <= 'z';
        const bool upper = c >= 'A' && c <= 'Z';
        if (lower || upper) {
            const char other = static_cast<char>(lower ? c - 'a' + 'A' : c - 'A' + 'a');
            out += '[';
            out += c;
            out += other;
            out += ']';
        } else {
            out += c;
        }
    }
    return out;
}

class Zenity final : public DesktopUi {
public:
    explicit Zenity(std::string path) : DesktopUi(std::move(path), "zenity") {}

private:
    Arguments MessageArguments(const MessageRequest& request) const override {
        // Option and text share one argument, so a title or message that starts with dashes is not
        // taken for an option. Without --no-markup zenity would read the text as Pango markup and
        // trip over a plain & or <.
        Arguments arguments = {request.errorIcon ? "--error" : "--info",
                               "--title=" + request.title,
                               "--text=" + request.text,
                               "--no-markup",
                               "--modal",
                               "--ok-label=OK"};
        if (!request.errorIcon) arguments.push_back("--icon-name=");
        return arguments;
    }

    Arguments FileArguments(const std::string& title, const std::vector<Filter>& filters,
                            const std::string& folder) const override {
        Arguments arguments = {"--file-selection", "--title=" + title, "--modal", "--filename=" + folder};
        for (const auto& filter : filters) {
            std::vector<std::string> patterns;
            for (const auto& pattern : filter.patterns) patterns.push_back(AnyCase(pattern));
            // zenity splits the label from the patterns at the bar, and the patterns at spaces:
            // Text with *.txt and *.md becomes Text | *.[tT][xX][tT] *.[mM][dD].
            arguments.push_back("--file-filter=" + filter.description + " | " + Joined(patterns, " "));
        }
        return arguments;
    }

    Arguments FolderArguments(const std::string& title, const std::string& folder) const override {
        return {"--file-selection", "--directory", "--title=" + title, "--modal", "--filename=" + folder};
    }

    Arguments ListArguments(const ListRequest& request,
                            const std::vector<std::vector<std::string>>& numberedRows) const override {
        // The first column, #, holds the row's number. It is hidden yet is the one printed, so the
        // answer names a row even when two rows look alike.
        Arguments arguments = {
            "--list",       "--title=" + request.title, "--text=" + request.text, "--modal",   "--width=900",
            "--height=400", "--hide-column=1",          "--print-column=1",       "--column=#"};
        for (const auto& column : request.columns) arguments.push_back("--column=" + column);
        // zenity takes the cells as one flat run and cuts it by the number of columns, so each row
        // needs its number plus one cell for every requested column; a short row would shift all
        // rows after it.
        for (const auto& row : numberedRows) arguments.insert(arguments.end(), row.begin(), row.end());
        return arguments;
    }
};

}  // namespace

std::unique_ptr<Ui> ZenityUi(std::string path) { return std::make_unique<Zenity>(std::move(path)); }
