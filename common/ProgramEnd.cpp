/*
 * Puts up a planned stop's boxes, then its notes, and unwinds the run by throwing ProgramEnd.
 */
#include "ProgramEnd.h"

#include "MessageBox.h"

void ShowAndEnd(const StopText& shown, ExitStatus status, Advice advice) {
    for (const std::string& box : shown.boxes) ShowMessage(box, shown.icon);
    for (const std::string& note : shown.notes) ShowNote(note);
    throw ProgramEnd{status, advice};
}
