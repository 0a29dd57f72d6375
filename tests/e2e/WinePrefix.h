// A fresh 64-bit Wine prefix for one test run, whose registry both programs
// read: the Windows program through wineserver, the Linux one from system.reg.
#pragma once

#include "Scenarios.h"

#include <filesystem>
#include <map>
#include <string>

class WinePrefix {
public:
    explicit WinePrefix(const std::filesystem::path& folder);  // runs wineboot; throws when it fails
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    // Variables for every program that uses the prefix (Japanese locale: code page 932 in Wine).
    std::map<std::string, std::string> Environment() const;

    // Leaves the game's key as setup says, with folder (a Windows path, UTF-8)
    // as FOLDER where one is stored, and flushes system.reg to disk.
    void SetUpRegistry(RegistrySetup setup, const std::string& folder);

private:
    void Reg(const std::vector<std::string>& arguments, bool mustSucceed);
    void Flush();

    std::filesystem::path folder_;
};
