// The two ways a run ends before Main returns. Neither exits the process:
// the entry point catches them, so a whole run can be driven inside a test.
#pragma once

#include <stdexcept>
#include <string>

enum class ExitStatus : int {
    Finished = 0,
    Failed = 1,     // any planned stop or unplanned failure
    Cancelled = 2,  // the user cancelled the file choice
};

// A planned stop: its message, if any, has already been shown.
struct ProgramEnd {
    ExitStatus status;
};

// A failure the run does not plan for. The text (UTF-8) names what failed and
// where; the entry point shows it in a message box.
class UnplannedFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
