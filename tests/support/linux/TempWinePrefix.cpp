/*
 * Builds a throwaway Wine prefix in a fresh temporary folder and points the process environment at
 * it for as long as the object lives. The constructor makes the folder, redirects the variables,
 * then writes the registry text and a first boot id; a later Reboot only overwrites that id.
 * Destruction deletes the folder and puts the variables back.
 */
#include "TempWinePrefix.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

std::string MakeFolder() {
    // mkdtemp overwrites the six X's in place, so it needs this writable string, which then holds
    // the real path.
    std::string folder = (std::filesystem::temp_directory_path() / "kolvetx-prefix-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return folder;
}

}  // namespace

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteWhole(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

ScopedEnv::ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // saved_ stays unset when the variable did not exist, so the destructor can tell an absent
    // variable from an empty one.
    if (const char* old = std::getenv(name)) saved_ = old;
    setenv(name, value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
    if (saved_) {
        setenv(name_, saved_->c_str(), 1);
    } else {
        unsetenv(name_);
    }
}

TempWinePrefix::TempWinePrefix(const std::string& systemReg)
    : folder_(MakeFolder()), prefixEnv_("WINEPREFIX", folder_), bootEnv_("KOLVETX_BOOT_ID_FILE", BootFile()) {
    WriteWhole(File(), systemReg);
    Reboot("boot-one");
}

TempWinePrefix::~TempWinePrefix() { std::filesystem::remove_all(folder_); }

void TempWinePrefix::Reboot(const std::string& bootId) const { WriteWhole(BootFile(), bootId + "\n"); }

std::vector<std::string> TempWinePrefix::OtherFiles() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        if (entry.path().filename() != "system.reg" && entry.path().filename() != "boot_id")
            names.push_back(entry.path().filename().string());
    }
    return names;
}
