/*
 * Creates a Wine prefix, brings its registry into the state a scenario asks for, and stops its
 * server at the end. The work is done by child processes that get their variables from
 * Environment, so they reach the same prefix. Registry changes are made with Wine's reg program
 * and followed by a flush, since readers of system.reg see them only once the server has written
 * the file.
 */
#include "WinePrefix.h"

#include "ChildProcess.h"

#include <stdexcept>

namespace {

constexpr const char* kWine = "/usr/lib/wine/wine64";
constexpr const char* kWineServer = "/usr/lib/wine/wineserver";
constexpr const char* kGameKey = "HKLM\\Software\\Pelquin\\KOLVET";
constexpr const char* kVendorKey = "HKLM\\Software\\Pelquin";

// Joins the arguments with plain spaces for an error message; an argument that holds spaces is not
// quoted.
std::string Describe(const std::vector<std::string>& argv, const ChildResult& result) {
    std::string command;
    for (const auto& argument : argv) command += (command.empty() ? "" : " ") + argument;
    return command + " ended with status " + std::to_string(result.exitStatus) +
           (result.timedOut ? " (timed out)" : "") + ": " + result.err;
}

}  // namespace

WinePrefix::WinePrefix(const std::filesystem::path& folder) : folder_(folder) {
    const std::vector<std::string> argv = {kWine, "wineboot", "-i"};
    const ChildResult result =
        RunChild({argv, folder_.parent_path(), Environment(), "", std::chrono::seconds(300)});
    // Must come before the check below: system.reg may not be on disk until the server has ended.
    Flush();
    if (result.exitStatus != 0 || !std::filesystem::exists(folder_ / "system.reg")) {
        throw std::runtime_error("cannot make the Wine prefix " + folder_.string() + ": " +
                                 Describe(argv, result));
    }
}

// With -k the server of this prefix is told to end, along with the programs still attached to it.
WinePrefix::~WinePrefix() {
    RunChild({{kWineServer, "-k"}, folder_.parent_path(), Environment(), "", std::chrono::seconds(60)});
}

std::map<std::string, std::string> WinePrefix::Environment() const {
    return {
        {"WINEPREFIX", folder_.string()},        {"WINEARCH", "win64"},   {"WINEDEBUG", "-all"},
        {"WINEDLLOVERRIDES", "mscoree,mshtml="}, {"LANG", "ja_JP.UTF-8"}, {"LC_ALL", "ja_JP.UTF-8"},
    };
}

// With mustSucceed false a failing command passes silently, as when the key to delete does not
// exist.
void WinePrefix::Reg(const std::vector<std::string>& arguments, bool mustSucceed) {
    std::vector<std::string> argv = {kWine, "reg"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ChildResult result =
        RunChild({argv, folder_.parent_path(), Environment(), "", std::chrono::seconds(120)});
    if (mustSucceed && result.exitStatus != 0) throw std::runtime_error(Describe(argv, result));
}

void WinePrefix::SetUpRegistry(RegistrySetup setup, const std::string& folder) {
    // The earlier scenario's key goes from both views; it may well be absent.
    Reg({"delete", kVendorKey, "/f", "/reg:32"}, false);
    // Deleting the vendor key takes the game's key below it along; reg add creates both again
    // where a case needs them.
    Reg({"delete", kVendorKey, "/f", "/reg:64"}, false);
    switch (setup) {
        case RegistrySetup::NoKey:
            break;
        case RegistrySetup::KeyWithoutFolder:
            Reg({"add", kGameKey, "/f", "/reg:32"}, true);
            break;
        case RegistrySetup::FolderIn32BitView:
        // Stored in the same way as a valid folder: the difference lies in the text the caller
        // passes.
        case RegistrySetup::InvalidFolder:
            Reg({"add", kGameKey, "/v", "FOLDER", "/d", folder, "/f", "/reg:32"}, true);
            break;
        case RegistrySetup::FolderIn64BitView:
            Reg({"add", kGameKey, "/v", "FOLDER", "/d", folder, "/f", "/reg:64"}, true);
            break;
    }
    Flush();
}

void WinePrefix::Flush() {
    // wineserver writes system.reg when it ends, which it does by itself a few
    // seconds after its last program; the Linux program reads the file.
    RunChild({{kWineServer, "-w"}, folder_.parent_path(), Environment(), "", std::chrono::seconds(120)});
}
