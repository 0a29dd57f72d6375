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

    // Variables for every program that uses the prefix, in the locale below.
    std::map<std::string, std::string> Environment() const;

    // ja_JP.UTF-8 (code page 932 in Wine), or KOLVETX_E2E_LOCALE where set:
    // C.UTF-8 gives code page 1252.
    static std::string Locale();
    static bool HasCodePage932() { return Locale().starts_with("ja_JP"); }

    // Leaves the game's key as setup says, with folder (a Windows path, UTF-8)
    // as FOLDER where one is stored, and flushes system.reg to disk.
    void SetUpRegistry(RegistrySetup setup, const std::string& folder);

private:
    void Reg(const std::vector<std::string>& arguments, bool mustSucceed);
    void Flush();

    std::filesystem::path folder_;
};
