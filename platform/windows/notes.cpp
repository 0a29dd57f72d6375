#include "MessageBox.h"
#include "Notes.h"

std::string RegistryFileInUse() { return {}; }

void ShowNote(std::string_view text) { ShowMessage(text); }
