// kolvetx --check: prints which prefix and save a run would use and what
// they hold, changing nothing. Answers the exit status.
#pragma once

#include <functional>
#include <optional>
#include <string>

// namedSave: the SAVE of the command line (a Linux path), or empty.
// programRunning: once the prefix is in place, the message that a Windows
// program runs in the run's prefix, or nothing.
int RunCheck(const std::string& namedSave, const std::function<std::optional<std::string>()>& programRunning);
