#include "Notes.h"

std::string RegistryFileInUse() { return {}; }

bool ShowNoteOwnWay(std::string_view) { return false; }

bool ShowWithNoteOwnWay(std::string_view, std::string_view) { return false; }
