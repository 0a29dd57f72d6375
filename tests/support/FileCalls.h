// Windows: the file services this program imports, patched in its import
// table, so a test can act in the instant before any one call a run makes,
// every call in turn, as strace's per-call injection does on Linux.
#pragma once

#include <functional>
#include <string_view>

class FileCalls {
public:
    // Called with the service's name before each file call the constructing
    // thread makes while this lives; calls made by the action go straight on.
    using Action = std::function<void(std::string_view name)>;

    explicit FileCalls(Action before);
    ~FileCalls();
    FileCalls(const FileCalls&) = delete;
    FileCalls& operator=(const FileCalls&) = delete;
};
