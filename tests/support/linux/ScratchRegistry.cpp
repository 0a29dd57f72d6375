// A throwaway 64-bit Wine prefix whose system.reg this object writes itself,
// line for line as Wine 8 writes it, so the reader is tested against Wine's
// text and not against our own writer.
#include "ScratchRegistry.h"

#include "TempWinePrefix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>

namespace {

// Folds ASCII letters only, whatever the locale; names that differ in the case of an umlaut stay
// different.
std::string Lower(std::string text) {
    for (char& c : text) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return text;
}

// The 32-bit program's "Software\..." as a 64-bit prefix stores it.
std::string StoredPath(const std::string& key) {
    // Comparing nine characters takes in the backslash, so "SoftwareX" is not redirected.
    // substr(8) keeps that backslash: "Software\Pelquin" becomes "Software\Wow6432Node\Pelquin".
    if (Lower(key.substr(0, 9)) == "software\\" || Lower(key) == "software") {
        return "Software\\Wow6432Node" + key.substr(8);
    }
    return key;
}

// The first call only counts the units, the second fills the buffer. As the length is passed, a
// closing NUL is converted too. Empty input returns early because MultiByteToWideChar treats a
// length of 0 as an error.
std::u16string Utf16(const std::vector<BYTE>& ansi) {
    if (ansi.empty()) return {};
    const auto* text = reinterpret_cast<const char*>(ansi.data());
    const int length = static_cast<int>(ansi.size());
    const int units = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
    std::u16string wide(static_cast<std::size_t>(units), u'\0');
    MultiByteToWideChar(CP_ACP, 0, text, length, wide.data(), units);
    return wide;
}

std::string Escaped(const std::u16string& text, bool keyName) {
    std::string out;
    char buffer[16];
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        const char16_t next = i + 1 < text.size() ? text[i + 1] : u'\0';
        // A hex digit right after a short escape would be read as part of it, so the escape is
        // then padded to four digits: U+00FC before "b" gives \x00fcb, before "z" \xfcz.
        const bool hexNext =
            (next >= '0' && next <= '9') || (next >= 'a' && next <= 'f') || (next >= 'A' && next <= 'F');
        // Brackets need escaping only in key names, which stand between brackets themselves.
        if (c == u'\\' || c == u'"' || (keyName && (c == u'[' || c == u']'))) {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == 0) {
            out += "\\0";
        } else if (c > 127 || c < 32) {
            std::snprintf(buffer, sizeof buffer, hexNext ? "\\x%04x" : "\\x%x", unsigned{c});
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

struct StoredValue {
    std::string name;
    DWORD type;
    std::vector<BYTE> data;  // as the ANSI functions take it
};

struct StoredKey {
    std::string path;  // as stored
    std::vector<StoredValue> values;
};

std::string ValueLine(const StoredValue& value) {
    std::string line = value.name.empty()
                           ? "@="
                           : "\"" + Escaped(Utf16({value.name.begin(), value.name.end()}), false) + "\"=";
    const bool text = value.type == REG_SZ || value.type == REG_EXPAND_SZ || value.type == REG_MULTI_SZ;
    char buffer[32];
    // The quoted form implies one closing NUL, so that one is dropped here. Text without it, or
    // with no data at all, goes out as hex below, which keeps the difference.
    if (text && !value.data.empty() && value.data.back() == 0) {
        std::u16string units = Utf16(value.data);
        units.pop_back();
        if (value.type == REG_EXPAND_SZ) line += "str(2):";
        if (value.type == REG_MULTI_SZ) line += "str(7):";
        return line + "\"" + Escaped(units, false) + "\"\n";
    }
    if (value.type == REG_DWORD && value.data.size() == 4) {
        // The data is little-endian and the text starts with the highest byte: 2a 00 00 00 becomes
        // dword:0000002a. A REG_DWORD of another size falls through to the hex form.
        std::snprintf(buffer, sizeof buffer, "dword:%02x%02x%02x%02x\n", value.data[3], value.data[2],
                      value.data[1], value.data[0]);
        return line + buffer;
    }
    std::vector<BYTE> bytes = value.data;
    // Text is stored as UTF-16 even in hex, low byte first: "A" becomes 41,00.
    if (text) {
        bytes.clear();
        for (const char16_t unit : Utf16(value.data)) {
            bytes.push_back(static_cast<BYTE>(unit & 0xFF));
            bytes.push_back(static_cast<BYTE>(unit >> 8));
        }
    }
    if (value.type == REG_BINARY) {
        line += "hex:";
    } else {
        std::snprintf(buffer, sizeof buffer, "hex(%x):", unsigned{value.type});
        line += buffer;
    }
    std::size_t column = line.size();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, "%02x", unsigned{bytes[i]});
        line += buffer;
        column += 2;
        if (i + 1 < bytes.size()) {
            line += ',';
            // The line breaks after the comma that passes column 76. A continuation starts at
            // column 2 after its indent and each byte with its comma takes 3, so a full one holds
            // 25 bytes (2 + 75 = 77).
            if (++column > 76) {
                line += "\\\n  ";
                column = 2;
            }
        }
    }
    return line + "\n";
}

}  // namespace

