// KDE's dialogs through kdialog.
#include "desktop_ui.h"

namespace {

// Qt takes text that looks like markup as markup: given as escaped rich
// text, it shows exactly these characters.
std::string QtVerbatim(std::string_view text) {
    // The outer tag makes Qt decode the escapes below. Each input character is translated once, so
    // R&D becomes R&amp;D and the added ampersand is not escaped again.
    std::string out = "<qt>";
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\n':
                out += "<br>";
                break;
            default:
                out += c;
        }
    }
    return out + "</qt>";
}

// Builds kdialog's command line for each kind of dialog. Every value is an argument of its own, so
// spaces in a title or folder need no quoting here.
class Kdialog final : public DesktopUi {
public:
    explicit Kdialog(std::string path) : DesktopUi(std::move(path), "kdialog") {}

private:
    // Only the message text is escaped; the title is passed as it stands.
    Arguments MessageArguments(const MessageRequest& request) const override {
        return {"--title", request.title, request.errorIcon ? "--error" : "--msgbox",
                QtVerbatim(request.text)};
    }

    Arguments FileArguments(const std::string& title, const std::vector<Filter>& filters,
                            const std::string& folder) const override {
        // One line per filter, patterns first: the patterns *.sav and *.bak described as Saves
        // give "*.sav *.bak|Saves".
        std::vector<std::string> lines;
        for (const auto& filter : filters)
            lines.push_back(Joined(filter.patterns, " ") + "|" + filter.description);
        return {"--title", title, "--getopenfilename", folder, Joined(lines, "\n")};
    }

    Arguments FolderArguments(const std::string& title, const std::string& folder) const override {
        return {"--title", title, "--getexistingdirectory", folder};
    }

    // The menu shows one text a row.
    Arguments ListArguments(const ListRequest& request,
                            const std::vector<std::vector<std::string>>& numberedRows) const override {
        // kdialog takes menu entries as pairs of tag and text, and prints the chosen tag. A row of
        // 2, Paris, Monday gives the tag 2 and the remaining cells joined as one text, so each row
        // needs at least its number.
        Arguments arguments = {"--title", request.title, "--menu", request.text};
        for (const auto& row : numberedRows) {
            arguments.push_back(row.front());
            arguments.push_back(Joined(std::vector<std::string>(row.begin() + 1, row.end()), "  —  "));
        }
        return arguments;
    }
};

}  // namespace

std::unique_ptr<Ui> KdialogUi(std::string path) { return std::make_unique<Kdialog>(std::move(path)); }
