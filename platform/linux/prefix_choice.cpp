/*
 * Asks which of the found prefixes to use and returns its index. When the desktop UI is chosen,
 * ChoosePrefix shows a list first; if that fails, the reason is reported and the question moves to
 * the terminal, provided there is one. A cancel on the desktop is final. Both ways of asking
 * number the rows from 1 and take just the plain decimal text of a number they showed.
 */
#include "prefix_choice.h"

#include "TextCodec.h"
#include "desktop_ui.h"
#include "text.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kMostDesktopAsks = 3;

// A folder's name as a dialog can show it: bytes that are no UTF-8 become U+FFFD.
std::string Shown(const std::string& name) { return WideToUtf8(Utf8ToWide(name)); }

// shown carries the last dialog's result out, so that ChoosePrefix can report why the list failed.
PrefixChoice AskOnDesktop(const std::vector<FoundPrefix>& prefixes, Language language, DialogResult& shown) {
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < prefixes.size(); ++i) {
        rows.push_back({std::to_string(i + 1), Shown(prefixes[i].folder), prefixes[i].launcher});
    }
    const std::vector<std::string> columns =
        language == Language::Japanese ? std::vector<std::string>{"Wine プレフィックス", "ランチャー"}
                                       : std::vector<std::string>{"Wine prefix", "Launcher"};
    // OK with no row picked asks again; a tool that keeps doing so is broken.
    for (int asked = 0; asked < kMostDesktopAsks; ++asked) {
        shown = ShowDesktopList("KolvetX", MessageText(MessageId::PrefixChoice, language, {}), columns, rows);
        if (shown.end == DialogEnd::Cancelled) return {ChoiceEnd::Cancelled, 0};
        if (shown.end == DialogEnd::Failed) return {ChoiceEnd::Failed, 0};
        const std::string& answer = shown.answer;
        const unsigned long number = std::strtoul(answer.c_str(), nullptr, 10);
        // Comparing with to_string rejects what strtoul lets through: "02" and "2x" both parse as
        // 2 but are not "2". Text without a number parses as 0 and fails the lower bound.
        if (number >= 1 && number <= prefixes.size() && answer == std::to_string(number)) {
            return {ChoiceEnd::Chosen, number - 1};
        }
        // Replaces the unusable answer with a failure and its reason, which is what the caller
        // reports if this was the last ask.
        shown = {DialogEnd::Failed, {}, "the list answered no row it showed: \"" + answer + "\""};
    }
    return {ChoiceEnd::Failed, 0};
}

// Returns false when input ends before a character is read. A last line without a line break still
// counts, and an empty line is true with line empty.
bool ReadLine(std::string& line) {
    line.clear();
    int c = 0;
    while ((c = std::getchar()) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    // Input that is not typed is not echoed: end the prompt's line ourselves.
    if (!isatty(STDIN_FILENO)) {
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    if (c == EOF && line.empty()) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

PrefixChoice AskOnTerminal(const std::vector<FoundPrefix>& prefixes, Language language) {
    std::string text = MessageText(MessageId::PrefixChoice, language, {}) + "\n";
    for (std::size_t i = 0; i < prefixes.size(); ++i) {
        text += "  " + std::to_string(i + 1) + "  " + Visible(prefixes[i].folder) + " (" +
                prefixes[i].launcher + ")\n";
    }
    const std::string again = MessageText(MessageId::PrefixChoiceAgain, language, {std::to_string(prefixes.size())});
    std::fprintf(stderr, "%s%s\n> ", text.c_str(), again.c_str());
    std::fflush(stderr);
    std::string answer;
    // End of input and an empty line both cancel. Other wrong answers repeat the hint and ask
    // again, without a limit.
    while (ReadLine(answer) && !answer.empty()) {
        const unsigned long number = std::strtoul(answer.c_str(), nullptr, 10);
        if (number >= 1 && number <= prefixes.size() && answer == std::to_string(number)) {
            return {ChoiceEnd::Chosen, number - 1};
        }
        std::fprintf(stderr, "%s\n> ", again.c_str());
        std::fflush(stderr);
    }
    return {ChoiceEnd::Cancelled, 0};
}

}  // namespace

PrefixChoice ChoosePrefix(const std::vector<FoundPrefix>& prefixes, Language language) {
    if (ChosenUi() == UiKind::Desktop) {
        DialogResult shown;
        const PrefixChoice choice = AskOnDesktop(prefixes, language, shown);
        if (choice.end != ChoiceEnd::Failed) return choice;
        // A list that could not be shown is no cancel.
        ReportDialogFailure(shown);
        // Without a terminal the failure itself is returned, so the caller does not take it for a
        // cancel.
        if (!HasTerminal()) return choice;
    }
    return AskOnTerminal(prefixes, language);
}
