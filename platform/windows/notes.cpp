/*
 * On Windows both functions are constant: an empty string and false.
 */
#include "Notes.h"

std::string RegistryFileInUse() { return {}; }

bool ShowNoteOwnWay(std::string_view) { return false; }
