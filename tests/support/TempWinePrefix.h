// Linux only: a temporary Wine prefix whose system.reg holds the given text,
// named by WINEPREFIX while it lives, with a boot id file standing for this
// boot (KOLVETX_BOOT_ID_FILE), so a test can stand for a restart.
#pragma once

#include <optional>
#include <string>
#include <vector>

std::string ReadWhole(const std::string& path);
void WriteWhole(const std::string& path, const std::string& text);

// Sets an environment variable for the object's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value);
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv();

private:
    const char* name_;
    std::optional<std::string> saved_;
};

class TempWinePrefix {
public:
    explicit TempWinePrefix(const std::string& systemReg);
    TempWinePrefix(const TempWinePrefix&) = delete;
    TempWinePrefix& operator=(const TempWinePrefix&) = delete;
    ~TempWinePrefix();

    std::string Folder() const { return folder_; }
    std::string File() const { return folder_ + "/system.reg"; }
    std::string BootFile() const { return folder_ + "/boot_id"; }
    void Reboot(const std::string& bootId) const;
    std::string Text() const { return ReadWhole(File()); }
    // Whatever else is in the folder: a writer must leave no temporary file.
    std::vector<std::string> OtherFiles() const;

private:
    std::string folder_;
    ScopedEnv prefixEnv_;
    ScopedEnv bootEnv_;
};
