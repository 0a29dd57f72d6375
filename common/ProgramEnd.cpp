/*
 * Shows a planned stop's boxes, then any notes, and throws ProgramEnd; advice can join the last
 * box only if SetAdviceNote stored a callback beforehand.
 */
#include "ProgramEnd.h"

#include "MessageBox.h"
#include "Notes.h"

#include <utility>

namespace {

AdviceNoteFor adviceNote;

}  // namespace

void SetAdviceNote(AdviceNoteFor note) { adviceNote = std::move(note); }

void ShowAndEnd(const StopText& shown, ExitStatus status, Advice advice) {
    // Where the stop has no note of its own, its advice's goes below the last box.
    std::string below = shown.withLastBox;
    // The callback is tested because calling an empty std::function throws std::bad_function_call.
    const bool advising = below.empty() && advice != Advice::None && adviceNote;
    if (advising) below = adviceNote(advice);
    bool belowShown = false;
    for (std::size_t i = 0; i < shown.boxes.size(); ++i) {
        const bool last = i + 1 == shown.boxes.size();
        if (last && !below.empty() &&
            ShowWithNoteOwnWay(shown.boxes[i], below, shown.icon == MessageIcon::CriticalError)) {
            belowShown = true;
        } else {
            ShowMessage(shown.boxes[i], shown.icon);
        }
    }
    // A shown withLastBox replaces the notes; advice shown there does not, so they still follow.
    if (!belowShown || advising) {
        for (const std::string& note : shown.notes) ShowNote(note);
    }
    // An empty advice text leaves belowShown false, so adviceShown is false too.
    throw ProgramEnd{status, advice, advising && belowShown};
}
