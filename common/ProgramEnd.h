// The two ways a run ends before Main returns. Neither exits the process:
// the entry point catches them, so a whole run can be driven inside a test.
#pragma once

#include "MessageBox.h"
#include "Messages.h"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

enum class ExitStatus : int {
    Finished = 0,
    Failed = 1,     // any planned stop or unplanned failure
    Cancelled = 2,  // the user cancelled the file choice
};

// What the user may need to hear after a planned stop's message: where the
// game was looked for, when its key or value is missing (RegistryLocation) or
// the registry could not be opened at all (RegistryNotOpened).
enum class Advice { None, RegistryLocation, RegistryNotOpened };

// A planned stop: its message, if any, has already been shown.
struct ProgramEnd {
    ExitStatus status;
    Advice advice = Advice::None;
    bool adviceShown = false;  // the advice's note went below the last box
};

// The note for a stop's advice (empty for none), which ShowAndEnd puts below
// the last box where the platform shows one so. Set for the length of a run.
using AdviceNoteFor = std::function<std::string(Advice)>;
void SetAdviceNote(AdviceNoteFor note);

// What a planned stop shows before it ends, in this order (UTF-8).
struct StopText {
    std::vector<std::string> boxes = {};
    MessageIcon icon = MessageIcon::None;  // of every box
    std::vector<std::string> notes = {};
    // Below the last box's text in the same window, where the platform shows
    // one so (Linux); there it takes the place of notes.
    std::string withLastBox = {};
};

// Shows a planned stop's text, then ends the run. The text is shown before
// the run unwinds; an unplanned failure's only after, at the entry point.
[[noreturn]] void ShowAndEnd(const StopText& shown, ExitStatus status = ExitStatus::Failed,
                             Advice advice = Advice::None);

// A failure the run does not plan for, naming what failed and where; the
// entry point shows it in a message box in the user's language. what() is
// the English text.
struct MessagePart {
    MessageId id;
    std::vector<std::string> arguments;
};

class UnplannedFailure : public std::runtime_error {
public:
    UnplannedFailure(MessageId id, std::vector<std::string> arguments);
    // Sentences of the catalog shown one after another.
    explicit UnplannedFailure(std::vector<MessagePart> parts);
    // Text not yet in the catalog (UTF-8): shown as it stands in every language.
    explicit UnplannedFailure(const std::string& text);

    std::string Text(Language language) const;
    // Empty for a text not in the catalog.
    const std::vector<MessagePart>& parts() const { return parts_; }

private:
    std::vector<MessagePart> parts_;
};
