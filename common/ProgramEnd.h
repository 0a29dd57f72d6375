// The two ways a run ends before Main returns. Neither exits the process:
// the entry point catches them, so a whole run can be driven inside a test.
#pragma once

#include "Messages.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

enum class ExitStatus : int {
    Finished = 0,
    Failed = 1,     // any planned stop or unplanned failure
    Cancelled = 2,  // the user cancelled the file choice
};

// What the user may need to hear after a planned stop's message.
enum class Advice { None, RegistryLocation };

// A planned stop: its message, if any, has already been shown.
struct ProgramEnd {
    ExitStatus status;
    Advice advice = Advice::None;
};

// A failure the run does not plan for, naming what failed and where; the
// entry point shows it in a message box in the user's language. what() is
// the English text.
class UnplannedFailure : public std::runtime_error {
public:
    UnplannedFailure(MessageId id, std::vector<std::string> arguments);
    // Text not yet in the catalog (UTF-8): shown as it stands in every language.
    explicit UnplannedFailure(const std::string& text);

    std::string Text(Language language) const;

private:
    std::optional<MessageId> id_;
    std::vector<std::string> arguments_;
};
