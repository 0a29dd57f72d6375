// Which of several Wine prefixes holding the game the player means: a list
// on the desktop, a numbered choice on the terminal.
#pragma once

#include "Messages.h"
#include "prefix_search.h"

#include <cstddef>
#include <vector>

enum class ChoiceEnd { Chosen, Cancelled, Failed };

struct PrefixChoice {
    ChoiceEnd end = ChoiceEnd::Failed;
    std::size_t index = 0;  // into the prefixes, when Chosen
};

// Failed only when no dialog could be shown and no one is at a terminal;
// the reason is then on standard error.
PrefixChoice ChoosePrefix(const std::vector<FoundPrefix>& prefixes, Language language);
