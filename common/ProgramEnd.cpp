#include "ProgramEnd.h"

#include "MessageBox.h"
#include "Notes.h"

void ShowAndEnd(const StopText& shown, ExitStatus status, Advice advice) {
    bool noteShown = false;
    for (std::size_t i = 0; i < shown.boxes.size(); ++i) {
        const bool last = i + 1 == shown.boxes.size();
        if (last && !shown.withLastBox.empty() &&
            ShowWithNoteOwnWay(shown.boxes[i], shown.withLastBox, shown.icon == MessageIcon::CriticalError)) {
            noteShown = true;
        } else {
            ShowMessage(shown.boxes[i], shown.icon);
        }
    }
    if (!noteShown) {
        for (const std::string& note : shown.notes) ShowNote(note);
    }
    throw ProgramEnd{status, advice};
}
