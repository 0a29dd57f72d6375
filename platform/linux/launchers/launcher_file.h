// A launcher's own file, read whole and only when it is what a launcher
// writes: a regular text file of at most 1 MiB. A FIFO, a folder, binary
// bytes or a file without read rights give nothing, and why.
#pragma once

#include <optional>
#include <string>

std::optional<std::string> ReadLauncherFile(const std::string& path, std::string& why);
