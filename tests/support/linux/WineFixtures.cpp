/*
 * Produces Wine registry text, whole prefixes on disk and records of a folder tree's state.
 * WineRegistryText assembles a header, filler keys, the wanted keys and more filler, with paths
 * and values passing through Escaped. MakePrefix stores such text beside a drive_c tree, and
 * SnapshotTree lets two moments of a tree be compared for changes.
 */
#include "WineFixtures.h"

#include "TempFolder.h"

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// As Wine escapes text: "\" and quotes, "[" and "]" in key names, and
// every character beyond ASCII as "\x" and its hexadecimal code.
std::string Escaped(const std::string& text, bool keyName) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c == '\\' || c == '"' || (keyName && (c == '[' || c == ']'))) out += '\\';
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // A lead byte of 0xE0 or more starts three bytes, a lower one two. E3 83 95 gives 3, then
        // 0xC3, then 0x30D5, written as "\x30d5".
        const int length = c >= 0xE0 ? 3 : 2;  // the fixtures' letters lie in the first plane
        unsigned point = c & (length == 3 ? 0x0F : 0x1F);
        for (int k = 1; k < length; ++k)
            point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += length;
        char buffer[16];
        // The code is padded to four digits when a hexadecimal digit follows, since a reader would
        // take that digit as part of the code: U+00E9 before "a" becomes "\x00e9a", but before "z"
        // it becomes "\xe9z".
        std::snprintf(buffer, sizeof buffer, i < text.size() && IsHexDigit(text[i]) ? "\\x%04x" : "\\x%x",
                      point);
        out += buffer;
    }
    return out;
}

std::string Section(const std::string& path, const std::string& values) {
    return "\n[" + Escaped(path, true) + "] 1700000000\n#time=1da1393ac8f1e00\n" + values;
}

// Adds whole sections until the size is reached, so the result may run past bytes by part of a
// section; zero bytes give no text.
std::string Filler(const std::string& parent, std::size_t bytes) {
    std::string text;
    char name[32];
    for (int i = 0; text.size() < bytes; ++i) {
        std::snprintf(name, sizeof name, "k%07d", i);
        text +=
            Section(parent + "\\" + name,
                    "\"Content Type\"=\"application/x-kolvetx-filler\"\n\"PerceivedType\"=\"document\"\n");
    }
    return text;
}

}  // namespace

std::string WineRegistryText(const std::vector<RegistryKeyText>& keys, bool win64, std::size_t fillerBytes,
                             double before) {
    std::string text = "WINE REGISTRY Version 2\n;; All keys relative to \\\\Machine\n";
    if (win64) text += "\n#arch=win64\n";
    // before is the share of filler placed ahead of the wanted keys: 1000 bytes at 0.25 give 250
    // before and 750 after. It must lie between 0 and 1, or the unsigned subtraction below wraps.
    const auto first = static_cast<std::size_t>(static_cast<double>(fillerBytes) * before);
    text += Filler("Software\\Classes", first);
    for (const auto& key : keys) {
        text += Section(key.path,
                        key.folder.empty() ? "" : "\"FOLDER\"=\"" + Escaped(key.folder, false) + "\"\n");
    }
    text += Filler("System\\ControlSet001", fillerBytes - first);
    return text;
}

fs::path MakePrefix(const fs::path& folder, bool withGame, std::size_t saveBytes) {
    fs::create_directories(folder / "drive_c" / "windows");
    fs::create_directories(folder / "dosdevices");
    std::error_code ignored;
    // The target is relative to dosdevices, so the link holds wherever the prefix lies. An error,
    // such as a link that already exists, is ignored.
    fs::create_directory_symlink("../drive_c", folder / "dosdevices" / "c:", ignored);
    std::vector<RegistryKeyText> keys = {{"Software\\Wine", ""}};
    if (withGame) keys.push_back({kStoredGameKey, "C:\\Games\\KOLVET"});
    std::ofstream(folder / "system.reg", std::ios::binary) << WineRegistryText(keys, true);
    const fs::path save = folder / "drive_c" / "Games" / "KOLVET" / "sav" / "sav0100.bin";
    if (withGame) {
        fs::create_directories(save.parent_path());
        WriteFileBytes(save, PatternBytes(saveBytes));
    }
    // The path is returned without the game too, though no save exists there then.
    return save;
}

TreeState SnapshotTree(const fs::path& root) {
    TreeState state;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied);
         it != fs::recursive_directory_iterator(); ++it) {
        struct stat info {};
        // lstat describes a link itself, not its target. An entry that vanished since it was
        // listed is left out.
        if (lstat(it->path().c_str(), &info) != 0) continue;
        // Times are in nanoseconds. The change time also moves when a file is rewritten and its
        // modification time set back.
        state[it->path().string()] = {info.st_size, info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec,
                                      info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec};
    }
    return state;
}
