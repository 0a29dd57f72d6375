// Running another program with its own folder, environment and input, and
// collecting what it wrote and how it ended.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

struct ChildResult {
    int exitStatus = -1;  // -1 when it was killed or died by a signal
    bool timedOut = false;
    std::string out;
    std::string err;
};

struct ChildSpec {
    std::vector<std::string> argv;
    std::filesystem::path workingFolder;
    std::map<std::string, std::string> environment;  // set on top of this process's own
    std::string input;                               // standard input, then end of input
    std::chrono::seconds timeout{120};
};

ChildResult RunChild(const ChildSpec& spec);