// The keys in memory are the master copy; each change made through the class writes the whole file
// anew from them.
struct ScratchRegistry::State {
    std::string prefix;
    std::optional<ScopedEnv> prefixEnv;
    std::vector<StoredKey> keys;
    bool denied = false;

    // Finds the key regardless of case, or appends it in the spelling given. The reference points
    // into the vector, so it holds only until another key is added or removed.
    StoredKey& Key(const std::string& key) {
        const std::string path = StoredPath(key);
        for (auto& existing : keys) {
            if (Lower(existing.path) == Lower(path)) return existing;
        }
        return keys.emplace_back(StoredKey{path, {}});
    }

    void Write() const {
        const std::string file = prefix + "/system.reg";
        std::string text =
            "WINE REGISTRY Version 2\n;; All keys relative to REGISTRY\\\\Machine\n\n#arch=win64\n";
        for (const auto& key : keys) {
            text += "\n[" + Escaped(Utf16({key.path.begin(), key.path.end()}), true) + "] 1700000000\n";
            text += "#time=1da1393ac8f1e00\n";
            for (const auto& value : key.values) text += ValueLine(value);
        }
        // A file left at 0444 by an earlier denied write could not be opened for writing by an
        // ordinary user, so the right is given back first and withdrawn again after the write.
        chmod(file.c_str(), 0644);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
        if (denied) chmod(file.c_str(), 0444);
    }
};

ScratchRegistry::ScratchRegistry() : state_(std::make_unique<State>()) {
    std::string folder = (std::filesystem::temp_directory_path() / "kolvetx-prefix-XXXXXX").string();
    // mkdtemp creates the folder and replaces the X's in place, so from here on the string holds
    // the real path.
    if (mkdtemp(folder.data()) == nullptr) throw std::runtime_error("ScratchRegistry: mkdtemp failed");
    state_->prefix = folder;
    state_->prefixEnv.emplace("WINEPREFIX", folder);
    // Writes a registry without keys, so system.reg is there before the first Put.
    state_->Write();
}

// The folder goes first; WINEPREFIX gets its former value back afterwards, when state_ is
// destroyed.
ScratchRegistry::~ScratchRegistry() {
    std::error_code ignored;
    std::filesystem::remove_all(state_->prefix, ignored);
}

// A value of the same name, in whatever case, is replaced rather than doubled; the new one goes to
// the end of the key's list.
void ScratchRegistry::Put(const std::string& key, const std::string& name, DWORD type,
                          const std::vector<BYTE>& data) {
    StoredKey& stored = state_->Key(key);
    auto same = [&](const StoredValue& value) { return Lower(value.name) == Lower(name); };
    stored.values.erase(std::remove_if(stored.values.begin(), stored.values.end(), same),
                        stored.values.end());
    stored.values.push_back({name, type, data});
    state_->Write();
}

void ScratchRegistry::PutText(const std::string& key, const std::string& name, const std::string& text) {
    std::vector<BYTE> data(text.begin(), text.end());
    data.push_back(0);
    Put(key, name, REG_SZ, data);
}

void ScratchRegistry::CreateKey(const std::string& key) {
    state_->Key(key);
    state_->Write();
}

void ScratchRegistry::RemoveKey(const std::string& key) {
    const std::string path = Lower(StoredPath(key));
    std::erase_if(state_->keys, [&](const StoredKey& stored) {
        const std::string other = Lower(stored.path);
        // The added backslash limits the match to true subkeys: removing "a\b" takes "a\b\c" along
        // but leaves "a\bc".
        return other == path || other.starts_with(path + "\\");
    });
    state_->Write();
}

// The denial lasts for the object's life. Put and the other changes still work, since Write lifts
// it for its own moment.
void ScratchRegistry::DenyWriteAccess() {
    state_->denied = true;
    state_->Write();
}
